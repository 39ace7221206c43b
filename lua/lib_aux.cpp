// The auxiliary library: argument checks, errors with positions, named
// metatables, references, list sizes, the string buffer and chunk loading.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "lauxlib.h"
#include "lib_shared.h"
#include "libhooks.h"

namespace {

// Turns a relative stack index into one that stays valid while we push.
int AbsIndex(lua_State* L, int i) {
  return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1;
}

}  // namespace

// ---------------------------------------------------------------- errors

int luaL_argerror(lua_State* L, int narg, const char* extramsg) {
  lua_Debug info;
  if (lua_getstack(L, 0, &info) == 0) return luaL_error(L, "bad argument #%d (%s)", narg, extramsg);
  lua_getinfo(L, "n", &info);
  const char* fname = info.name != nullptr ? info.name : "?";
  bool isMethod = info.namewhat != nullptr && strcmp(info.namewhat, "method") == 0;
  if (isMethod) {
    // The receiver of a method call is argument 0 to the script writer.
    if (--narg == 0) return luaL_error(L, "calling `%s' on bad self (%s)", fname, extramsg);
  }
  return luaL_error(L, "bad argument #%d to `%s' (%s)", narg, fname, extramsg);
}

int luaL_typerror(lua_State* L, int narg, const char* tname) {
  const char* got = lua_typename(L, lua_type(L, narg));
  return luaL_argerror(L, narg, lua_pushfstring(L, "%s expected, got %s", tname, got));
}

void luaL_where(lua_State* L, int level) {
  lua_Debug info;
  if (lua_getstack(L, level, &info) != 0) {
    lua_getinfo(L, "Sl", &info);
    if (info.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", info.short_src, info.currentline);
      return;
    }
  }
  lua_pushlstring(L, "", 0);
}

int luaL_error(lua_State* L, const char* fmt, ...) {
  luaL_where(L, 1);
  va_list args;
  va_start(args, fmt);
  lua_pushvfstring(L, fmt, args);
  va_end(args);
  lua_concat(L, 2);
  return lua_error(L);
}

// ------------------------------------------------------- argument checks

const char* luaL_checklstring(lua_State* L, int narg, size_t* len) {
  const char* s = lua_tostring(L, narg);
  if (s == nullptr) luaL_typerror(L, narg, lua_typename(L, LUA_TSTRING));
  if (len != nullptr) *len = lua_strlen(L, narg);
  return s;
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len) {
  if (lua_type(L, narg) > LUA_TNIL) return luaL_checklstring(L, narg, len);
  if (len != nullptr) *len = def != nullptr ? strlen(def) : 0;
  return def;
}

const lua_WChar* luaL_checklwstring(lua_State* L, int narg, size_t* len) {
  const lua_WChar* w = lua_towstring(L, narg);
  if (w == nullptr) luaL_typerror(L, narg, lua_typename(L, LUA_TWSTRING));
  if (len != nullptr) *len = lua_strlen(L, narg);
  return w;
}

lua_Number luaL_checknumber(lua_State* L, int narg) {
  lua_Number n = lua_tonumber(L, narg);
  if (n == 0 && !lua_isnumber(L, narg)) luaL_typerror(L, narg, lua_typename(L, LUA_TNUMBER));
  return n;
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def) {
  return lua_type(L, narg) > LUA_TNIL ? luaL_checknumber(L, narg) : def;
}

void luaL_checkstack(lua_State* L, int space, const char* msg) {
  if (lua_checkstack(L, space) == 0) luaL_error(L, "stack overflow (%s)", msg);
}

void luaL_checktype(lua_State* L, int narg, int t) {
  if (lua_type(L, narg) != t) luaL_typerror(L, narg, lua_typename(L, t));
}

void luaL_checkany(lua_State* L, int narg) {
  if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

int luaL_findstring(const char* name, const char* const list[]) {
  for (int i = 0; list[i] != nullptr; i++)
    if (strcmp(list[i], name) == 0) return i;
  return -1;
}

// ------------------------------------------- registration and metatables

void luaL_openlib(lua_State* L, const char* libname, const luaL_reg* fns, int nup) {
  if (libname != nullptr) {
    // Reuse the table when the library was opened before.
    lua_pushstring(L, libname);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, libname);
      lua_pushvalue(L, -2);
      lua_settable(L, LUA_GLOBALSINDEX);
    }
    lua_insert(L, -(nup + 1));
  }
  // The target table sits just below the nup shared upvalues.
  int target = lua_gettop(L) - nup;
  for (; fns->name != nullptr; fns++) {
    lua_pushstring(L, fns->name);
    for (int i = 1; i <= nup; i++) lua_pushvalue(L, target + i);
    lua_pushcclosure(L, fns->func, nup);
    lua_settable(L, target);
  }
  lua_pop(L, nup);
}

