// A fresh script state with the standard libraries, and helpers to run code.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

inline int OpenStandardLibs(lua_State* L) {
  luaopen_base(L);
  luaopen_table(L);
  luaopen_math(L);
  lua_settop(L, 0);
  return 0;
}

class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = lua_open();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(lua_cpcall(L, [](lua_State* s) { return OpenStandardLibs(s); }, nullptr), 0);
  }
  void TearDown() override {
    if (L) lua_close(L);
  }
  // Runs code; returns "" on success or the error message.
  std::string Run(const char* code) {
    int status = luaL_loadbuffer(L, code, strlen(code), "=test");
    if (status == 0) status = lua_pcall(L, 0, 0, 0);
    if (status == 0) return "";
    std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
    lua_pop(L, 1);
    return msg;
  }
  lua_State* L = nullptr;
};
