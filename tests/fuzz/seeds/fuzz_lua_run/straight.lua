local a = 1 + 2 * 3
local s = "x" .. a
local t = {a, s, n = a < 7}
t.m = t[1] ~= t[2]
local u = -a / 2 ^ 3
