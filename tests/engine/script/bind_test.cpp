// Binders: argument checks and conversions, result kinds, named classes,
// members through another base and raw members.
#include <cstring>
#include <memory>
#include <string>

#include "support/script_fixture.h"
#include "engine/script/scriptbind.h"

using scripttest::ScriptFixture;

namespace {

// Checks how C++ members and free functions behave once they are bound as script globals. The
// fixture builds a new script state for each test, registers class metatables by name and binds
// the members of one recording target object. A test then runs a line of script and compares the
// error text, the values asserted inside the script, or what the call left in the target. Object
// arguments and results are told apart by those metatables, so they must be registered before an
// object crosses over.
struct TGadget {};
struct TMessage {};
}  // namespace
// The string is the registry name of the metatable that SetUp creates, and the two must match. The
// flag decides what a null result becomes: nil for this class, a userdata holding a null pointer
// for the one declared with true.
SKV_LUA_CLASS(TGadget, "testGadget", false)
SKV_LUA_CLASS(TMessage, "testMessage", true)

namespace {

// Takes up room at the front of TDerived, so the TTarget part there does not start at the object's
// own address.
struct TOtherBase {
  virtual ~TOtherBase() {}
  int mPad = 0;
};

// Receiver of the bound calls. A member either leaves a trace in these fields or returns a value,
// so a test can tell whether a call got through and with which arguments.
struct TTarget {
  virtual ~TTarget() {}
  // Grows in call order without separators, so a test that reads it again clears it first or
  // expects the whole run.
  std::string calls;
  double lastNum = 0;
  int lastInt = 0;
  TGadget gadget;
  // Borrowed from the binder and not freed here; it may be read only until the script is entered
  // again.
  TLuaTable* lastTable = nullptr;

  void Str(str s) { calls += "Str(" + std::string(s.c_str()) + ")"; }
  void NumF(float f) { lastNum = f; calls += "NumF"; }
  void Int(int i) { lastInt = i; calls += "Int"; }
  void Bool(bool b) { calls += b ? "T" : "F"; }
  bool NumBool(double d) { return d > 1; }
  void Three(double, double, double) { calls += "Three"; }
  double Add(double a, double b) { return a + b; }
  void Five(double a, double b, double c, double d, double e) { lastNum = a + b + c + d + e; }
  void NumText(int n, const char* t) { calls += std::to_string(n) + t; }
  void NumTable(int n, TLuaTable* t) {
    lastInt = n;
    lastTable = t;
  }
  str Join(str a, str b, str c, str d, str e, str f) { return a + b + c + d + e + f; }
  bool StrBool(str s, bool b) { return b && !s.empty(); }
  str StrStrBool(str a, str b, bool up) { return up ? b + a : a + b; }
  // Mixed('ab', '', 1, 2, 'c', 'd') adds 2 + 0 + 1 + 2 + 1 + 1 and gives 7.
  double Mixed(str a, str b, double x, double y, str c, str d) { return a.length() + b.length() + x + y + c.length() + d.length(); }
  double Count() const { return 3; }
  str Name() { return "target"; }
  TGadget* Gadget() { return &gadget; }
  TGadget* NoGadget() { return nullptr; }
  TMessage* NoMessage() { return nullptr; }
  // Compares addresses, so "mine" proves that the script handed back the very same object and not
  // a copy.
  void TakeGadget(TGadget* g) { calls += g == nullptr ? "null" : (g == &gadget ? "mine" : "other"); }
  // The height is read before anything is pushed, so it equals the argument count. The returned 2
  // tells Lua how many of the top values are results.
  int Raw(lua_State* L) {
    lua_pushnumber(L, lua_gettop(L));
    lua_pushstring(L, "raw");
    return 2;
  }
};

// A member reached through a second base: the record's offset moves the
// object pointer there.
struct TDerived : TOtherBase, TTarget {};

// A free function has no target to record in. This global outlives the fixture, so SetUp zeroes it
// for each test.
double gFreeSum = 0;
void FreeStr(str s) { gFreeSum += s.length(); }
double FreeNumber() { return 99; }

class BindTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    s.reset(new TScript());
    L = s->GetState();
    // The class metatables live in the registry under their names.
    luaL_newmetatable(L, "testGadget");
    luaL_newmetatable(L, "testMessage");
    // Belongs to no bound class; it only serves to give a userdata the wrong metatable.
    luaL_newmetatable(L, "testOther");
    // Each luaL_newmetatable call leaves its table on the stack, and the tests count on starting
    // from an empty one.
    lua_settop(L, 0);
    Bind("Str", &TTarget::Str);
    Bind("NumF", &TTarget::NumF);
    Bind("Int", &TTarget::Int);
    Bind("Bool", &TTarget::Bool);
    Bind("NumBool", &TTarget::NumBool);
    Bind("Three", &TTarget::Three);
    Bind("Add", &TTarget::Add);
    Bind("Five", &TTarget::Five);
    Bind("NumText", &TTarget::NumText);
    Bind("NumTable", &TTarget::NumTable);
    Bind("Join", &TTarget::Join);
    Bind("StrBool", &TTarget::StrBool);
    Bind("StrStrBool", &TTarget::StrStrBool);
    Bind("Mixed", &TTarget::Mixed);
    Bind("Count", &TTarget::Count);
    Bind("Name", &TTarget::Name);
    Bind("Gadget", &TTarget::Gadget);
    Bind("NoGadget", &TTarget::NoGadget);
    Bind("NoMessage", &TTarget::NoMessage);
    Bind("TakeGadget", &TTarget::TakeGadget);
    LuaSetGlobalClosure(L, "Raw", [&] { LuaBindRaw(L, &target, &TTarget::Raw); });
    LuaSetGlobalClosure(L, "FreeStr", [&] { LuaBindFunction(L, &FreeStr); });
    LuaSetGlobalClosure(L, "FreeNumber", [&] { LuaBindFunction(L, &FreeNumber); });
    gFreeSum = 0;
  }
  void TearDown() override {
    // The closures in the state hold the address of target, so the state goes while target still
    // exists, and before the base fixture is torn down.
    s.reset();
    ScriptFixture::TearDown();
  }
  template <typename M>
  void Bind(const char* name, M member) {
    // The lambda captures name and member by reference, so it must run before this call returns.
    LuaSetGlobalClosure(L, name, [&] { LuaBindMethod(L, &target, member); });
  }
  // The error of a script line, "" when it ran.
  std::string ErrorOf(const char* code) {
    // The "=" makes Lua use the rest of the chunk name as it stands, which is why the errors begin
    // with "t:1:".
    luaL_loadbuffer(L, code, strlen(code), "=t");
    std::string e;
    // The message is copied because the stack slot that holds it is dropped on the next line.
    if (lua_pcall(L, 0, 0, 0) != 0) e = lua_tostring(L, -1);
    // Empties the whole stack, including anything a test pushed before the call.
    lua_settop(L, 0);
    return e;
  }
  std::unique_ptr<TScript> s;
  lua_State* L = nullptr;
  TTarget target;
};