int luaL_getmetafield(lua_State* L, int obj, const char* field) {
  if (lua_getmetatable(L, obj) == 0) return 0;
  lua_pushstring(L, field);
  lua_rawget(L, -2);
  if (lua_type(L, -1) == LUA_TNIL) {
    lua_pop(L, 2);
    return 0;
  }
  lua_remove(L, -2);
  return 1;
}

int luaL_callmeta(lua_State* L, int obj, const char* field) {
  obj = AbsIndex(L, obj);
  if (luaL_getmetafield(L, obj, field) == 0) return 0;
  lua_pushvalue(L, obj);
  lua_call(L, 1, 1);
  return 1;
}

int luaL_newmetatable(lua_State* L, const char* tname) {
  luaL_getmetatable(L, tname);
  if (lua_type(L, -1) != LUA_TNIL) return 0;  // already made: left on the stack
  lua_pop(L, 1);
  lua_newtable(L);
  // Registered both ways: by name, and the table back to its name.
  lua_pushstring(L, tname);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, -1);
  lua_pushstring(L, tname);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 1;
}

void luaL_getmetatable(lua_State* L, const char* tname) {
  lua_pushstring(L, tname);
  lua_rawget(L, LUA_REGISTRYINDEX);
}

void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
  ud = AbsIndex(L, ud);
  if (lua_getmetatable(L, ud) == 0) return nullptr;
  luaL_getmetatable(L, tname);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same ? lua_touserdata(L, ud) : nullptr;
}

namespace skvlib {
void PushWeakKeyedTable(lua_State* L) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushlstring(L, "__mode", 6);
  lua_pushlstring(L, "k", 1);
  lua_rawset(L, -3);
  lua_setmetatable(L, -2);
}
}  // namespace skvlib

// ------------------------------------------------- references and sizes
//
// A reference table keeps, in slot 1, the head of its chain of released
// slots (0 when empty); each released slot holds the number of the next one.
// Slot 2 of the registry holds the explicit list sizes, so fresh
// references start at 3 in every table.

namespace {
constexpr int kFreeHeadSlot = 1;
constexpr int kSizesSlot = 2;
constexpr int kFirstRef = 3;

int RawInt(lua_State* L, int t, int slot) {
  lua_rawgeti(L, t, slot);
  int v = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int>(lua_tonumber(L, -1)) : 0;
  lua_pop(L, 1);
  return v;
}

void RawSetInt(lua_State* L, int t, int slot, int v) {
  lua_pushnumber(L, v);
  lua_rawseti(L, t, slot);
}

// Pushes the weak-keyed table of explicit sizes, creating it on first use
// when asked to.
bool PushSizes(lua_State* L, bool create) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSizesSlot);
  if (lua_type(L, -1) == LUA_TTABLE) return true;
  lua_pop(L, 1);
  if (!create) return false;
  skvlib::PushWeakKeyedTable(L);
  lua_pushvalue(L, -1);
  lua_rawseti(L, LUA_REGISTRYINDEX, kSizesSlot);
  return true;
}

// The number stored in the table's "n" field, or -1.
int NField(lua_State* L, int t, int nKey = 0) {
  lua_Number n;
  if (nKey != 0) return lua_rawgetnumber(L, t, nKey, &n) ? static_cast<int>(n) : -1;
  lua_pushlstring(L, "n", 1);
  int found = lua_rawgetnumber(L, t, -1, &n);
  lua_pop(L, 1);
  return found ? static_cast<int>(n) : -1;
}

// The table of sizes is read in place, through its registry entry.
constexpr int kSizesEntry = skvlib::kSizesIndex;
static_assert(kSizesEntry == lua_registryref(kSizesSlot));
bool HaveSizes(lua_State* L) { return lua_type(L, kSizesEntry) == LUA_TTABLE; }
}  // namespace

