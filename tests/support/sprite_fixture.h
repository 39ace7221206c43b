// The bench of the sprite, animation and particle tests: the scripted
// display with a device that draws vertex batches, an assets folder as the current folder's
// "assets/", the fake clock, and a task list standing in for the
// platform's main list.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/sprite/animation.h"
#include "support/batch_handler.h"
#include "support/display_fixture.h"
#include "host/win32/clock.h"
#include "engine/base/log.h"
#include "engine/base/task.h"
#include "engine/display/texture.h"

namespace spritetest {

class SpriteTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    mRoot = host.folder;
    host.folder = mRoot + "/assets";
    ASSERT_EQ(0, mkdir(host.folder.c_str(), 0700));
    char cwd[4096];
    mSavedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(0, chdir(mRoot.c_str()));
    SetDisplayHandler(nullptr);
    delete handler;
    handler = new TBatchDrawingHandler;
    SetDisplayHandler(handler);
    Display(false);
    host.in2d = true;
    TAnimation::SetScriptTaskList(&tasks);
  }
  void TearDown() override {
    TAnimation::SetScriptTaskList(nullptr);
    tasks.DeleteAll();
    host.in2d = false;
    if (chdir(mSavedCwd.c_str()) != 0) ADD_FAILURE() << "cwd";
    DisplayTest::TearDown();
    std::string cmd = "rm -rf '" + mRoot + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << mRoot;
  }

  // A file in the assets folder (folders made as needed).
  void Asset(const std::string& name, const std::string& text) const {
    std::string path = host.folder + "/" + name;
    std::string cmd = "mkdir -p \"$(dirname '" + path + "')\"";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    std::ofstream(path, std::ios::binary) << text;
  }
  void AssetBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    Asset(name, std::string(bytes.begin(), bytes.end()));
  }
  // A PNG of w x h pixels of the fixture's default colour.
  void BlankPng(const std::string& name, int w, int h) const {
    TPngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colorType = 6;
    AssetBytes(name, MakePng(spec));
  }
  // A PNG of w x h pixels whose pixel (x, y) has red x, green y.
  void SheetPng(const std::string& name, int w, int h) const {
    TPngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colorType = 6;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        spec.rgba.push_back((uint8_t)x);
        spec.rgba.push_back((uint8_t)y);
        spec.rgba.push_back(0);
        spec.rgba.push_back(255);
      }
    AssetBytes(name, MakePng(spec));
  }
  // Advances the fake time and runs the script tasks once.
  void Step(int ms) {
    host::AdvanceFakeTime((DWORD)ms);
    tasks.Run(kPassUpdate);
  }

  std::string mRoot;
  std::string mSavedCwd;
  TTaskList tasks;
};

}  // namespace spritetest
