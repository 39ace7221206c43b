#include "game/screens/assetloader.h"

#include "engine/sprite/animatedtexture.h"
#include "game/screens/decorwindows.h"
#include "game/screens/fountain.h"
#include "game/registry/gameinfo.h"
#include "game/screens/loadingbar.h"
#include "engine/base/log.h"
#include "engine/script/script.h"
#include "engine/script/scriptcode.h"
#include "engine/base/task.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

using screens::SharedScript;

namespace {
const char kAssetLoaderSource[] = "assetloader";

// The names of entries 1 .. count of a script table; entries that are no
// string (or are missing) give the empty name, so the counts stay in step.
std::vector<str> ReadNames(TWindowScript* script, const char* table, int count) {
  std::vector<str> names;
  TLuaTable* t = script->GetGlobalTable(table);
  for (int i = 1; i <= count; ++i) names.push_back(t ? t->GetStringAt(i, str()) : str());
  delete t;
  return names;
}

int Count(TWindowScript* script, const char* name) {
  double d = script->GetGlobalNumber(name);
  // A count from a script is trusted only as far as it is sane.
  if (!(d > 0)) return 0;
  if (d > 100000) return 100000;
  return (int)d;
}
}  // namespace

// Runs the loader once per run of the registry's list, while it lives.
class AssetLoaderStep : public TTimedTask {
 public:
  AssetLoaderStep(const boost::shared_ptr<bool>& alive, AssetLoader* loader) : mAlive(alive), mLoader(loader) {
    Schedule(0, true, true, false);
  }
  bool Animate() override { return *mAlive && mLoader->Animate(); }

 private:
  boost::shared_ptr<bool> mAlive;
  AssetLoader* mLoader;
};

AssetLoader::AssetLoader() : mAlive(new bool(true)) {}

AssetLoader::~AssetLoader() { *mAlive = false; }

bool AssetLoader::Init() {
  mAssetNames.clear();
  mFunctionNames.clear();
  mCurrAsset = mCurrFunction = mTotalAssets = mTotalFunctions = 0;
  TWindowScript* script = SharedScript();
  if (!script) return true;
  mTotalAssets = Count(script, "PreloadAssetsCount");
  mTotalFunctions = Count(script, "PreloadFunctionsCount");
  mAssetNames = ReadNames(script, "PreloadAssets", mTotalAssets);
  mFunctionNames = ReadNames(script, "PreloadFunctions", mTotalFunctions);
  return true;
}

void AssetLoader::PostCreate() {
  mLoadingBar = nullptr;
  TWindow* bar = GetName() == "loadingbar" ? this : FindChild("loadingbar");
  if (bar && bar->IsKindOf(LoadingBar::Id())) mLoadingBar = static_cast<LoadingBar*>(bar);
  mJuice = nullptr;
  TWindow* juice = FindChild("juice");
  if (juice && juice->IsKindOf(CheckerJuice::Id())) mJuice = static_cast<CheckerJuice*>(juice);
  mScreen = GetParentModal();
  if (TGameInfo* info = GetGameInfo()) info->AddTask(new AssetLoaderStep(mAlive, this));
}

bool AssetLoader::Animate() {
  if (mCurrAsset + mCurrFunction < mTotalAssets + mTotalFunctions) {
    LoadNext();
    return true;
  }
  if (!mFinished) {
    mFinished = true;
    if (TGameInfo* info = GetGameInfo()) info->SetAssetsLoaded(true);
  }
  // The loader closes its own screen, never whatever lies on top of it: a
  // box opened over the loading screen is left alone, and the screen goes
  // once it is on top again.
  TWindowManager* wm = TWindowManager::Get();
  if (!wm || !mScreen) return false;
  bool onStack = false;
  for (TModalWindow* m : wm->GetModals()) onStack = onStack || m == mScreen;
  if (!onStack) return false;
  if (wm->GetTopModal() != mScreen) return true;
  wm->PopModal(mScreen);
  return false;
}

void AssetLoader::LoadAsset(const str& name) {
  TGameInfo* info = GetGameInfo();
  if (!info) return;
  TAssetMap& assets = info->GetAssets();
  if (name.find(".ogg") != str::npos) {
    assets.Load(name + "?group=1000");
  } else if (name.find(".xml") != str::npos) {
    if (TAnimatedTextureRef anim = TAnimatedTexture::Get(name, str(), str())) assets.Load(name, anim);
  } else if (name.find(".lua") != str::npos) {
    str path = name;
    path.Replace("\\", "/", 2);
    if (boost::shared_ptr<TScriptCode> code = TScriptCode::Get(path)) assets.Load(path, code);
  } else if (!name.empty()) {
    assets.Load(name);
  }
}

void AssetLoader::LoadNext() {
  if (!(mCurrAsset + mCurrFunction < mTotalAssets + mTotalFunctions))
    AssertFailed("(mCurrAsset + mCurrFunction) < (mTotalAssets+mTotalFunctions)", kAssetLoaderSource, __LINE__);
  if (mCurrAsset < mTotalAssets) {
    LoadAsset(mAssetNames[mCurrAsset]);
    ++mCurrAsset;
  } else if (mCurrFunction < mTotalFunctions) {
    const str& fn = mFunctionNames[mCurrFunction];
    ++mCurrFunction;
    // A name is only ever called, never pasted as code around other text.
    if (TWindowScript* script = SharedScript()) {
      bool plain = !fn.empty();
      for (int i = 0; i < fn.length() && plain; ++i) {
        char c = fn.c_str()[i];
        plain = (c == '_' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
      }
      if (plain)
        script->DoLuaString(str::Format("%s();", fn.c_str()));
      else
        LogMessage("AssetLoader: not a function name: %s", fn.c_str());
    }
  }
  float fraction = (float)(mCurrAsset + mCurrFunction) / (float)(mTotalAssets + mTotalFunctions);
  if (mLoadingBar) {
    mLoadingBar->SetFraction(fraction);
    mLoadingBar->Invalidate();
  }
  // The juice pours at the bar's front as it fills.
  if (mJuice) mJuice->SetLevel(fraction);
}