TEST_F(BindTest, WrongArgumentsAreScriptErrorsAndSkipTheCall) {
  // Binder checks are stricter than Lua's own coercions: '5' is no number and 5 is no string. The
  // error names the first bad argument, so Three(1, 'x', 'y') reports #2.
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"NumF('5')", "t:1: bad argument #1 to `NumF' (bad argument)"},
      {"NumF()", "t:1: bad argument #1 to `NumF' (bad argument)"},
      {"Str(nil)", "t:1: bad argument #1 to `Str' (bad argument)"},
      {"Str(5)", "t:1: bad argument #1 to `Str' (bad argument)"},
      {"Bool(1)", "t:1: bad argument #1 to `Bool' (bad argument)"},
      {"Three(1, 'x', 'y')", "t:1: bad argument #2 to `Three' (bad argument)"},
      {"NumText(1, 2)", "t:1: bad argument #2 to `NumText' (bad argument)"},
      {"NumTable(1, 'x')", "t:1: bad argument #2 to `NumTable' (bad argument)"},
      {"StrBool('a', nil)", "t:1: bad argument #2 to `StrBool' (bad argument)"},
      {"TakeGadget({})", "t:1: bad argument #1 to `TakeGadget' (bad argument)"},
      {"TakeGadget(setmetatable({}, {}))", "t:1: bad argument #1 to `TakeGadget' (bad argument)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
  // A valid first argument is not enough: Three and NumText would have left a trace here had they
  // been entered.
  EXPECT_EQ(target.calls, "");
  // A userdata of another class is refused too.
  lua_pushboxedpointer(L, &target);
  luaL_getmetatable(L, "testOther");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "other");
  EXPECT_EQ(ErrorOf("TakeGadget(other)"), "t:1: bad argument #1 to `TakeGadget' (bad argument)");
  EXPECT_EQ(target.calls, "");
}

