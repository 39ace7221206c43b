// TScript: the coroutine task, error reporting, the closure path and the
// globals every state gets.
#include <cstring>

#include "lua/lauxlib.h"
#include "support/script_fixture.h"
#include "engine/script/scriptbind.h"

using scripttest::ScriptFixture;

namespace {

// Host functions for the waiting script.
bool gReady = false;
int gWaits = 0;
// Suspends the calling script when the state can yield; lua_yield has to be the return expression,
// as Lua demands. Where yielding is not possible the call returns no results and the script simply
// runs on.
int Wait(lua_State* L) {
  gWaits++;
  if (LuaCanYield(L)) return lua_yield(L, 0);
  return 0;
}
int Ready(lua_State* L) {
  lua_pushboolean(L, gReady);
  return 1;
}

class ScriptTest : public ScriptFixture {
 protected:
  // The counters are globals of the test program, so each test has to start from false and 0;
  // values left by an earlier test would shift the exact counts checked below.
  void SetUp() override {
    ScriptFixture::SetUp();
    gReady = false;
    gWaits = 0;
  }
  int Top(TScript& s) { return lua_gettop(s.GetState()); }
};

TEST_F(ScriptTest, FileReturningFunctionRunsAsTaskOnePassEach) {
  TTaskList list;
  TScript* s = new TScript();
  list.Add(s);
  // Both functions must exist before RunScript, because the function the file returns is started
  // inside that call and uses them at once.
  lua_register(s->GetState(), "Wait", Wait);
  lua_register(s->GetState(), "Ready", Ready);
  std::string path = WriteFile("waiter.lua",
                               "steps = 0\n"
                               "return function()\n"
                               "  while not Ready() do steps = steps + 1; Wait() end\n"
                               "  finished = true\n"
                               "end\n");
  EXPECT_TRUE(s->IsStopped());
  ASSERT_TRUE(s->RunScript(path.c_str()));
  // Started at once; suspended in the host function.
  EXPECT_TRUE(s->IsSuspended());
  EXPECT_FALSE(s->IsStopped());
  // The first step already ran inside RunScript: Ready gave false, steps became 1 and Wait
  // yielded.
  EXPECT_EQ(gWaits, 1);
  EXPECT_EQ(Top(*s), 0);
  // Each pass resumes the script once: Wait returns, the loop tests Ready, adds to steps and waits
  // again. Passes 1 to 3 therefore bring gWaits to 2, 3 and 4.
  for (int pass = 1; pass <= 3; pass++) {
    list.Run(kPassUpdate);
    EXPECT_EQ(gWaits, 1 + pass);
    EXPECT_TRUE(s->IsSuspended());
  }
  EXPECT_EQ(s->GetGlobalNumber("steps"), 4);
  // While it waits the state still serves ordinary engine calls.
  EXPECT_TRUE(s->DoLuaString("probe = steps * 2"));
  EXPECT_EQ(s->GetGlobalNumber("probe"), 8);
  EXPECT_TRUE(s->IsSuspended());
  gReady = true;
  // With Ready true the resumed loop ends without another Wait, so gWaits stays at 4 and the
  // function runs to its return.
  list.Run(kPassUpdate);
  EXPECT_FALSE(s->IsSuspended());
  lua_getglobal(s->GetState(), "finished");
  EXPECT_TRUE(lua_toboolean(s->GetState(), -1));
  lua_pop(s->GetState(), 1);
  // The task has stopped itself and stays in the list.
  EXPECT_TRUE(s->IsStopped());
  EXPECT_TRUE(list.Contains(s));
  list.Run(kPassUpdate);
  EXPECT_EQ(gWaits, 4);
}

TEST_F(ScriptTest, FailedResumeStopsTheTaskAndIsLogged) {
  TTaskList list;
  TScript* s = new TScript();
  list.Add(s);
  lua_register(s->GetState(), "Wait", Wait);
  // DoLuaString starts a returned function just as RunScript does. The error sits behind the Wait,
  // so it is raised in the resume made by the list pass, not in this call.
  s->DoLuaString("return function() Wait() error('late failure') end");
  ASSERT_TRUE(s->IsSuspended());
  list.Run(kPassUpdate);
  EXPECT_FALSE(s->IsSuspended());
  EXPECT_TRUE(s->IsStopped());
  EXPECT_TRUE(Logged("lua_resume ERROR: "));
  EXPECT_TRUE(Logged("late failure"));
  // Resuming a state that does not wait is refused, not run.
  EXPECT_NE(s->Resume(0), 0);
}

TEST_F(ScriptTest, RunFunctionFailureLogging) {
  TScript s;
  s.DoLuaString("function Fail() error('boom') end");
  lua_State* L = s.GetState();
  lua_getglobal(L, "Fail");
  // The arguments are the argument count, then the result count. Asking for two results adds the
  // hint about too many results to the log; the second call below asks for one and must not
  // produce it.
  int status = s.RunFunction(0, 2);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(Logged(str::Format("TScript::RunFunction failure. Too many return results? (2, FAILURE CODE %d)", status).c_str()));
  EXPECT_TRUE(Logged("Lua error: [string \"function Fail() error('boom') end\"]:1: boom"));
  EXPECT_TRUE(Logged("ASSERT(0) FAILED!! src/core/script, 38"));
  lua_settop(L, 0);
  // Starts the log afresh; otherwise the hint from the first failure would still be found and the
  // negative check below would fail.
  InitLog(str(mDir.c_str()));
  lua_getglobal(L, "Fail");
  EXPECT_NE(s.RunFunction(0, 1), 0);
  EXPECT_FALSE(Logged("Too many return results"));
  EXPECT_TRUE(Logged("Lua error: "));
}

TEST_F(ScriptTest, DoLuaStringReportsParsingAndRunningFailures) {
  TScript s;
  s.DoLuaString("function LuaErrorMessage(t) lastError = t end");
  int before = lua_gettop(s.GetState());
  EXPECT_FALSE(s.DoLuaString("x = = 1"));
  std::string err = s.GetGlobalString("lastError").c_str();
  EXPECT_NE(err.find("Lua Error: "), std::string::npos);
  // The suffix is 13 characters: a tab and the 12 of "when parsing". The text "when running" has
  // the same length.
  EXPECT_EQ(err.substr(err.size() - 13), "\twhen parsing");
  EXPECT_TRUE(Logged("DoLuaString Lua Error: "));
  EXPECT_TRUE(Logged("when parsing x = = 1"));
  EXPECT_FALSE(s.DoLuaString("error('x')"));
  err = s.GetGlobalString("lastError").c_str();
  EXPECT_EQ(err.substr(err.size() - 13), "\twhen running");
  // Each failure's value stays on the stack.
  EXPECT_EQ(lua_gettop(s.GetState()), before + 2);
}

TEST_F(ScriptTest, FailingHandlersDoNotEndTheProcess) {
  TScript s;
  // An error handler that fails itself, and a failing _ALERT.
  s.DoLuaString("function LuaErrorMessage(t) error('handler fails') end");
  // The parse error calls LuaErrorMessage, which raises an error of its own. The call must still
  // come back with false, and the handler's error goes to the log.
  EXPECT_FALSE(s.DoLuaString("x = = 1"));
  EXPECT_TRUE(Logged("handler fails"));
  s.DoLuaString("_ALERT = function(m) error('alert fails') end");
  std::string bad = WriteFile("bad.lua", "x = = 2");
  EXPECT_FALSE(s.RunScript(bad.c_str()));
  EXPECT_TRUE(Logged("alert fails"));
  // A number cannot be called, and LuaErrorMessage still raises, so both ways of reporting are
  // broken for the two calls that follow.
  s.DoLuaString("_ALERT = 7");
  EXPECT_FALSE(s.DoLuaString("error('no handler')"));
  EXPECT_FALSE(s.RunScript(bad.c_str()));
  // Still usable.
  EXPECT_TRUE(s.DoLuaString("ok = 1"));
  EXPECT_EQ(s.GetGlobalNumber("ok"), 1);
}

TEST_F(ScriptTest, RunScriptFailures) {
  TScript s;
  EXPECT_FALSE(s.RunScript(""));
  EXPECT_FALSE(s.RunScript("no/such/file.lua"));
  EXPECT_TRUE(Messages().empty());
  std::string bad = WriteFile("syntax.lua", "x = = 1");
  EXPECT_FALSE(s.RunScript(bad.c_str()));
  EXPECT_TRUE(Logged("Lua error: "));
  std::string fails = WriteFile("fails.lua", "error('at run time')");
  EXPECT_FALSE(s.RunScript(fails.c_str()));
  EXPECT_TRUE(Logged("Failed to run script " + fails + ": 1"));
  EXPECT_EQ(lua_gettop(s.GetState()), 0);
  std::string good = WriteFile("good.lua", "ran = LUA_PATH");
  EXPECT_TRUE(s.RunScript(good.c_str()));
  EXPECT_EQ(s.GetGlobalString("ran"), "assets/?;?;../?;../../?");
  // The file lookup is the platform's: a name it resolves is run from there.
  TScript::SetFileLookup([](const str& name) -> str { return name == "alias" ? str("/nonexistent/x") : str(); });
  // The lookup answers this bare name with an empty string, and only the full path in good leads
  // to the file, so the run fails.
  EXPECT_FALSE(s.RunScript("good.lua"));
}

TEST_F(ScriptTest, ClosurePathWhileSuspended) {
  TScript s;
  lua_State* L = s.GetState();
  lua_register(L, "Wait", Wait);
  s.DoLuaString("function Count(...) got = arg.n end");
  s.DoLuaString("return function() while true do Wait() end end");
  ASSERT_TRUE(s.IsSuspended());
  // Drops what the earlier calls left, so that the stack holds just Count and, above it, its
  // arguments 1 to 7.
  lua_settop(L, 0);
  lua_getglobal(L, "Count");
  for (int i = 1; i <= 7; i++) lua_pushnumber(L, i);
  EXPECT_EQ(s.RunFunction(7, 1), 0);
  // The base script runs the closure at once; it passes six arguments.
  EXPECT_EQ(s.GetGlobalNumber("got"), 6);
  EXPECT_TRUE(s.IsSuspended());
}

// A script that takes closures over while it waits.
class TQueueingScript : public TScript {
 public:
  // Called with the closure on top of the stack. lua_setglobal pops it into the global "queued",
  // and returning true tells the caller that it has been taken and must not run now.
  bool PostClosure() override {
    mTaken++;
    lua_setglobal(mState, "queued");
    return true;
  }
  int mTaken = 0;
};

TEST_F(ScriptTest, PostClosureCanTakeTheClosure) {
  TQueueingScript s;
  lua_State* L = s.GetState();
  lua_register(L, "Wait", Wait);
  s.DoLuaString("function Mark(v) mark = v end");
  s.DoLuaString("return function() while true do Wait() end end");
  lua_settop(L, 0);
  lua_getglobal(L, "Mark");
  lua_pushnumber(L, 5);
  EXPECT_EQ(s.RunFunction(1, 0), 0);
  EXPECT_EQ(s.mTaken, 1);
  EXPECT_EQ(s.GetGlobalNumber("mark"), 0);
  lua_getglobal(L, "queued");
  // The closure carries both Mark and its argument 5, which is why it is called with no arguments
  // here.
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
  EXPECT_EQ(s.GetGlobalNumber("mark"), 5);
}

TEST_F(ScriptTest, OverwrittenScriptGlobalCannotCrashTheEngine) {
  TScript s;
  lua_State* L = s.GetState();
  lua_getglobal(L, "_SCRIPT");
  EXPECT_EQ(lua_touserdata(L, -1), &s);
  lua_pop(L, 1);
  EXPECT_EQ(TScript::FromState(L), &s);
  // FromState must not depend on this global, since a script can overwrite it with any value.
  s.DoLuaString("_SCRIPT = 12345");
  s.DoLuaString("t = {}");
  TLuaTable* t = s.GetGlobalTable("t");
  ASSERT_NE(t, nullptr);
  // Hands the table object to the script's own clean-up; t must not be used after the next
  // DoLuaString.
  t->AutoRelease();
  EXPECT_EQ(TScript::FromState(L), &s);
  // The next entry deletes it.
  s.DoLuaString("x = 1");
}

TEST_F(ScriptTest, DebugOutAndDumpTable) {
  TScript s;
  s.DoLuaString("DebugOut('hello')");
  EXPECT_TRUE(Logged("Lua: hello"));
  s.DoLuaString("DumpTable({[1] = 'one', flag = true})");
  EXPECT_TRUE(Logged("1[number] - one[string]"));
  EXPECT_TRUE(Logged("flag[string] - [boolean]"));
  // A numeric key stays a number in the table.
  s.DoLuaString("t = {[2] = 'x'} DumpTable(t) k = next(t)");
  s.DoLuaString("ktype = type(k)");
  EXPECT_EQ(s.GetGlobalString("ktype"), "number");
  // Wrong argument: a script error, not an engine crash.
  EXPECT_FALSE(s.DoLuaString("DebugOut(3)"));
  EXPECT_TRUE(Logged("bad argument #1 to `DebugOut' (bad argument)"));
  // No argument at all is the empty text.
  EXPECT_TRUE(s.DoLuaString("DebugOut()"));
}

TEST_F(ScriptTest, InitOpensLibrariesButNotMath) {
  TScript s;
  EXPECT_TRUE(s.DoLuaString("assert(string.upper('a') == 'A' and table.insert and coroutine.create)"));
  EXPECT_TRUE(s.DoLuaString("mathType = type(math)"));
  EXPECT_EQ(s.GetGlobalString("mathType"), "nil");
}

TEST_F(ScriptTest, DoLuaBufferRunsABinaryChunkUnderAName) {
  TScript s;
  lua_State* L = s.GetState();
  const char* code = "result = 6 * 7 error('in the chunk')";
  // The "=" makes Lua take the rest as the chunk name unchanged, so errors read "builtin:1:" in
  // place of a quoted source text.
  luaL_loadbuffer(L, code, strlen(code), "=builtin");
  std::string chunk;
  lua_dump(L, [](lua_State*, const void* p, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
    return 1;
  }, &chunk);
  lua_settop(L, 0);
  EXPECT_FALSE(s.DoLuaBuffer(chunk.data(), static_cast<int>(chunk.size()), "builtin"));
  EXPECT_EQ(s.GetGlobalNumber("result"), 42);
  EXPECT_TRUE(Logged("Lua error: builtin:1: in the chunk"));
}

}  // namespace
