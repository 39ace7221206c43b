-- require, dofile and loadfile (run from the tests/lua/script folder).
LUA_PATH = "data/?.lua"
local m = require("mod_sample")
assert(m.value == 42 and m.name == "mod_sample")
assert(_LOADED.mod_sample == m)
assert(require("mod_sample") == m and loads == 1)
assert(_REQUIREDNAME == nil)
local ok, e = pcall(require, "missing_module")
assert(not ok and e == "could not load package `missing_module' from path `data/?.lua'", e)
ok, e = pcall(require, "broken_module")
assert(not ok and e == "error loading package `broken_module' (data/broken_module.lua:1: unexpected symbol near `=')", e)
LUA_PATH = "nowhere/?.x;data/?.lua"
_LOADED.mod_sample = nil
assert(require("mod_sample").value == 42 and loads == 2)

local r = dofile("data/mod_sample.lua")
assert(r.value == 42 and loads == 3)
local f = loadfile("data/mod_sample.lua")
assert(type(f) == "function")
local nf, ne = loadfile("data/does_not_exist.lua")
assert(nf == nil and ne ~= nil)
local bf, be = loadfile("data/broken_module.lua")
assert(bf == nil and be == "data/broken_module.lua:1: unexpected symbol near `='")