int luaL_ref(lua_State* L, int t) {
  t = AbsIndex(L, t);
  if (lua_type(L, -1) == LUA_TNIL) {
    lua_pop(L, 1);
    return LUA_REFNIL;
  }
  int ref = RawInt(L, t, kFreeHeadSlot);
  if (ref >= kFirstRef) {
    RawSetInt(L, t, kFreeHeadSlot, RawInt(L, t, ref));  // unlink it
  } else {
    ref = luaL_getn(L, t) + 1;
    if (ref < kFirstRef) ref = kFirstRef;
    luaL_setn(L, t, ref);
  }
  lua_rawseti(L, t, ref);
  return ref;
}

void luaL_unref(lua_State* L, int t, int ref) {
  if (ref < kFirstRef) return;
  t = AbsIndex(L, t);
  RawSetInt(L, t, ref, RawInt(L, t, kFreeHeadSlot));
  RawSetInt(L, t, kFreeHeadSlot, ref);
}

int skvlib::DeclaredSize(lua_State* L, int t, SizeHome* home, int nKey) {
  t = AbsIndex(L, t);
  if (nKey != 0) {
    // The table library's path: both places read in one step.
    int n = -1;
    int found = lua_rawlistsize(L, t, nKey, kSizesEntry, &n);
    if (home != nullptr) *home = found == 1 ? SizeHome::kField : found == 2 ? SizeHome::kSizes : SizeHome::kNone;
    return found == 0 ? -1 : n;
  }
  SizeHome where = SizeHome::kField;
  int n = NField(L, t, nKey);
  if (n < 0) {
    where = SizeHome::kNone;
    lua_Number size;
    if (HaveSizes(L) && lua_rawgetnumber(L, kSizesEntry, t, &size)) {
      n = static_cast<int>(size);
      where = SizeHome::kSizes;
    }
  }
  if (home != nullptr) *home = where;
  return where == SizeHome::kNone ? -1 : n;  // a negative size counts as none too
}

int skvlib::ListSize(lua_State* L, int t, SizeHome* home, int nKey) {
  int n = DeclaredSize(L, t, home, nKey);
  // No declared size: count up to the first hole.
  return n >= 0 ? n : lua_rawcount(L, t);
}

void skvlib::StoreListSize(lua_State* L, int t, int n, SizeHome home, int nKey) {
  t = AbsIndex(L, t);
  if (nKey != 0 && home != SizeHome::kNone) {
    // The table library's path: where the size was found, in one step.
    lua_rawsetlistsize(L, t, nKey, kSizesEntry, home == SizeHome::kField ? 1 : 2, n);
    return;
  }
  if (home == SizeHome::kField) {
    if (nKey != 0) {
      lua_rawsetnumber(L, t, nKey, n);
      return;
    }
    lua_pushlstring(L, "n", 1);
    lua_rawsetnumber(L, t, -1, n);
    lua_pop(L, 1);
    return;
  }
  if (home != SizeHome::kSizes && !HaveSizes(L)) {
    PushSizes(L, true);
    lua_pop(L, 1);
  }
  lua_rawsetnumber(L, kSizesEntry, t, n);
}

int luaL_getn(lua_State* L, int t) {
  skvlib::SizeHome home;
  return skvlib::ListSize(L, t, &home, 0);
}

void luaL_setn(lua_State* L, int t, int n) {
  t = AbsIndex(L, t);
  // kNone: the table of sizes may still have to be made.
  skvlib::StoreListSize(L, t, n, NField(L, t) >= 0 ? skvlib::SizeHome::kField : skvlib::SizeHome::kNone, 0);
}

// ------------------------------------------------------------ the buffer

namespace {
// Pieces are joined eight at a time, once the top eight are of one size
// class (a class is a factor of eight in length): every byte is copied
// about log8 of the result's length times, and at most seven pieces of each
// class wait on the stack.
constexpr int kJoinCount = 8;
constexpr int kMaxPieces = 24;  // beyond this, join regardless of size

size_t AreaUsed(const luaL_Buffer* B) { return static_cast<size_t>(B->cursor - B->area); }

int SizeClass(size_t len) {
  int c = 0;
  for (len /= LUAL_BUFFERSIZE; len >= kJoinCount; len /= kJoinCount) c++;
  return c;
}

void Settle(luaL_Buffer* B) {
  lua_State* L = B->L;
  while (B->pieces >= kJoinCount) {
    bool sameClass = SizeClass(lua_strlen(L, -kJoinCount)) <= SizeClass(lua_strlen(L, -1));
    if (!sameClass && B->pieces <= kMaxPieces) break;
    lua_concat(L, kJoinCount);
    B->pieces -= kJoinCount - 1;
  }
}

// Turns the area into a piece on the stack; false when it was empty.
bool Flush(luaL_Buffer* B) {
  size_t used = AreaUsed(B);
  if (used == 0) return false;
  if (B->wide)
    lua_pushlwstring(B->L, reinterpret_cast<const lua_WChar*>(B->area), used / sizeof(lua_WChar));
  else
    lua_pushlstring(B->L, B->area, used);
  B->cursor = B->area;
  B->pieces++;
  return true;
}

void Init(lua_State* L, luaL_Buffer* B, int wide) {
  B->L = L;
  B->cursor = B->area;
  B->pieces = 0;
  B->wide = wide;
}
}  // namespace

