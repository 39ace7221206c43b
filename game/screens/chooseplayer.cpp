#include "game/screens/chooseplayer.h"

#include <algorithm>

#include "engine/window/layeredwindow.h"
#include "game/registry/profilemanager.h"
#include "game/screens/screenwindows.h"
#include "engine/script/scriptbind.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
const char* const kFunctions[] = {"SetPlayerChoices", "GetCurrentSelectedUser", "GetSelectedPlayerName"};

TButton* PlayerButton(TWindow* w, int i) { return CastToButton(w->FindChild(str::Format("button%d", i))); }
}  // namespace

ChoosePlayerWindow::ChoosePlayerWindow() {
  TWindowScript* s = screens::SharedScript();
  if (!s) return;
  lua_State* L = s->GetState();
  LuaSetGlobalClosure(L, kFunctions[0], [&] { LuaBindMethod(L, this, &ChoosePlayerWindow::SetPlayerChoices); });
  LuaSetGlobalClosure(L, kFunctions[1], [&] { LuaBindMethod(L, this, &ChoosePlayerWindow::GetCurrentSelectedUser); });
  LuaSetGlobalClosure(L, kFunctions[2], [&] { LuaBindMethod(L, this, &ChoosePlayerWindow::GetSelectedPlayerName); });
}

ChoosePlayerWindow::~ChoosePlayerWindow() {
  if (TWindowScript* s = screens::SharedScript())
    for (const char* f : kFunctions) s->SetGlobalString(f, str());
}

void ChoosePlayerWindow::PostCreate() {
  // The names are one radio group, whatever the dialog script marked: a
  // click on one name takes the check from the others.
  if (TButton* first = PlayerButton(this, 0)) first->SetFlags(TButton::kCreateBeginGroup);
  SetPlayerChoices();
}

void ChoosePlayerWindow::SetPlayerChoices() {
  TProfileManager* pm = TProfileManager::Get();
  int n = pm ? pm->GetNumUsers() : 0;
  int shown = std::min(n, kMaxButtons);
  for (int i = 0; i < kMaxButtons; ++i) {
    TWindow* w = FindChild(str::Format("button%d", i));
    screens::Show(w, i < shown);
    if (i >= shown) continue;
    if (TButton* b = CastToButton(w)) {
      // A player's name is shown as text, never read as mark-up.
      if (TText* label = CastToText(b->FindChild("label"))) label->SetOutsideText(pm->GetUserName(i));
    }
  }
  // One name is chosen at a time: a refill after a new player or a delete
  // leaves no other button checked from before.
  int current = pm ? pm->GetCurrentUser() : -1;
  for (int i = 0; i < kMaxButtons; ++i)
    if (TButton* b = PlayerButton(this, i))
      if (i != current && b->IsChecked()) b->SetChecked(false);
  if (current >= 0 && current < kMaxButtons && current < shown)
    if (TButton* b = PlayerButton(this, current)) b->SetChecked(true);
  screens::Show(FindChild("delete"), n > 0);
  screens::Show(FindChild("chooseok"), n > 0);
  screens::Show(FindChild("editname"), n > 0);
  screens::Show(FindChild("newplayer"), n < kMaxButtons);
}

int ChoosePlayerWindow::GetCurrentSelectedUser() {
  for (int i = 0; i < kMaxButtons; ++i)
    if (TButton* b = PlayerButton(this, i))
      if (b->IsChecked()) return i;
  return 0;
}

str ChoosePlayerWindow::GetSelectedPlayerName() {
  TProfileManager* pm = TProfileManager::Get();
  return pm ? pm->GetUserName(GetCurrentSelectedUser()) : str();
}
