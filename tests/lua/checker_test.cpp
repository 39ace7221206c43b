// The code checker accepts what the compiler emits and refuses broken code.
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "opcodes.h"
#include "debug.h"
#include "state.h"
#include "lua_fixture.h"

namespace {

// Tests this prototype first, then recurses into its nested functions, and stops at the first
// refusal.
bool CheckAll(const Proto* p) {
  if (!luaG_checkcode(p)) return false;
  for (int i = 0; i < p->childCount; i++)
    if (!CheckAll(p->children[i])) return false;
  return true;
}

// Needs a Lua closure on top of the stack, as a successful load leaves it. The closure keeps the
// prototype alive, so use the result before popping.
Proto* TopProto(lua_State* L) { return closureOf(L->top - 1)->proto; }

}  // namespace

TEST_F(LuaTest, CheckerAcceptsCompiledScripts) {
  std::string dir = SKV_SCRIPT_DIR;
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int checked = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The length test comes first because size() - 4 would wrap for names such as "..". A bare
    // ".lua" is skipped too.
    if (name.size() < 5 || name.substr(name.size() - 4) != ".lua") continue;
    std::string path = dir + "/" + name;
    ASSERT_EQ(luaL_loadfile(L, path.c_str()), 0) << path;
    EXPECT_TRUE(CheckAll(TopProto(L))) << path;
    lua_pop(L, 1);
    checked++;
  }
  closedir(d);
  // Without a minimum, a folder with no scripts would pass with nothing checked.
  EXPECT_GT(checked, 5);
}

TEST_F(LuaTest, CheckerRefusesBrokenCode) {
  // The comparison supplies the OP_LT and OP_JMP that two of the mutations search for; without
  // them those mutations would change nothing.
  const char* src = "local a, b = 1, 2 if a < b then a = b end return a + b";
  struct Mutation {
    const char* what;
    void (*apply)(Proto*);
  };
  const Mutation mutations[] = {
      {"register past the stack", [](Proto* p) { InsSetA(p->instructions[0], p->frameSize); }},
      {"no final return", [](Proto* p) { p->instructions[p->instructionCount - 1] = MakeInsABC(OP_MOVE, 0, 0, 0); }},
      {"jump out of the code",
       [](Proto* p) {
         for (int i = 0; i < p->instructionCount; i++)
           if (InsOp(p->instructions[i]) == OP_JMP) InsSetJump(p->instructions[i], 5000);
       }},
      {"constant out of range", [](Proto* p) { InsSetBx(p->instructions[0], p->constantCount + 3); }},
      {"stack too large", [](Proto* p) { p->frameSize = 251; }},
      {"test without a jump",
       [](Proto* p) {
         for (int i = 0; i + 1 < p->instructionCount; i++)
           if (InsOp(p->instructions[i]) == OP_LT) p->instructions[i + 1] = MakeInsABC(OP_MOVE, 0, 0, 0);
       }},
  };
  for (const Mutation& m : mutations) {
    // Mutations edit the prototype in place, so each one gets a freshly compiled copy.
    ASSERT_EQ(luaL_loadbuffer(L, src, strlen(src), "=m"), 0);
    Proto* p = TopProto(L);
    // Passing before the change ties the later refusal to the mutation alone.
    EXPECT_TRUE(luaG_checkcode(p)) << m.what;
    m.apply(p);
    EXPECT_FALSE(luaG_checkcode(p)) << m.what;
    lua_pop(L, 1);
  }
}
