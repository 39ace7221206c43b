/*
 * Keeps one getter and asks it anew on each call, caching no dispatch.
 */
#include "game/online/onlinewindows.h"

namespace {
TDispatchGetter gGetter = nullptr;
}

void SetOnlineDispatchGetter(TDispatchGetter getter) { gGetter = getter; }

TMPDispatch* GetOnlineDispatch() { return gGetter ? gGetter() : nullptr; }
