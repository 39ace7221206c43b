// The movie control stand-in. No movie player exists on this system, so the
// control host makes no control, exactly as on a machine without one; a
// test installs a fake control to exercise the movie host's logic.
#pragma once

#include <functional>
#include <string>

namespace host::ax {

// One value passed to or read from the control.
struct TValue {
  enum Kind { kNone, kBool, kInt, kString } kind = kNone;
  bool b = false;
  int i = 0;
  std::string s;
};

// What the movie host calls on a control (its dispatch interface).
class TControl {
 public:
  virtual ~TControl() {}
  // False when the name is unknown or the call fails.
  virtual bool Get(const std::string& name, TValue* out) = 0;
  virtual bool Put(const std::string& name, const TValue& value) = 0;
  virtual bool Call(const std::string& method, TValue* result) = 0;
};

// The control windows over the game window: the blocker and the host of
// the control. Handles are small numbers; 0 is none.
typedef unsigned THandle;

// Creates the control of the program id inside a new host window; 0 and no
// control when the control cannot be made.
THandle CreateHostWindow(const char* progId, int x, int y, int width, int height, TControl** control);
THandle CreateBlockerWindow(int x, int y, int width, int height);
bool IsWindowAlive(THandle window);
void DestroyHostWindow(THandle window);
// The windows now existing (a test seam).
int CountWindows();

// Test seam: makes the control for a program id (null: none can be made).
void SetControlMaker(std::function<TControl*(const std::string& progId)> maker);

}  // namespace host::ax
