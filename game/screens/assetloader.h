// "AssetLoader": the body of a loading screen. It loads the names the
// scripts listed in "PreloadAssets" into the registry's shared collection,
// one per turn of the main loop, then calls the functions listed in
// "PreloadFunctions", moves its loading bar, and finally marks the assets
// loaded and closes its own loading screen.
#pragma once

#include <boost/shared_ptr.hpp>
#include <vector>

#include "engine/base/str.h"
#include "engine/window/window.h"

class CheckerJuice;
class LoadingBar;
class TModalWindow;

class AssetLoader : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(AssetLoader)
  AssetLoader();
  ~AssetLoader() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void PostCreate() override;
  void Draw() override {}
  // One item per call; false once everything is done and the screen closed.
  bool Animate() override;

  int GetCurrentAsset() const { return mCurrAsset; }
  int GetCurrentFunction() const { return mCurrFunction; }
  int GetTotalAssets() const { return mTotalAssets; }
  int GetTotalFunctions() const { return mTotalFunctions; }
  const std::vector<str>& GetAssetNames() const { return mAssetNames; }
  LoadingBar* GetLoadingBar() const { return mLoadingBar; }

 private:
  void LoadNext();
  void LoadAsset(const str& name);

  boost::shared_ptr<bool> mAlive;
  std::vector<str> mAssetNames;
  std::vector<str> mFunctionNames;
  int mCurrAsset = 0;
  int mCurrFunction = 0;
  int mTotalAssets = 0;
  int mTotalFunctions = 0;
  LoadingBar* mLoadingBar = nullptr;
  CheckerJuice* mJuice = nullptr;
  // The loading screen this loader belongs to, taken when it is made.
  TModalWindow* mScreen = nullptr;
  bool mFinished = false;
};
