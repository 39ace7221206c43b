// TScript: one script state, its error reporter and debugging functions,
// running code, files and functions, and its coroutine as a timed task.
#include "engine/script/script.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "engine/base/os/folders.h"
#include "engine/base/os/filecheck.h"
#include "host/win32/crt.h"
#include "lua/lauxlib.h"
#include "lua/libhooks.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "lua/lualib.h"
#include "engine/script/scriptbind.h"
#include "scriptfile.h"

namespace {

// The registry key of the owning script. Scripts cannot reach the
// registry, so unlike the _SCRIPT global it cannot be overwritten.
char gOwnerKey;

const char kGetClosure[] =
    "function GetClosure( f, ... ) return function() f( arg[1], arg[2], arg[3], arg[4], arg[5], arg[6] ); end; end";
const char kLuaPath[] = "LUA_PATH='assets/?;?;../?;../../?' ;";

// The text of a value for log lines; values without one show their type.
str TextOf(lua_State* L, int idx) {
  lua_pushvalue(L, idx);
  const char* s = lua_tostring(L, -1);
  str out = s ? str(s) : str::Format("(%s)", lua_typename(L, lua_type(L, -1)));
  lua_pop(L, 1);
  return out;
}

// Hands the error value on top to the global _ALERT, protected: an
// _ALERT that fails itself is logged instead of ending the process.
void CallAlert(lua_State* L) {
  lua_getglobal(L, "_ALERT");
  if (lua_isfunction(L, -1)) {
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 0, 0) != 0) {
      LogMessage("Lua error: %s", TextOf(L, -1).c_str());
      lua_pop(L, 1);
    }
  } else {
    lua_pop(L, 1);
    LogMessage("Lua error: %s", TextOf(L, -1).c_str());
    lua_pop(L, 1);
  }
}

// Runs a code string protected, reporting a failure through _ALERT.
int DoStringProtected(lua_State* L, const char* code) {
  int top = lua_gettop(L);
  int status = luaL_loadbuffer(L, code, strlen(code), code);
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status != 0) CallAlert(L);
  lua_settop(L, top);
  return status;
}

// Full paths, so that a caller can tell where in the assets folder a file
// lies (effects cut their folder after "/assets/").
str DefaultFileLookup(const str& name) {
  const char* prefixes[] = {"assets/", ""};
  for (const char* prefix : prefixes) {
    str candidate = str(prefix) + name;
    if (FILE* f = OpenCheckedFile(candidate.c_str(), kScriptFileLimit)) {
      fclose(f);
      if (candidate.c_str()[0] == '/') return candidate;
      std::string cwd = CurrentFolder();
      if (cwd.empty()) return candidate;
      str folder(cwd.c_str());
      if (folder.empty() || folder.c_str()[folder.length() - 1] != '/') folder += "/";
      return folder + candidate;
    }
  }
  return str();
}

TScript::FileLookup gFileLookup = &DefaultFileLookup;

void ReadColor(lua_State* L, int idx, TColor& c) {
  float* parts[] = {&c.r, &c.g, &c.b, &c.a};
  for (int i = 0; i < 4; i++) {
    lua_rawgeti(L, idx, i + 1);
    *parts[i] = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
}

}  // namespace

// ---- host functions

int ScriptAlert(lua_State* L) {
  LogMessage("Lua error: %s", TextOf(L, -1).c_str());
  AssertFailed("0", "src/core/script", 38);
  return 0;
}

void ScriptDebugOut(str text) { LogMessage("Lua: %s", text.c_str()); }

int ScriptDumpTable(lua_State* L) {
  if (!lua_istable(L, -1)) return 0;
  int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t)) {
    // Copies, so a numeric key is not turned into a string in the table.
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    const char* ks = lua_tostring(L, -2);
    const char* vs = lua_tostring(L, -1);
    LogMessage("%s[%s] - %s[%s]", ks ? ks : "", lua_typename(L, lua_type(L, -4)), vs ? vs : "",
               lua_typename(L, lua_type(L, -3)));
    lua_pop(L, 3);
  }
  return 0;
}

bool LuaCanYield(lua_State* L) { return lua_getccalls(L) == 0; }

int LuaCallStrFunction(void (*fn)(str), lua_State* L, int first) {
  return luabind::Invoke<void (*)(str), str>(L, first, fn, std::index_sequence_for<str>{});
}

// ---- TScript

