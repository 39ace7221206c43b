// The chat panel of the multiplayer screens: Enter in its entry, or its
// send button, sends the entry's line as chat and shows it as the
// player's own line.
#pragma once

#include "engine/window/window.h"

class TMPGameSocket;
class TMPNotify;
class TText;
class TTextEdit;

class ChatWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(ChatWindow)
  ChatWindow() {}
  ~ChatWindow() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void PostCreate() override;
  bool OnMessage(TMessage* message) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseButton(const TPoint& p, int code) override;
  bool OnMouseUp(const TPoint& p) override;
  // Beside a match: the knob follows the chat's length as lines arrive.
  bool Animate() override;

  // The chat's text: the room's "chattext", or beside a match the
  // "chatoutput" that the registry fills with the match's chat.
  static TText* FindChatText(TWindow* in);
  // The "chatscroller" in that window shows its knob while the chat's text
  // has more than fits; true when it changed the knob.
  static bool FollowChatLength(TWindow* in, int* shown);

  TTextEdit* GetEntry() const { return mEntry; }
  bool IsMulti() const { return mMulti; }

 private:
  void FocusEntry();
  // The dispatch replaces its sockets and notifications whenever a new
  // room or game begins: they are looked up at each send, never kept.
  TMPNotify* Notify() const;
  TMPGameSocket* Socket() const;

  TTextEdit* mEntry = nullptr;
  bool mMulti = false;
  int mKnobShown = -1;  // -1: not yet set
};
