// The profile functions as the screens' scripts call them.
#include <gtest/gtest.h>

#include "lua/lua.h"
#include "support/profile_fixture.h"

using namespace skvtest;

// One script drives the manager through the Lua globals, then the manager's own getters confirm
// the result. Ann, Bob and Cy get indexes 0, 1 and 2; Bob is renamed while current, and deleting
// index 0 moves Robert to 0 and Cy to 1.
TEST_F(ProfileTest, ScriptsManageProfiles) {
  TProfileManager* m = Start();
  TScript& s = mWorld->script;
  ASSERT_TRUE(s.DoLuaString(
      "CreateNewUser('Ann'); CreateNewUser('Bob'); CreateNewUser('Cy')\n"
      "n = GetNumUsers()\n"
      "SetCurrentUser(1); ChangeCurrentUserName('Robert')\n"
      "used = IsNameInUse('Robert') and not IsNameInUse('robert') and not IsNameInUse('Bob')\n"
      "DeleteUser(0)\n"
      "after = GetNumUsers()\n"
      "ToggleSoundMute()\n"
      "SetCurrentGameMode(9)\n"
      "SetCurrentGameMode(99)\n"
      "full = ToggleFullScreen()\n"));
  EXPECT_EQ(s.GetGlobalNumber("n"), 3);
  EXPECT_EQ(s.GetGlobalNumber("after"), 2);
  lua_State* L = s.GetState();
  lua_getglobal(L, "used");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_getglobal(L, "full");
  // The type is checked first because lua_toboolean is true for everything except nil and false,
  // so a returned number 0 would pass as well.
  EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 2);
  EXPECT_EQ(m->GetUserName(0), str("Robert"));
  // Deleting the first profile made the last remaining one current.
  EXPECT_EQ(m->GetCurrentUser(), 1);
  EXPECT_EQ(m->GetCurrentUserName(), str("Cy"));
  // Sound was toggled while index 1 was current, so only that profile is muted. The fallback -5 is
  // neither state, so a value that was never stored would show up.
  EXPECT_EQ(m->GetPrefs()->GetInt("soundoff", -5, 1), 1);
  EXPECT_EQ(m->GetPrefs()->GetInt("soundoff", -5, 0), 0);
  // Mode 99 was asked for after 9 and left it in place.
  EXPECT_EQ(m->GetGameMode(), 9);
  EXPECT_EQ(m->GetPrefs()->GetInt("fullscreen", -5, -1), 1);
}

TEST_F(ProfileTest, ScriptArgumentsOfTheWrongKindAreRefused) {
  TProfileManager* m = Start();
  m->CreateNewUser("Ann");
  // Lua itself would turn '0' into a number and 5 into a string, so these calls fail only if the
  // argument's actual type is checked.
  const char* calls[] = {
      "SetCurrentUser('0')", "DeleteUser(nil)", "SetCurrentGameMode({})", "CreateNewUser(5)",
      "IsNameInUse(true)",   "ChangeCurrentUserName(1)",
  };
  for (const char* call : calls) {
    EXPECT_FALSE(mWorld->script.DoLuaString(call)) << call;
    EXPECT_EQ(m->GetNumUsers(), 1) << call;
    EXPECT_EQ(m->GetUserName(0), str("Ann")) << call;
  }
  // Numbers are truncated toward zero.
  m->CreateNewUser("Bob");
  // Rounding to nearest would select index 1, Bob, instead.
  ASSERT_TRUE(mWorld->script.DoLuaString("SetCurrentUser(0.9)"));
  EXPECT_EQ(m->GetCurrentUser(), 0);
}

TEST_F(ProfileTest, AReplacedManagerIsNotReachedFromScripts) {
  Start()->CreateNewUser("Ann");
  TProfileManager::Destroy();
  // The globals no longer lead to the manager that is gone.
  EXPECT_FALSE(mWorld->script.DoLuaString("CreateNewUser('Bob')"));
  TProfileManager* m = Start();
  ASSERT_TRUE(mWorld->script.DoLuaString("CreateNewUser('Bob')"));
  // Ann is read back from the saved preferences, and Bob is added by the new manager.
  EXPECT_EQ(m->GetNumUsers(), 2);
}
