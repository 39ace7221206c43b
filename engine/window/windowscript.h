// The window system's script host: the window globals and factories, the
// built-in library "gScreenInit", windows built from script tables with
// their layout codes, and the delivery of messages and commands to the
// dialog script, which runs as the state's coroutine and waits for them.
#pragma once

#include <map>
#include <vector>

#include "engine/platform/platformslots.h"
#include "engine/script/script.h"
#include "engine/window/window.h"

class TFlashHost;
class TMessage;
class TLuaFunction;
class TText;

class TWindowScript : public TScript, public TPlatformWindowScript {
 public:
  static constexpr int kCenter = 80000;
  static constexpr int kMax = 160000;

  explicit TWindowScript(lua_State* L = nullptr);
  ~TWindowScript() override;
  bool PostClosure() override;

  // The window stack: the last entry is where new windows go.
  void SetWindow(TWindow* window);
  void PushWindow(TWindow* window) { mWindowStack.push_back(window); }
  void PopWindow() {
    if (mWindowStack.size() > 1) mWindowStack.pop_back();
  }
  TWindow* GetCurrentWindow() const { return mWindowStack.empty() ? nullptr : mWindowStack.back(); }
  size_t GetWindowStackSize() const { return mWindowStack.size(); }

  void AddWindowType(const str& name, TClassId create);
  TClassId GetWindowType(const str& name) const;
  // Adds a window made from the creation table on top of the stack to the
  // current window and lays it out. False (window not adopted) when its
  // Init refused.
  bool AddWindow(TWindow* window);
  bool OnMessage(TMessage* message, TLuaFunction* command);
  bool SetLabelLookup(bool on) {
    bool old = mLabelLookup;
    mLabelLookup = on;
    return old;
  }
  bool GetLabelLookup() const { return mLabelLookup; }
  int GetMessageState() const { return mMessageState; }
  // A label as a text window shows it: "#text" is the text, a number stays,
  // anything else is the string table's text.
  str LookupLabel(const str& label) const;
  TFlashHost* GetMovie() const { return mMovie; }

  // Fields of the creation table on top of the stack, along the style
  // chain; a field of the wrong type is logged with the window's name and
  // its default used.
  str FieldString(const char* key, const str& def);
  double FieldNumber(const char* key, double def);
  int FieldInt(const char* key, int def);
  bool FieldBool(const char* key, bool def);

  static void ResolveLayout(int* pos, int* size, int parentSize, bool centre, bool farEdge, bool hasParent);
  static int ResolvePosition(int pos, int size, int parentSize);
  static void ResolveRelative(int* pos, int* size, int parentSize);

 private:
  void RegisterGlobals();
  bool FieldIs(const char* key, int type, const char* typeName);
  void Rebalance();
  TWindow* FindInTop(const str& name);
  TWindow* FindInCurrent(const str& name);

  // Script globals.
  int CreateButton(lua_State* L);
  int CreateBitmap(lua_State* L);
  int CreateWindow(lua_State* L);
  int CreateText(lua_State* L);
  int CreateTextEdit(lua_State* L);
  int GenericCreate(lua_State* L);
  int ScriptPostCreate(lua_State* L);
  int ScriptPopWindow(lua_State* L);
  int DoSelectLayer(lua_State* L);
  int RealSetFocus(lua_State* L);
  int DestroyWindow(lua_State* L);
  int GetLabel(lua_State* L);
  int SetLabel(lua_State* L);
  int SetBitmap(lua_State* L);
  int ImageLoaded(lua_State* L);
  int SetCommand(lua_State* L);
  int SetPosition(lua_State* L);
  int UpdateWindow(lua_State* L);
  int PushModal(lua_State* L);
  int DoPopModal(lua_State* L);
  int ClearModalChildren(lua_State* L);
  int HandleGetMessage(lua_State* L);
  int CreateNamedMessage(lua_State* L);
  int CreateCloseMessage(lua_State* L);
  int ScriptPostMessage(lua_State* L);
  int PostMessageToParent(lua_State* L);
  int GetString(lua_State* L);
  int GetTimer(lua_State* L);
  int StringToClipboard(lua_State* L);
  int StartMovie(lua_State* L);
  int IsMoviePlaying(lua_State* L);
  int StopMovie(lua_State* L);
  int ButtonCleanup(lua_State* L);

  std::vector<TWindow*> mWindowStack;
  std::map<str, TClassId> mTypes;
  int mMessageState = 1;
  bool mLabelLookup = false;
  TFlashHost* mMovie = nullptr;
  str mCreating;  // the name of the window being made, for error lines
};
