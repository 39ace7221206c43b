/*
 * Sends the line typed in the chat entry and keeps the chat's scroll knob in step with its length.
 * Init reads from the window script whether the panel serves the room or a match; that choice
 * picks the socket and notify pair, and PostCreate needs it to decide whether to start the timer
 * behind Animate, so Init must run first.
 */
#include "game/online/chatwindow.h"

#include "engine/script/message.h"
#include "engine/net/mpdispatch.h"
#include "game/online/onlinewindows.h"
#include "engine/window/scrolledwindow.h"
#include "engine/window/slider.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
// How often the chat beside a match looks at its length.
constexpr int kFollowMs = 250;
}  // namespace

bool ChatWindow::Init() {
  TWindowManager* wm = TWindowManager::Get();
  if (TWindowScript* s = wm ? wm->GetScript() : nullptr) mMulti = s->FieldBool("multi", false);
  return true;
}

TMPNotify* ChatWindow::Notify() const {
  TMPDispatch* d = GetOnlineDispatch();
  if (!d) return nullptr;
  return mMulti ? d->GetChatNotify() : d->GetGameNotify();
}

// Must choose by the same flag as Notify, or a line sent to one chat would be shown in the other.
TMPGameSocket* ChatWindow::Socket() const {
  TMPDispatch* d = GetOnlineDispatch();
  if (!d) return nullptr;
  return mMulti ? d->GetChatSocket() : d->GetGameSocket();
}

void ChatWindow::PostCreate() {
  mEntry = CastToTextEdit(FindChild(str("chatentry"), 5));
  FocusEntry();
  // The room's chat client sets the knob with each line; beside a match
  // the lines come through the registry, and the chat looks for itself.
  if (!mMulti && GetParentModal()) StartWindowAnimation(kFollowMs, true, true, false);
}

TText* ChatWindow::FindChatText(TWindow* in) {
  if (!in) return nullptr;
  if (TText* t = CastToText(in->FindChild(str("chattext")))) return t;
  return CastToText(in->FindChild(str("chatoutput")));
}

// With a null shown the knob is set on each call; otherwise only when the state differs from the
// one remembered there. If a part is missing, shown stays untouched, so a later call tries again.
bool ChatWindow::FollowChatLength(TWindow* in, int* shown) {
  ScrolledWindow* scroller = in ? CastToScrolledWindow(in->FindChild(str("chatscroller"))) : nullptr;
  TText* chat = FindChatText(in);
  if (!scroller || !scroller->mSlider || !chat) return false;
  int more = chat->GetMaxScroll() > 0 ? 1 : 0;
  if (shown && *shown == more) return false;
  scroller->mSlider->ShowKnob(more != 0);
  if (shown) *shown = more;
  return true;
}

bool ChatWindow::Animate() {
  FollowChatLength(GetParentModal(), &mKnobShown);
  return true;
}

void ChatWindow::FocusEntry() {
  if (!mEntry) return;
  if (TWindowManager* wm = TWindowManager::Get()) wm->SetFocus(mEntry);
  if (TModalWindow* modal = mEntry->GetParentModal()) modal->SetFocusWindow(mEntry);
}

// The press itself moves no focus; OnMouseButton and OnMouseUp do that.
bool ChatWindow::OnMouseDown(const TPoint& p) {
  (void)p;
  return true;
}

bool ChatWindow::OnMouseButton(const TPoint& p, int code) {
  (void)p;
  (void)code;
  FocusEntry();
  return true;
}

bool ChatWindow::OnMouseUp(const TPoint& p) {
  (void)p;
  FocusEntry();
  return true;
}

bool ChatWindow::OnMessage(TMessage* message) {
  int type = message->GetType();
  bool send = type == kDefaultAction || (type == kButtonPress && message->GetName() == str("chatsend"));
  if (!send) return false;
  if (!mEntry) return true;
  FocusEntry();
  // A placeholder still shown goes first, and is never sent.
  mEntry->CanEdit(TTextEdit::kRefused, 0);
  str text = mEntry->GetText();
  mEntry->SetText(str(""));
  if (text.empty()) return true;

  TMPGameSocket* socket = Socket();
  TMPNotify* notify = Notify();
  // Both are needed before sending: without notify the player's own line would go out but never
  // appear.
  if (!socket || !notify) return true;
  socket->SendChatMessage(text);
  // The server does not echo chat: this call shows the player's own line.
  notify->OnChatMessage(text.c_str(), text.length(), socket->GetPlayerId());

  TWindowManager* wm = TWindowManager::Get();
  TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
  // Searched from the top modal, which may be another window than the one this panel sits in.
  ScrolledWindow* scroller = top ? CastToScrolledWindow(top->FindChild(str("chatscroller"))) : nullptr;
  if (scroller) {
    scroller->SetScroll(1.0f, 0);
    // -1 matches neither 0 nor 1, so the knob is set here whatever was remembered. The result goes
    // into mKnobShown only for the panel's own window, since Animate compares against that one.
    int shown = -1;
    if (FollowChatLength(top, &shown) && top == GetParentModal()) mKnobShown = shown;
  }
  return true;
}

