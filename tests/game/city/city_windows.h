#pragma once

#include "game/city/statuswindow.h"
#include "game/screens/decorwindows.h"
#include "support/window_types.h"

// The city match's screen: its status bar and the loading screen's juice.
inline void RegisterCityScreenWindows() {
  RegisterWindowTypeForTest("StatusWindow", StatusWindow::ClassId());
  RegisterWindowTypeForTest("CheckerJuice", CheckerJuice::ClassId());
}