void luaL_buffinit(lua_State* L, luaL_Buffer* B) { Init(L, B, 0); }
void luaL_wbuffinit(lua_State* L, luaL_Buffer* B) { Init(L, B, 1); }

char* luaL_prepbuffer(luaL_Buffer* B) {
  if (Flush(B)) Settle(B);
  return B->area;
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t len) {
  while (len > 0) {
    size_t room = static_cast<size_t>(B->area + LUAL_BUFFERSIZE - B->cursor);
    if (room == 0) {
      luaL_prepbuffer(B);
      room = LUAL_BUFFERSIZE;
    }
    size_t n = len < room ? len : room;
    memcpy(B->cursor, s, n);
    B->cursor += n;
    s += n;
    len -= n;
  }
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, strlen(s)); }

void luaL_addlwstring(luaL_Buffer* B, const lua_WChar* w, size_t count) {
  while (count > 0) {
    size_t room = static_cast<size_t>(B->area + LUAL_BUFFERSIZE - B->cursor) / sizeof(lua_WChar);
    if (room == 0) {
      luaL_prepbuffer(B);
      room = LUAL_BUFFERSIZE / sizeof(lua_WChar);
    }
    size_t n = count < room ? count : room;
    memcpy(B->cursor, w, n * sizeof(lua_WChar));
    B->cursor += n * sizeof(lua_WChar);
    w += n;
    count -= n;
  }
}

void luaL_addvalue(luaL_Buffer* B) {
  lua_State* L = B->L;
  int kind = lua_type(L, -1);
  bool sameKind = B->wide ? kind == LUA_TWSTRING : kind != LUA_TWSTRING;
  if (sameKind) {
    size_t len = lua_strlen(L, -1);  // converts a number in place
    size_t bytes = B->wide ? len * sizeof(lua_WChar) : len;
    if (bytes <= LUAL_BUFFERSIZE - AreaUsed(B)) {
      const void* src = B->wide ? static_cast<const void*>(lua_towstring(L, -1))
                                : static_cast<const void*>(lua_tostring(L, -1));
      memcpy(B->cursor, src, bytes);
      B->cursor += bytes;
      lua_pop(L, 1);
      return;
    }
  }
  // The value becomes a piece of its own, after what the area holds.
  if (Flush(B)) lua_insert(L, -2);
  B->pieces++;
  Settle(B);
}

void luaL_pushresult(luaL_Buffer* B) {
  Flush(B);
  if (B->pieces == 0) {
    static const lua_WChar kNoUnits[1] = {0};
    if (B->wide)
      lua_pushlwstring(B->L, kNoUnits, 0);
    else
      lua_pushlstring(B->L, "", 0);
    return;
  }
  lua_concat(B->L, B->pieces);
  B->pieces = 1;
}

// ------------------------------------------------------------ loading

