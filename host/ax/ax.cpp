/*
 * Hands out window handles from one counter and keeps the live ones in a set; no real window is
 * made and positions and sizes are ignored. A host window also needs a control from the installed
 * maker, and without one no handle is used up.
 */
#include "host/ax/ax.h"

#include <set>

namespace host::ax {
namespace {
std::function<TControl*(const std::string&)> gMaker;
std::set<THandle> gWindows;
THandle gNext = 1;
}  // namespace

void SetControlMaker(std::function<TControl*(const std::string& progId)> maker) { gMaker = std::move(maker); }

THandle CreateBlockerWindow(int, int, int, int) {
  THandle h = gNext++;
  gWindows.insert(h);
  return h;
}

THandle CreateHostWindow(const char* progId, int, int, int, int, TControl** control) {
  if (control) *control = nullptr;
  TControl* made = gMaker ? gMaker(progId ? progId : "") : nullptr;
  if (!made) return 0;
  THandle h = gNext++;
  gWindows.insert(h);
  // The caller owns the control it receives; with no pointer to receive it, it is deleted here and
  // the window stays.
  if (control)
    *control = made;
  else
    delete made;
  return h;
}

bool IsWindowAlive(THandle window) { return window != 0 && gWindows.count(window) != 0; }

void DestroyHostWindow(THandle window) { gWindows.erase(window); }

int CountWindows() { return (int)gWindows.size(); }

}  // namespace host::ax
