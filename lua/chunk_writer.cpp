// Writing a function prototype as a binary chunk, fields in file order,
// all in this machine's byte order.
#include "chunk.h"

namespace {

struct DumpState {
  lua_State* L;
  lua_Chunkwriter writer;
  void* data;
  int status;  // 0 once the writer refused a block
};

// Refusal is sticky: once the writer returns 0, later calls send nothing, although the walk over
// the prototype goes on. A zero size never reaches the writer, so empty arrays need no check by
// the caller.
void dumpblock(DumpState* D, const void* b, size_t size) {
  if (D->status && size > 0 && D->writer(D->L, b, size, D->data) == 0) D->status = 0;
}

void dumpbyte(DumpState* D, int x) {
  char c = static_cast<char>(x);
  dumpblock(D, &c, 1);
}

void dumpint(DumpState* D, int x) { dumpblock(D, &x, sizeof x); }

void dumpsize(DumpState* D, uint32_t x) { dumpblock(D, &x, sizeof x); }

void dumpnumber(DumpState* D, lua_Number x) { dumpblock(D, &x, sizeof x); }

// The length written counts the terminator, which leaves 0 free to mean no string: null writes 0,
// an empty string writes 1 and its terminator, "abc" writes 4 and then four bytes.
void dumpstring(DumpState* D, const StringObj* s) {
  if (s == nullptr) {
    dumpsize(D, 0);
    return;
  }
  dumpsize(D, static_cast<uint32_t>(s->length + 1));
  dumpblock(D, const_cast<StringObj*>(s)->bytes(), s->length + 1);
}

// Counts units, not bytes, terminator included, and unlike dumpstring takes no null.
void dumpwstring(DumpState* D, const StringObj* s) {
  dumpint(D, static_cast<int>(s->length + 1));
  dumpblock(D, const_cast<StringObj*>(s)->units(), (s->length + 1) * sizeof(lua_WChar));
}

void dumpfunction(DumpState* D, const Proto* f, const StringObj* p);

void dumpconstants(DumpState* D, const Proto* f) {
  dumpint(D, f->constantCount);
  for (int i = 0; i < f->constantCount; i++) {
    const Value* o = &f->constants[i];
    // The tag goes first because it decides what follows; nil is complete with the tag alone.
    dumpbyte(D, tagOf(o));
    switch (tagOf(o)) {
      case LUA_TNUMBER: dumpnumber(D, numberOf(o)); break;
      case LUA_TSTRING: dumpstring(D, stringOf(o)); break;
      case LUA_TWSTRING: dumpwstring(D, stringOf(o)); break;
      default: break;  // nil
    }
  }
  dumpint(D, f->childCount);
  for (int i = 0; i < f->childCount; i++) dumpfunction(D, f->children[i], f->source);
}

void dumpfunction(DumpState* D, const Proto* f, const StringObj* p) {
  // A function sharing its parent's source object writes length 0 instead of the text, so nested
  // functions of one chunk store it once. The main function is compared with null and writes its
  // source in full.
  dumpstring(D, (f->source == p) ? nullptr : f->source);
  dumpint(D, f->firstLine);
  dumpbyte(D, f->upvalueCount);
  dumpbyte(D, f->paramCount);
  dumpbyte(D, f->isVararg);
  dumpbyte(D, f->frameSize);
  dumpint(D, f->lineCount);
  dumpblock(D, f->lines, sizeof(int) * static_cast<size_t>(f->lineCount));
  dumpint(D, f->localVarCount);
  for (int i = 0; i < f->localVarCount; i++) {
    dumpstring(D, f->localVars[i].localName);
    dumpint(D, f->localVars[i].firstPc);
    dumpint(D, f->localVars[i].endPc);
  }
  dumpint(D, f->upvalueNameCount);
  for (int i = 0; i < f->upvalueNameCount; i++) dumpstring(D, f->upvalueNames[i]);
  dumpconstants(D, f);
  dumpint(D, f->instructionCount);
  dumpblock(D, f->instructions, sizeof(Instruction) * static_cast<size_t>(f->instructionCount));
}

void dumpheader(DumpState* D) {
  dumpblock(D, "\033Lua", 4);
  dumpbyte(D, LUAC_VERSION);
  dumpbyte(D, luaU_endianness());
  dumpbyte(D, sizeof(int));
  dumpbyte(D, sizeof(uint32_t));
  dumpbyte(D, sizeof(Instruction));
  dumpbyte(D, kInsOpBits);
  dumpbyte(D, kInsABits);
  dumpbyte(D, kInsBBits);
  dumpbyte(D, kInsCBits);
  dumpbyte(D, sizeof(lua_Number));
  dumpnumber(D, TEST_NUMBER);
}

}  // namespace

// Reads the byte at the lowest address of x: 1 on a little-endian machine, 0 on a big-endian one.
int luaU_endianness(void) {
  int x = 1;
  return *reinterpret_cast<char*>(&x);
}

void luaU_dump(lua_State* L, const Proto* Main, lua_Chunkwriter w, void* data) {
  DumpState D{L, w, data, 1};
  dumpheader(&D);
  dumpfunction(&D, Main, nullptr);
}

int lua_dump(lua_State* L, lua_Chunkwriter writer, void* data) {
  if (lua_gettop(L) < 1) return 0;
  const Value* o = L->top - 1;
  // Only the prototype is written, so a closure with upvalues would lose them; host functions are
  // turned away before proto is read.
  if (!isFunction(o) || closureOf(o)->isHost || closureOf(o)->upvalueCount != 0) return 0;
  luaU_dump(L, closureOf(o)->proto, writer, data);
  return 1;
}