namespace {
struct FileSource {
  FILE* file;
  size_t total;  // bytes read so far
  bool tooLong;  // stopped at LUA_FILE_LIMIT
  char block[LUAL_BUFFERSIZE];
};

const char* ReadFileBlock(lua_State*, void* data, size_t* size) {
  FileSource* src = static_cast<FileSource*>(data);
  if (src->tooLong || feof(src->file)) return nullptr;
  *size = fread(src->block, 1, sizeof src->block, src->file);
  src->total += *size;
  if (src->total > static_cast<size_t>(LUA_FILE_LIMIT)) {
    src->tooLong = true;
    return nullptr;
  }
  return *size > 0 ? src->block : nullptr;
}

struct MemorySource {
  const char* bytes;
  size_t size;
};

const char* ReadMemory(lua_State*, void* data, size_t* size) {
  MemorySource* src = static_cast<MemorySource*>(data);
  if (src->size == 0) return nullptr;
  *size = src->size;
  src->size = 0;
  return src->bytes;
}

// Replaces the chunk name at nameIndex with the open/read error message.
int FileError(lua_State* L, int nameIndex, const char* filename, const char* why) {
  lua_pushfstring(L, "cannot read %s: %s", filename, why);
  lua_remove(L, nameIndex);
  return LUA_ERRFILE;
}

// The library's own opener. The file is opened without waiting (a FIFO
// would otherwise block until a writer comes) and checked on the open
// descriptor, so what is checked is what is read.
char gOwnWhy[96];

lua_FileOpen OwnOpen(const char* filename, FILE** file, const char** why) {
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = strerror(errno);
    return LUA_FILE_MISSING;
  }
  struct stat st;
  lua_FileOpen result = LUA_FILE_REFUSED;
  if (fstat(fd, &st) != 0) {
    *why = strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    *why = "is a folder";
    result = LUA_FILE_MISSING;
  } else if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else if (st.st_size > LUA_FILE_LIMIT) {
    snprintf(gOwnWhy, sizeof gOwnWhy, "%lld bytes, over the limit of %d", static_cast<long long>(st.st_size),
             LUA_FILE_LIMIT);
    *why = gOwnWhy;
  } else {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *file = fdopen(fd, "rb");
    if (*file != nullptr) return LUA_FILE_OPENED;
    *why = strerror(errno);
  }
  close(fd);
  return result;
}

lua_FileOpener gOpener = OwnOpen;
}  // namespace

void luaL_setfileopener(lua_FileOpener opener) { gOpener = opener != nullptr ? opener : OwnOpen; }

int skvlib::LoadNamedFile(lua_State* L, const char* filename, bool* refused) {
  *refused = false;
  FileSource src;
  src.total = 0;
  src.tooLong = false;
  int nameIndex = lua_gettop(L) + 1;
  if (filename == nullptr) {
    lua_pushlstring(L, "=stdin", 6);
    src.file = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    src.file = nullptr;
    const char* why = nullptr;
    lua_FileOpen opened = gOpener(filename, &src.file, &why);
    if (opened != LUA_FILE_OPENED || src.file == nullptr) {
      *refused = opened == LUA_FILE_REFUSED;
      if (why == nullptr) why = *refused ? "refused" : "no such file";
      return FileError(L, nameIndex, filename, why);
    }
  }
  int status = lua_load(L, ReadFileBlock, &src, lua_tostring(L, -1));
  bool failed = ferror(src.file) != 0;
  const char* why = failed ? strerror(errno) : nullptr;
  if (src.file != stdin) fclose(src.file);
  const char* shown = filename != nullptr ? filename : "stdin";
  if (src.tooLong) {
    *refused = true;
    lua_settop(L, nameIndex);
    char limit[64];
    snprintf(limit, sizeof limit, "longer than %d bytes", LUA_FILE_LIMIT);
    return FileError(L, nameIndex, shown, limit);
  }
  if (failed) {
    lua_settop(L, nameIndex);
    return FileError(L, nameIndex, shown, why);
  }
  lua_remove(L, nameIndex);
  return status;
}

int luaL_loadfile(lua_State* L, const char* filename) {
  bool refused;
  return skvlib::LoadNamedFile(L, filename, &refused);
}

int luaL_loadbuffer(lua_State* L, const char* buff, size_t size, const char* name) {
  MemorySource src{buff, size};
  return lua_load(L, ReadMemory, &src, name);
}

namespace {
// Runs the loaded chunk (or not, after a load error) and reports a failure
// through _ALERT, or on the error output when there is none.
int RunLoaded(lua_State* L, int status) {
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status != 0) {
    lua_pushlstring(L, "_ALERT", 6);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) == LUA_TFUNCTION) {
      lua_insert(L, -2);
      lua_call(L, 1, 0);
    } else {
      const char* msg = lua_tostring(L, -2);
      fprintf(stderr, "%s\n", msg != nullptr ? msg : "(error object is not a string)");
      lua_pop(L, 2);
    }
  }
  return status;
}
}  // namespace

int lua_dofile(lua_State* L, const char* filename) { return RunLoaded(L, luaL_loadfile(L, filename)); }

int lua_dobuffer(lua_State* L, const char* buff, size_t size, const char* name) {
  return RunLoaded(L, luaL_loadbuffer(L, buff, size, name));
}

int lua_dostring(lua_State* L, const char* str) { return lua_dobuffer(L, str, strlen(str), str); }
