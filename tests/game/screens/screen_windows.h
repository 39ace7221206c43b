// The menu screens' window types, as the program names them.
#pragma once

#include "engine/window/glowwindow.h"
#include "game/screens/choosebuilding.h"
#include "game/screens/chooseplayer.h"
#include "game/screens/credits.h"
#include "game/screens/decorwindows.h"
#include "game/screens/entername.h"
#include "game/screens/gameover.h"
#include "game/screens/levelcheckers.h"
#include "game/screens/postcardselect.h"
#include "support/window_types.h"

// Ties the names used in the tests' Lua dialogs to the window classes' ids, so that a script entry
// such as PostcardSelect{ ... } can create that class. ScreenTest calls it at the end of its
// set-up, before a test runs any dialog text. A further window type needs its header and a line
// here, with the name spelled as the scripts write it.
inline void RegisterScreenWindows() {
  RegisterWindowTypeForTest("GameOver", GameOver::ClassId());
  RegisterWindowTypeForTest("GlowWindow", GlowWindow::ClassId());
  RegisterWindowTypeForTest("HelpText", HelpText::ClassId());
  RegisterWindowTypeForTest("CheckerJuice", CheckerJuice::ClassId());
  RegisterWindowTypeForTest("LevelCheckers", LevelCheckers::ClassId());
  RegisterWindowTypeForTest("PostcardSelect", PostcardSelect::ClassId());
  RegisterWindowTypeForTest("CreditsWindow", CreditsWindow::ClassId());
  RegisterWindowTypeForTest("EnterNameWindow", EnterNameWindow::ClassId());
  RegisterWindowTypeForTest("ChoosePlayerWindow", ChoosePlayerWindow::ClassId());
  RegisterWindowTypeForTest("ChooseBuilding", ChooseBuilding::ClassId());
  RegisterWindowTypeForTest("FadeDialog", FadeDialog::ClassId());
}