namespace {

// Script files that require, dofile and loadfile open go through the
// engine's checked open: a missing one lets require look further, anything
// else refused (not a regular file, too large) stops it, logged by name.
lua_FileOpen OpenScriptFile(const char* name, FILE** file, const char** why) {
  TFileCheck check = TFileCheck::kOk;
  FILE* f = OpenCheckedFile(name, kScriptFileLimit, &check);
  if (f) {
    *file = f;
    return LUA_FILE_OPENED;
  }
  if (check == TFileCheck::kMissing) return LUA_FILE_MISSING;
  *why = check == TFileCheck::kNotRegular ? "not a regular file"
         : check == TFileCheck::kTooLarge ? "too large"
                                          : "unreadable";
  return LUA_FILE_REFUSED;
}

// math.random draws from the engine's C-runtime generator (0..32767), so
// scripts see the sequences they always saw. Set again for every state: a
// host part that put the libraries' own hooks back does not leave the next
// script without the engine's.
void InstallScriptHooks() {
  luaL_setrandom(&host::crt_rand, &host::crt_srand);
  luaL_setfileopener(&OpenScriptFile);
}

}  // namespace

TScript::TScript(lua_State* L) : TTimedTask(nullptr), mState(L) {
  InstallScriptHooks();
  Stop();
  if (mState == nullptr) mState = lua_open();
  if (mState == nullptr) {
    LogMessage("TScript: cannot create a script state");
    return;
  }
  Init();
}

TScript::~TScript() {
  ReleaseObjects();
  delete mAttachment;
  mAttachment = nullptr;
  if (mState) lua_close(mState);
  mState = nullptr;
}

void TScript::Init() {
  lua_State* L = mState;
  if (!L) return;
  int top = lua_gettop(L);
  luaopen_base(L);
  luaopen_string(L);
  luaopen_table(L);
  lua_settop(L, top);
  lua_register(L, "_ALERT", ScriptAlert);
  LuaSetGlobalClosure(L, "DebugOut", [L] { LuaBindFunction(L, &ScriptDebugOut); });
  lua_register(L, "DumpTable", ScriptDumpTable);
  lua_pushstring(L, "_SCRIPT");
  lua_pushlightuserdata(L, this);
  lua_settable(L, LUA_GLOBALSINDEX);
  lua_pushlightuserdata(L, &gOwnerKey);
  lua_pushlightuserdata(L, this);
  lua_settable(L, LUA_REGISTRYINDEX);
}

TScript* TScript::FromState(lua_State* L) {
  if (!L) return nullptr;
  lua_pushlightuserdata(L, &gOwnerKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  TScript* s = lua_islightuserdata(L, -1) ? static_cast<TScript*>(lua_touserdata(L, -1)) : nullptr;
  lua_pop(L, 1);
  return s;
}

void TScript::ReleaseObjects() {
  // Deleting may run script code that adds more; take the list first.
  while (!mAutoRelease.empty()) {
    std::list<TLuaObject*> objects;
    objects.swap(mAutoRelease);
    for (TLuaObject* o : objects) delete o;
  }
}

void TScript::AutoRelease(TLuaObject* object) {
  if (object) mAutoRelease.push_back(object);
}

bool TScript::IsSuspended() const { return mState && lua_issuspended(mState); }

int TScript::RunFunction(int nargs, int nresults) {
  lua_State* L = mState;
  if (!L) return LUA_ERRRUN;
  ReleaseObjects();
  if (IsSuspended() && nresults <= 1) {
    // The coroutine waits: wrap the call into a closure and offer it.
    lua_getglobal(L, "_ALERT");
    lua_insert(L, 1);
    lua_getglobal(L, "GetClosure");
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      DoStringProtected(L, kGetClosure);
      lua_getglobal(L, "GetClosure");
    }
    lua_insert(L, -(nargs + 2));
    int status = lua_pcall(L, nargs + 1, 1, 1);
    lua_remove(L, 1);
    if (status != 0) return status;
    TLuaFunction closure(L);
    closure.Push();
    if (PostClosure()) return 0;
    closure.Push();
    nargs = 0;
  }
  lua_getglobal(L, "_ALERT");
  lua_insert(L, 1);
  int status = lua_pcall(L, nargs, nresults, 1);
  lua_remove(L, 1);
  if (status != 0) {
    if (nresults > 1)
      LogMessage("TScript::RunFunction failure. Too many return results? (%d, FAILURE CODE %d)", nresults, status);
    return status;
  }
  if (!IsSuspended() && nresults == 1 && lua_isfunction(L, -1)) {
    if (GetLateness() == -1) Schedule(0, false, true, false);
    if (lua_resume(L, 0) != 0) LogMessage("lua_resume error: %s", TextOf(L, -1).c_str());
  }
  return 0;
}

