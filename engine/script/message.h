// Window messages: a type, a name and an optional target window. Targeted
// messages climb from their target; untargeted ones go to the listeners
// first, then to the focus window or the top modal.
#pragma once

#include "engine/base/classid.h"
#include "engine/base/str.h"

struct lua_State;
class TLuaObject;
class TWindow;

enum {
  kCloseWindow = 1,
  kDefaultAction = 2,
  kButtonPress = 3,
  kPressAnyKey = 4,
  kQuitNow = 5,
  kModalClosed = 6,
  kEditNotify = 7,
  kLuaAction = 8,
  kSliderMoved = 901,
  kSliderReleased = 902,
  kScrollPageUp = 903,
  kScrollPageDown = 904,
  kGameMessage = 1000,
};

class TMessage {
 public:
  SKV_PLAIN_CLASSID(TMessage)
  static TClassId Id() { return &TMessage::ClassId; }
  TMessage(int type, const str& name, TWindow* target = nullptr) : mType(type), mName(name), mTarget(target) {}
  virtual ~TMessage() {}
  virtual bool IsKindOf(TClassId id) const { return id == Id(); }

  int GetType() const { return mType; }
  const str& GetName() const { return mName; }
  TWindow* GetTarget() const { return mTarget; }
  void SetTarget(TWindow* target) { mTarget = target; }

 private:
  int mType;
  str mName;
  TWindow* mTarget;
};

// A message made from a script's message value; it keeps that value alive.
class TLuaMessage : public TMessage {
 public:
  SKV_PLAIN_CLASSID(TLuaMessage)
  static TClassId Id() { return &TLuaMessage::ClassId; }
  // The script message value at the index.
  TLuaMessage(lua_State* L, int index, const TMessage& copyOf);
  ~TLuaMessage() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TMessage::IsKindOf(id); }
  // Pushes the script value it was made from.
  void PushValue() const;

 private:
  TLuaObject* mValue;
};

class TMessageListener {
 public:
  virtual ~TMessageListener() {}
  // true: taken (the window manager then deletes the message).
  virtual bool OnMessage(TMessage* message) = 0;
};

// Script message values: userdata holding the message pointer, with the
// metatable stored in the registry under "qrMessageMetatable".
void CreateMessageMetatable(lua_State* L);
// Pushes the message; the script owns it from then on (its collector
// deletes it). A TLuaMessage pushes its script value instead and is deleted.
void PushMessage(lua_State* L, TMessage* message);
bool IsMessageUserdata(lua_State* L, int index);
TMessage* ToMessage(lua_State* L, int index);
