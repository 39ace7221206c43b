#include "game/screens/menuwindow.h"

#include "engine/sprite/animation.h"
#include "engine/sprite/animationdata.h"
#include "game/screens/fountain.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/text/textgraphic.h"
#include "engine/platform/platform.h"
#include "game/registry/profilemanager.h"
#include "engine/script/script.h"
#include "engine/script/scriptbind.h"
#include "engine/script/scriptcode.h"
#include "engine/base/stringtable.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

using screens::SharedScript;

namespace {
const char kBuildings[] = "menu/main/buildings";
const char kClouds[] = "fx/qrx_clouds.lua";
const char kMusic[] = "audio/common/music_menu.ogg";
const char kOptions[] = "menu/options.lua";
// The scene the menu's scripts play over the buildings, and its entry.
const char kScene[] = "menu/main/buildings.lua";
const char kSceneEntry[] = "Evening";

// A text written into script source as a string literal: quotes and
// backslashes escaped, line breaks too, so it arrives unchanged.
str ScriptLiteral(const str& text) {
  str out;
  for (int i = 0; i < text.length(); ++i) {
    char c = text.c_str()[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += str(&c, 1);
    }
  }
  return out;
}

str WelcomeText(const str& name, const str& size) {
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  // The name is what the player typed: shown as text, never read as mark-up.
  str args[5] = {EscapeMarkup(name), size, str(), str(), str()};
  str out;
  return table ? table->GetString(&out, "welcome", 5, args) : name;
}

void Show(TWindow* w, bool on) {
  if (!w) return;
  w->SetVisible(on);
  w->Invalidate();
}

// The "menuanim" factory: push buttons that report the pointer to a menu.
class TMenuAnimFactory : public TWindowFactory {
 public:
  explicit TMenuAnimFactory(MenuWindow* menu) : mMenu(menu) {}
  TWindow* Create(TWindowStyle*) override { return new TRolloverButton(mMenu); }
  MenuWindow* GetMenu() const { return mMenu; }

 private:
  MenuWindow* mMenu;
};
}  // namespace

// ---- TRolloverButton

TRolloverButton::TRolloverButton(MenuWindow* menu)
    : TButton(kPush), mMenu(menu), mMenuAlive(menu ? menu->GetAlive() : boost::shared_ptr<bool>()) {}

void TRolloverButton::ShowState(int state, int previous) {
  // A button made for a menu that has gone reaches nothing of it.
  if (mMenu && mMenuAlive && *mMenuAlive) {
    if (state == kNormal) mMenu->SetRolloverState(str());
    if (state == kRolledOver) mMenu->SetRolloverState(GetName());
  }
  TButton::ShowState(state, previous);
}

// ---- MenuWindow

MenuWindow::MenuWindow()
    : mAlive(new bool(true)),
      mRolloverState(""),
      mBuildings(new TAnimation()),
      mClouds(new TLuaParticleSystem()),
      mLastTime(screens::GameClockNow()) {
  mAssets.SetAutoLoad(true);
  mAssets.Load(kBuildings);
  if (mClouds->Load(kClouds)) {
    if (TGameInfo* info = GetGameInfo())
      if (boost::shared_ptr<TScriptCode> code = TScriptCode::Get(kClouds)) info->GetAssets().Load(kClouds, code);
  }
  if (TWindowManager* wm = TWindowManager::Get()) wm->AddFactory("menuanim", new TMenuAnimFactory(this));
  if (TWindowScript* script = SharedScript())
    LuaSetGlobalClosure(script->GetState(), "SetWelcomeName",
                        [&] { LuaBindMethod(script->GetState(), this, &MenuWindow::SetWelcomeName); });
}

MenuWindow::~MenuWindow() {
  *mAlive = false;
  if (TWindowScript* script = SharedScript()) script->SetGlobalString("SetWelcomeName", str());
  // The factory goes with its menu (a newer menu's factory stays); buttons
  // are then plain ones.
  if (TWindowManager* wm = TWindowManager::Get()) {
    TMenuAnimFactory* f = dynamic_cast<TMenuAnimFactory*>(wm->GetFactory("menuanim"));
    if (f && f->GetMenu() == this) wm->AddFactory("menuanim", nullptr);
  }
  delete mClouds;
  delete mBuildings;
  mAssets.Clear();
}