bool TScript::DoLuaString(const str& code, int length) {
  if (length == -1) length = code.length();
  return DoLuaBuffer(code.c_str(), length, code.c_str());
}

bool TScript::DoLuaBuffer(const char* bytes, int length, const char* chunkName) {
  lua_State* L = mState;
  if (!L || !bytes || length < 0) return false;
  int status = luaL_loadbuffer(L, bytes, static_cast<size_t>(length), chunkName);
  bool parsing = status != 0;
  if (status == 0) status = RunFunction(0, 1);
  if (status == 0) return true;
  int top = lua_gettop(L);
  str text = str::Format("Lua Error: %s\n\twhen %s", TextOf(L, -1).c_str(), parsing ? "parsing" : "running");
  LogMessage("DoLuaString %s %s", text.c_str(), chunkName ? chunkName : "");
  lua_getglobal(L, "LuaErrorMessage");
  if (!lua_isnil(L, -1)) {
    // Protected: a failing handler is reported, not fatal.
    lua_pushlstring(L, text.c_str(), static_cast<size_t>(text.length()));
    if (lua_pcall(L, 1, 0, 0) != 0) CallAlert(L);
  }
  lua_settop(L, top);
  return false;
}

bool TScript::RunScript(const str& path) {
  lua_State* L = mState;
  if (!L) return false;
  int recorded = lua_gettop(L);
  if (path.empty()) return false;
  str full = FindFile(path);
  if (full.empty()) {
    lua_settop(L, recorded);
    return false;
  }
  DoStringProtected(L, kLuaPath);
  bool ok;
  if (LoadScriptFile(L, full.c_str()) != 0) {
    CallAlert(L);
    ok = false;
  } else {
    int status = RunFunction(0, 1);
    ok = status == 0;
    if (!ok) LogMessage("Failed to run script %s: %d", full.c_str(), status);
  }
  lua_settop(L, recorded);
  return ok;
}

int TScript::Resume(int n) {
  lua_State* L = mState;
  if (!L) return LUA_ERRRUN;
  ReleaseObjects();
  if (!IsSuspended()) {
    // Resuming a state that does not wait would call whatever lies on top
    // of its stack.
    lua_pop(L, n);
    LogMessage("lua_resume ERROR: %s", "cannot resume non-suspended coroutine");
    return LUA_ERRRUN;
  }
  int status = lua_resume(L, n);
  if (status != 0) {
    LogMessage("lua_resume ERROR: %s", TextOf(L, -1).c_str());
    lua_pop(L, 1);
  }
  return status;
}

bool TScript::Animate() {
  if (!IsSuspended()) {
    Stop();
    return true;
  }
  if (Resume(0) != 0) Stop();
  if (!IsSuspended()) Stop();
  return true;
}

bool TScript::PostClosure() {
  lua_pop(mState, 1);
  return false;
}

void TScript::SetFileLookup(FileLookup lookup) { gFileLookup = lookup ? lookup : &DefaultFileLookup; }

str TScript::FindFile(const str& name) { return gFileLookup(name); }

// ---- accessors

double TScript::PopNumber() {
  double d = lua_tonumber(mState, -1);
  lua_pop(mState, 1);
  return d;
}

str TScript::PopString() {
  const char* s = lua_tostring(mState, -1);
  str out = s ? str(s, static_cast<int>(lua_strlen(mState, -1))) : str();
  lua_pop(mState, 1);
  return out;
}

bool TScript::PopBool() {
  lua_State* L = mState;
  bool result = false;
  int t = lua_type(L, -1);
  switch (t) {
    case LUA_TNIL:
    case LUA_TNONE: result = false; break;
    case LUA_TBOOLEAN: result = lua_toboolean(L, -1) != 0; break;
    case LUA_TNUMBER: result = !(lua_tonumber(L, -1) == 0); break;
    case LUA_TSTRING:
      LogMessage("PopBool used on lua string %s", lua_tostring(L, -1));
      AssertFailed("false && \"PopBool used on a string! Check your log for what string.\"", "include/script", 405);
      break;
    default:
      LogMessage("PopBool used on a type that isn't a number, a boolean, or nil. (type: %d)", t);
      AssertFailed("false && \"PopBool used on an invalid type.\"", "include/script", 410);
      break;
  }
  if (t != LUA_TNONE) lua_pop(L, 1);
  return result;
}