TEST_F(BindTest, ConversionsAndResults) {
  EXPECT_EQ(ErrorOf("Str() Str('abc') Str('x', 1, 2)"), "");
  EXPECT_EQ(target.calls, "Str()Str(abc)Str(x)");
  target.calls.clear();
  // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, not -3.
  EXPECT_EQ(ErrorOf("Int(2.9)"), "");
  EXPECT_EQ(target.lastInt, 2);
  EXPECT_EQ(ErrorOf("Int(-2.9)"), "");
  EXPECT_EQ(target.lastInt, -2);
  // Out of range for int; the value is clamped to the largest int instead of wrapping.
  EXPECT_EQ(ErrorOf("Int(1e20)"), "");
  EXPECT_EQ(target.lastInt, 2147483647);
  EXPECT_EQ(ErrorOf("NumF(0.25)"), "");
  EXPECT_EQ(target.lastNum, 0.25);
  EXPECT_EQ(ErrorOf("Bool(true) Bool(false)"), "");
  EXPECT_EQ(ErrorOf("NumText(4, 'x')"), "");
  // Three Int calls, NumF, T and F from the two Bool calls, then "4" joined with "x".
  EXPECT_EQ(target.calls, "IntIntIntNumFTF4x");
  EXPECT_EQ(ErrorOf("Five(1, 2, 3, 4, 5)"), "");
  EXPECT_EQ(target.lastNum, 15);
  // Comparing with true and false inside the script shows that real booleans come back, since a
  // number would not equal them.
  EXPECT_EQ(ErrorOf("assert(Add(2, 3) == 5 and NumBool(2) == true and NumBool(0) == false)"), "");
  EXPECT_EQ(ErrorOf("assert(Join('a', 'b', 'c', 'd', 'e', 'f') == 'abcdef' and Join() == '')"), "");
  EXPECT_EQ(ErrorOf("assert(StrBool('a', true) and not StrBool('', true))"), "");
  EXPECT_EQ(ErrorOf("assert(StrStrBool('a', 'b', true) == 'ba')"), "");
  EXPECT_EQ(ErrorOf("assert(Mixed('ab', '', 1, 2, 'c', 'd') == 7)"), "");
  EXPECT_EQ(ErrorOf("assert(Count() == 3 and Name() == 'target')"), "");
  EXPECT_EQ(ErrorOf("local a, b = Raw(1, 2) assert(a == 2 and b == 'raw')"), "");
  EXPECT_EQ(ErrorOf("FreeStr('abc', 'ignored') assert(FreeNumber() == 99)"), "");
  EXPECT_EQ(gFreeSum, 3);
  // Missing arguments fail every check but str's.
  EXPECT_EQ(ErrorOf("Add(1)"), "t:1: bad argument #2 to `Add' (bad argument)");
}

TEST_F(BindTest, NamedObjects) {
  EXPECT_EQ(ErrorOf("g = Gadget() assert(type(g) == 'userdata')"), "");
  lua_getglobal(L, "g");
  EXPECT_EQ(lua_touserdata(L, -1), &target.gadget);
  lua_getmetatable(L, -1);
  luaL_getmetatable(L, "testGadget");
  // Raw equality on tables is identity, so this is the registered metatable itself.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  // The first two calls run and the third raises the error: an explicit nil becomes a null
  // pointer, while an absent argument is refused.
  EXPECT_EQ(ErrorOf("TakeGadget(g) TakeGadget(nil) TakeGadget()"), "t:1: bad argument #1 to `TakeGadget' (bad argument)");
  EXPECT_EQ(target.calls, "minenull");
  // A null object is nil; a null message is still a boxed pointer.
  EXPECT_EQ(ErrorOf("assert(NoGadget() == nil)"), "");
  EXPECT_EQ(ErrorOf("m = NoMessage() assert(type(m) == 'userdata')"), "");
  lua_getglobal(L, "m");
  EXPECT_EQ(lua_touserdata(L, -1), nullptr);
  lua_settop(L, 0);
}

TEST_F(BindTest, TableArgumentsLiveUntilTheNextEntry) {
  // Runs through TScript and not ErrorOf, which calls lua_pcall directly, because the table's
  // lifetime is tied to entries into the script.
  EXPECT_TRUE(s->DoLuaString("NumTable(3, {v = 8})"));
  lua_settop(L, 0);
  ASSERT_NE(target.lastTable, nullptr);
  EXPECT_EQ(target.lastInt, 3);
  EXPECT_EQ(target.lastTable->GetNumber("v", 0), 8);
  // The next entry into the script deletes it (no leak under the
  // sanitizer builds).
  EXPECT_TRUE(s->DoLuaString("x = 1"));
  lua_settop(L, 0);
}

TEST_F(BindTest, MemberThroughAnotherBase) {
  TDerived d;
  TTarget* base = &d;
  // Bind on the first base's address, with the offset of the second.
  ptrdiff_t offset = reinterpret_cast<char*>(base) - reinterpret_cast<char*>(static_cast<TOtherBase*>(&d));
  LuaSetGlobalClosure(L, "ViaOffset", [&] {
    // The cast only relabels the address of the first base. It becomes a valid TTarget pointer
    // once the binder has added offset, so leaving the offset out would call Str on the wrong
    // bytes.
    LuaBindMethod(L, reinterpret_cast<TTarget*>(static_cast<TOtherBase*>(&d)), &TTarget::Str, offset);
  });
  EXPECT_EQ(ErrorOf("ViaOffset('o')"), "");
  EXPECT_EQ(d.calls, "Str(o)");
}

}  // namespace