bool MenuWindow::Init() {
  if (TGameInfo* info = GetGameInfo()) GetWindowAnimation()->SetClock(&info->GetGameClock());
  StartWindowAnimation(20, true, true, false);
  return true;
}

bool MenuWindow::Animate() {
  if (screens::IsOnTopModal(this)) Invalidate();
  return true;
}

void MenuWindow::PostCreate() {
  // The menu takes the keyboard, so Esc on it reaches it; its level gives
  // the keyboard back to it whenever a screen over it closes.
  SetFlags(kWindowFocusable);
  if (TWindowManager* wm = TWindowManager::Get()) wm->SetFocus(this);
  if (TModalWindow* modal = GetParentModal()) modal->SetFocusWindow(this);
  if (TGameInfo* info = GetGameInfo()) info->PlayMusic(kMusic);
  SetWelcomeName();
  // The buildings' player composes layers and free-placed pictures; its
  // scene script fills them and runs on the game clock like the menu.
  mBuildings->mData->LayerInfo();
  if (TGameInfo* info = GetGameInfo()) mBuildings->SetClock(&info->GetGameClock());
  if (!mBuildings->LoadScript(kScene, kSceneEntry)) LogMessage("Main menu: no scene %s", kScene);
  TWindow* fountain = FindChild("fountain");
  if (fountain && fountain->IsKindOf(Fountain::Id())) {
    Fountain* f = static_cast<Fountain*>(fountain);
    for (TLuaParticleSystem* effect : {f->GetLeft(), f->GetRight()}) {
      if (!effect || !effect->mScript) continue;
      lua_State* L = effect->mScript->GetState();
      if (L) LuaSetGlobalClosure(L, "RolloverState", [&] { LuaBindMethod(L, this, &MenuWindow::RolloverState); });
    }
  }
}

void MenuWindow::Draw() {
  int32_t now = screens::GameClockNow();
  int32_t dt = screens::ClampedStep(now, mLastTime);
  if (screens::IsOnTopModal(this)) mClouds->Update(dt);
  mLastTime = now;
  TPlatform* platform = GetPlatform();
  bool began = platform && platform->Begin2d();
  mClouds->Draw(TVec2(400.0f, 60.0f));
  if (boost::shared_ptr<TTexture> t = mAssets.GetTexture(kBuildings)) t->Draw(0, 0, 1.0f, 1.0f, nullptr);
  mBuildings->Draw(0, 0, 1.0f, 1.0f, 0.0f, 0);
  if (began) platform->End2d();
  if (!mDrawn) {
    mDrawn = true;
    LogMessage("Main menu: first frame drawn");
  }
}

bool MenuWindow::OnMouseUp(const TPoint&) { return true; }

bool MenuWindow::OnKeyDown(unsigned char key, int) {
  if ((key & 0xff) != 27) return false;
  if (TWindowManager* wm = TWindowManager::Get()) wm->RunScriptString(this, str::Format("DoModal('%s')", kOptions));
  return true;
}

bool MenuWindow::AddDirtyRect(TRect* rect) { return screens::AddWholeWindowDirty(this, rect); }

void MenuWindow::SetWelcomeName() {
  TWindow* welcome = FindChild("welcome");
  TText* text = CastToText(welcome);
  TWindow* change = FindChild("changeplayer");
  TProfileManager* profiles = TProfileManager::Get();
  if (!profiles || profiles->GetNumUsers() == 0) {
    if (text) {
      text->SetText(WelcomeText(str(), "15"));
      Show(text, true);
    }
    Show(change, false);
    return;
  }
  str name = profiles->GetCurrentUserName();
  str size;
  if (TWindowScript* script = SharedScript()) {
    script->DoLuaString(str::Format("WelcomeFontSize('%s')", ScriptLiteral(name).c_str()));
    size = script->GetGlobalString("gWelcomeFontSize");
  }
  if (text) {
    text->SetText(WelcomeText(name, size));
    Show(text, true);
  }
  Show(change, true);
}
