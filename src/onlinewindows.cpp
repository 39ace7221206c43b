/*
 * Registers the online window types and holds one shared dispatch getter, which GetOnlineDispatch
 * calls on each request, returning null while none is set.
 */
#include "onlinewindows.h"

#include "chatwindow.h"
#include "gameselector.h"
#include "inroom.h"
#include "typingtextedit.h"

namespace {
TDispatchGetter gGetter = nullptr;
}

void SetOnlineDispatchGetter(TDispatchGetter getter) { gGetter = getter; }

TMPDispatch* GetOnlineDispatch() { return gGetter ? gGetter() : nullptr; }

void RegisterOnlineWindows() {
  TTypingTextEdit::RegisterFactory();
  ChatWindow::Register();
  InRoom::Register();
  GameSelector::Register();
}
