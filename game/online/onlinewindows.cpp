#include "game/online/onlinewindows.h"

#include "game/online/chatwindow.h"
#include "game/online/gameselector.h"
#include "game/online/inroom.h"
#include "engine/window/typingtextedit.h"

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
