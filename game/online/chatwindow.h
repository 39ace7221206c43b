// The chat panel of the multiplayer screens: Enter in its entry, or its
// send button, sends the entry's line as chat and shows it as the
// player's own line.
#pragma once

#include "engine/window/window.h"

class TMPGameSocket;
class TMPNotify;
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

  static void Register();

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
};
