// The engine's host for one script state: error reporting, running code,
// files and functions, the state's coroutine as a timed task, and the
// references and accessors through which engine code reads script values.
#pragma once

#include <cstdint>
#include <list>

#include "engine/base/displaytypes.h"
#include "engine/base/fontspec.h"
#include "engine/base/str.h"
#include "engine/base/task.h"

struct lua_State;
class TScript;

// Records the stack height and sets it back when destroyed (or on Restore).
class LuaStackGuard {
 public:
  explicit LuaStackGuard(lua_State* L);
  ~LuaStackGuard() { Restore(); }
  void Restore();
  LuaStackGuard(const LuaStackGuard&) = delete;
  LuaStackGuard& operator=(const LuaStackGuard&) = delete;

 private:
  lua_State* mState;
  int mTop;
};

// A script value kept alive in the registry under the object's own
// address; the object therefore can be neither copied nor moved.
class TLuaObject {
 public:
  // Pops the top value into the registry.
  explicit TLuaObject(lua_State* L);
  virtual ~TLuaObject();
  TLuaObject(const TLuaObject&) = delete;
  TLuaObject& operator=(const TLuaObject&) = delete;

  void Push() const;
  str GetString() const;
  double GetNumber() const;
  lua_State* GetState() const { return mState; }

 protected:
  lua_State* mState;
};

class TLuaFunction : public TLuaObject {
 public:
  explicit TLuaFunction(lua_State* L) : TLuaObject(L) {}
};

class TLuaTable : public TLuaObject {
 public:
  explicit TLuaTable(lua_State* L);

  using TLuaObject::GetNumber;
  using TLuaObject::GetString;
  void PushField(const char* name) const;
  void PushFieldAt(double index) const;
  str GetString(const char* name, const str& def) const;
  str GetStringAt(double index, const str& def) const;
  double GetNumber(const char* name, double def) const;
  double GetNumberAt(double index, double def) const;
  bool GetBool(const char* name, bool def) const;
  // New references owned by the caller; null when the field is no table.
  TLuaTable* GetTable(const char* name) const;
  TLuaTable* GetTableAt(double index) const;
  // One traversal step; key is the caller's holder (null to begin). The
  // value and the new key are owned by the caller; null at the end.
  TLuaObject* GetNext(TLuaObject*& key) const;
  // Hands this object to the owning script's auto-release list.
  void AutoRelease();
};


// The creation parameters handed to a window factory.
class TWindowStyle {
 public:
  explicit TWindowStyle(TLuaTable* table) : mTable(table) {}
  virtual ~TWindowStyle() {}
  TLuaTable* GetTable() const { return mTable; }
  // A number of the creation table, following the style chain.
  double GetNumber(const char* name, double def) const;

 private:
  TLuaTable* mTable;  // not owned
};

class TScript : public TTimedTask {
 public:
  // Adopts L (and closes it when destroyed) or opens a new state.
  explicit TScript(lua_State* L = nullptr);
  ~TScript() override;
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;

  void Init();
  lua_State* GetState() const { return mState; }
  // The script that owns a state (or a thread of it); null for others.
  static TScript* FromState(lua_State* L);

  int RunFunction(int nargs, int nresults);
  // Compiles and runs code; failures are logged and passed to the
  // script's LuaErrorMessage. True when it ran.
  bool DoLuaString(const str& code, int length = -1);
  // The same for a block in memory (text or binary chunk) under a chunk
  // name, such as the built-in compiled libraries.
  bool DoLuaBuffer(const char* bytes, int length, const char* chunkName);
  bool RunScript(const str& path);
  int Resume(int n);
  bool IsSuspended() const;
  bool Animate() override;
  // Offered a ready closure (on top) while the coroutine waits; true when
  // taken over. The base version pops it.
  virtual bool PostClosure();
  void AutoRelease(TLuaObject* object);

  // Values on top of the stack.
  double PopNumber();
  str PopString();
  bool PopBool();
  TColor PopColor();
  TFontSpec PopTextFont();
  bool PushArrayItem(int i);
  bool PushStyleValue(const char* key, bool firstLevel = true);
  // Fields of the table on top (the globals when the top is no table),
  // looked up along the style chain.
  str GetString(const char* key, const str& def);
  double GetNumber(const char* key, double def);
  bool GetBool(const char* key, bool def);
  TColor GetColor(const char* key, const TColor& def);
  TLuaTable* GetTable(const char* key);
  // Globals.
  str GetGlobalString(const char* name);
  double GetGlobalNumber(const char* name);
  TLuaTable* GetGlobalTable(const char* name);
  void SetGlobalString(const char* name, const str& value);
  void SetGlobalNumber(const char* name, double value);

  // The platform's file lookup (full path, empty when not found); until
  // the platform installs it, the assets folder and then the name itself.
  typedef str (*FileLookup)(const str& name);
  static void SetFileLookup(FileLookup lookup);
  static str FindFile(const str& name);

  // Style chains longer than this are treated as ending there, so a cycle
  // of parents cannot hang a lookup.
  static constexpr int kMaxStyleDepth = 64;

 protected:
  lua_State* mState;
  // An optional object owned by a derived class's needs.
  struct TAttachment {
    virtual ~TAttachment() {}
  };
  TAttachment* mAttachment = nullptr;

 private:
  void ReleaseObjects();
  std::list<TLuaObject*> mAutoRelease;
};

// The host functions every script state gets.
int ScriptAlert(lua_State* L);
void ScriptDebugOut(str text);
int ScriptDumpTable(lua_State* L);

// True when a host function may yield the running coroutine (it was called
// from script code of the coroutine, not from an engine call).
bool LuaCanYield(lua_State* L);
