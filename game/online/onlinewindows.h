// The windows of the multiplayer screens: where they find the registry's
// multiplayer dispatch, and their registration with the window manager.
#pragma once

class TMPDispatch;

// The program's dispatch (the registry's); the main function installs the
// getter. Null until then, and the windows then do nothing online.
typedef TMPDispatch* (*TDispatchGetter)();
void SetOnlineDispatchGetter(TDispatchGetter getter);
TMPDispatch* GetOnlineDispatch();

