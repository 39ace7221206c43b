// The window manager and the window script in the platform's slots, on the
// test back ends: start-up, the root on the first mode, scripts found
// through the platform, input from the event pump, and the frame.
#include <fstream>

#include "engine/base/asset.h"
#include "host/win32/sim/sim.h"
#include "engine/window/layeredwindow.h"
#include "engine/script/scriptcode.h"
#include "support/platform_fixture.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

using namespace skvtest;

namespace {
class WindowSlotTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    TPlatformFactories f = AllFakes();
    f.windowManager = &CreatePlatformWindowManager;
    f.windowScript = &CreatePlatformWindowScript;
    SetPlatformFactories(f);
    FakeWindowManager::movie = true;  // keeps the cursor thread idle
  }
  void Asset(const std::string& name, const std::string& text) {
    std::ofstream(mProgramDir / "assets" / name, std::ios::binary) << text;
  }
  // Pumps events into the window manager until the queue is empty.
  static void Pump(TPlatform* p, int turns) {
    TEvent e;
    for (int i = 0; i < turns; i++) {
      p->GetEvent(&e);
      if (TPlatformWindowManager* wm = p->GetWindowManager()) wm->HandleEvent(e);
    }
  }
};
}  // namespace

TEST_F(WindowSlotTest, StartUpRootScriptsInputAndFrame) {
  Asset("strings.xml",
        "<Workbook><Table><Row><Cell><Data>Hello</Data></Cell><Cell><Data>Hi there</Data></Cell></Row>"
        "</Table></Workbook>");
  Asset("probe.lua",
        "MakeDialog{ Button{ name='b', x=0, y=0, w=50, h=20, command=function() clicked = 1 end },"
        "  Text{ name='t', label='Hello', x=100, y=10, w=100, h=20 } }");
  bool ran = false;
  Run("", [&](TPlatform* p, const char*) {
    ran = true;
    TWindowManager* wm = TWindowManager::Get();
    ASSERT_NE(wm, nullptr);
    EXPECT_EQ(static_cast<TPlatformWindowManager*>(wm), p->GetWindowManager());
    TWindowScript* script = wm->GetScript();
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->GetLabelLookup());
    EXPECT_TRUE(p->GetMainTaskList()->Contains(script));
    EXPECT_FALSE(wm->HasRoot());
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(wm->HasRoot());
    EXPECT_EQ(wm->GetRoot()->GetRect(), TRect(0, 0, 800, 600));

    // A script name resolves in the assets folder through the platform.
    ASSERT_TRUE(wm->RunScriptFile(wm->GetRoot(), "probe.lua"));
    TText* t = CastToText(wm->GetRoot()->FindChild("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetText(), "Hi there");
    boost::shared_ptr<TScriptCode> code = TScriptCode::Get("probe.lua");
    ASSERT_TRUE(code);
    std::string full = (mProgramDir / "assets" / "probe.lua").string();
    EXPECT_TRUE(GetAssetCache()->Find(str(full.c_str())));
    EXPECT_FALSE(GetAssetCache()->Find("probe.lua"));

    // Mouse input from the event pump reaches the button (the test display
    // reports the pointer at 7, 7).
    host::sim::Post(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    host::sim::Post(WM_LBUTTONDOWN, 0, MAKELPARAM(20, 20));
    host::sim::Post(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    Pump(p, 12);
    // No script waits, so the button's command is queued for the next wait.
    ASSERT_TRUE(script->DoLuaString("queued = table.getn(gCommandQueue)"));
    EXPECT_EQ(script->GetGlobalNumber("queued"), 1);
    // Idle turns draw the frame: nothing stays dirty.
    Pump(p, 4);
    EXPECT_EQ(wm->GetDirtyCount(), 0u);
  });
  EXPECT_TRUE(ran);
}