TColor TScript::PopColor() {
  TColor c;
  if (lua_istable(mState, -1)) ReadColor(mState, lua_gettop(mState), c);
  lua_pop(mState, 1);
  return c;
}

TFontSpec TScript::PopTextFont() {
  lua_State* L = mState;
  TFontSpec f;
  if (lua_istable(L, -1)) {
    int t = lua_gettop(L);
    lua_rawgeti(L, t, 1);
    const char* face = lua_tostring(L, -1);
    if (face) f.mFace = str(face);
    lua_pop(L, 1);
    lua_rawgeti(L, t, 2);
    double size = lua_tonumber(L, -1);
    f.mSize = (size == size && size < 2147483647.0 && size > -2147483648.0) ? static_cast<int>(size) : 0;
    lua_pop(L, 1);
    lua_rawgeti(L, t, 3);
    if (lua_istable(L, -1)) ReadColor(L, lua_gettop(L), f.mColor);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return f;
}

bool TScript::PushArrayItem(int i) {
  if (!lua_istable(mState, -1)) return false;
  lua_rawgeti(mState, -1, i);
  if (lua_isnil(mState, -1)) {
    lua_pop(mState, 1);
    return false;
  }
  return true;
}

bool TScript::PushStyleValue(const char* key, bool firstLevel) {
  lua_State* L = mState;
  int top = lua_gettop(L);
  if (lua_istable(L, -1))
    lua_pushvalue(L, -1);
  else
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  // The table to search is at top + 1; the first hop goes to the default
  // style, later ones to "parent". The walk is bounded against cycles.
  for (int depth = 0;; depth++) {
    lua_pushstring(L, key);
    lua_gettable(L, top + 1);
    if (!lua_isnil(L, -1)) {
      lua_remove(L, top + 1);
      return true;
    }
    lua_pop(L, 1);
    if (depth >= kMaxStyleDepth) {
      LogMessage("Style chain for %s is longer than %d tables; a parent cycle?", key, kMaxStyleDepth);
      break;
    }
    if (firstLevel && depth == 0) {
      lua_getglobal(L, "gCurrentDefaultStyle");
    } else {
      lua_pushstring(L, "parent");
      lua_gettable(L, top + 1);
    }
    lua_remove(L, top + 1);
    if (!lua_istable(L, -1)) break;
  }
  lua_settop(L, top);
  return false;
}

str TScript::GetString(const char* key, const str& def) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key)) return def;
  return PopString();
}

double TScript::GetNumber(const char* key, double def) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key)) return def;
  return PopNumber();
}

bool TScript::GetBool(const char* key, bool def) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key)) return def;
  return PopBool();
}

TColor TScript::GetColor(const char* key, const TColor& def) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key)) return def;
  return PopColor();
}

TLuaTable* TScript::GetTable(const char* key) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key)) return nullptr;
  return new TLuaTable(mState);
}

str TScript::GetGlobalString(const char* name) {
  LuaStackGuard guard(mState);
  lua_pushstring(mState, name);
  lua_gettable(mState, LUA_GLOBALSINDEX);
  return PopString();
}

double TScript::GetGlobalNumber(const char* name) {
  LuaStackGuard guard(mState);
  lua_pushstring(mState, name);
  lua_gettable(mState, LUA_GLOBALSINDEX);
  return PopNumber();
}

TLuaTable* TScript::GetGlobalTable(const char* name) {
  LuaStackGuard guard(mState);
  lua_pushstring(mState, name);
  lua_gettable(mState, LUA_GLOBALSINDEX);
  if (!lua_istable(mState, -1)) return nullptr;
  return new TLuaTable(mState);
}

void TScript::SetGlobalString(const char* name, const str& value) {
  LuaStackGuard guard(mState);
  lua_pushstring(mState, name);
  lua_pushlstring(mState, value.c_str(), static_cast<size_t>(value.length()));
  lua_settable(mState, LUA_GLOBALSINDEX);
}

void TScript::SetGlobalNumber(const char* name, double value) {
  LuaStackGuard guard(mState);
  lua_pushstring(mState, name);
  lua_pushnumber(mState, value);
  lua_settable(mState, LUA_GLOBALSINDEX);
}
