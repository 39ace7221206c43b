// Compiles arbitrary source and runs it when it is straight-line code (no
// loops, no calls), so every run ends: exercises the interpreter's
// expressions, tables, concatenation, comparisons and error paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "lua/lauxlib.h"
#include "opcodes.h"
#include "state.h"
#include "lua/lua.h"

namespace {
bool StraightLine(const Proto* p) {
  for (int i = 0; i < p->instructionCount; i++) {
    Instruction ins = p->instructions[i];
    switch (InsOp(ins)) {
      case OP_CALL:
      case OP_TAILCALL:
      case OP_FORLOOP:
      case OP_TFORLOOP:
      case OP_TFORPREP: return false;
      case OP_JMP:
        if (InsJump(ins) < 0) return false;
        break;
      default: break;
    }
  }
  for (int i = 0; i < p->childCount; i++)
    if (!StraightLine(p->children[i])) return false;
  return true;
}

// Caps a run's memory.
struct Budget {
  size_t inuse = 0;
};
void* CappedAlloc(void* ud, void* block, size_t oldsize, size_t newsize) {
  Budget* b = static_cast<Budget*>(ud);
  if (newsize == 0) {
    if (block) b->inuse -= oldsize;
    free(block);
    return nullptr;
  }
  size_t old = block ? oldsize : 0;
  if (newsize > old && b->inuse + (newsize - old) > (64u << 20)) return nullptr;
  void* nb = realloc(block, newsize);
  if (nb) b->inuse = b->inuse - old + newsize;
  return nb;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 27) return 0;
  Budget budget;
  lua_setallocator(CappedAlloc, &budget);
  lua_State* L = lua_open();
  if (L != nullptr) {
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=fuzz") == 0 &&
        StraightLine(closureOf(L->top - 1)->proto)) {
      lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
  }
  lua_setallocator(nullptr, nullptr);
  if (budget.inuse != 0) abort();
  return 0;
}
