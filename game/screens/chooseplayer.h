// The body of the player-choice screen: one radio button per player
// profile (at most ten), and the script functions that read the choice.
#pragma once

#include "engine/base/str.h"
#include "engine/window/window.h"

class ChoosePlayerWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(ChoosePlayerWindow)
  static constexpr int kMaxButtons = 10;

  ChoosePlayerWindow();
  ~ChoosePlayerWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;

  void SetPlayerChoices();
  int GetCurrentSelectedUser();
  str GetSelectedPlayerName();
};
