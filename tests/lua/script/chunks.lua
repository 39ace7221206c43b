-- Binary chunks: the header, the wide-string constant, a hand-assembled
-- chunk in both byte orders, and damaged chunks that must be rejected.
local function hex(s)
  local t = {}
  for i = 1, string.len(s) do t[i] = string.format("%02X", string.byte(s, i)) end
  return table.concat(t, " ")
end

-- the header of a dumped function
local chunk = string.dump(function() return 1 end)
local testnum = string.pack("<d", 3.14159265358979323846e7)
assert(hex(string.sub(chunk, 1, 14)) == "1B 4C 75 61 50 01 04 04 04 06 08 09 09 08")
assert(string.sub(chunk, 15, 22) == testnum)
-- a dumped function runs again with its results
assert(loadstring(string.dump(function(a, b) return a .. b, 7 end))("x", "y") == "xy")
local f = loadstring([[local t = {} for i = 1, 10 do t[i] = i * i end return t[10], L"w"]])
local g = loadstring(string.dump(f))
local n, w = g()
assert(n == 100 and w == L"w")
-- functions with upvalues and host functions cannot be dumped
local up = 1
local ok, e = pcall(string.dump, function() return up end)
assert(not ok and string.find(e, "unable to dump given function", 1, true))
ok, e = pcall(string.dump, print)
assert(not ok and string.find(e, "unable to dump given function", 1, true))

-- a wide-string constant: type 9, the count of units plus one, the units
-- and a zero unit
chunk = string.dump(loadstring('return L"ab"'))
assert(string.find(chunk, "\9\3\0\0\0a\0b\0\0\0", 1, true))
assert(loadstring(chunk)() == L"ab")

-- a hand-assembled chunk: return 42, L"hi"
local OP_LOADK, OP_RETURN = 1, 31
local function ABx(op, a, bx) return op + a * 16777216 + bx * 64 end
local function ABC(op, a, b, c) return op + a * 16777216 + b * 32768 + c * 64 end
local function assemble(o)
  o = o or {}
  local e = o.order or "<"
  local parts = {
    string.pack(e .. "A", "\27Lua"),
    string.pack(e .. "b", o.version or 80),
    string.pack(e .. "b", e == "<" and 1 or 0),
    string.pack(e .. "b8", 4, 4, 4, 6, 8, 9, 9, o.numsize or 8),
    string.pack(e .. "d", o.testnum or 3.14159265358979323846e7),
    -- source, line defined, upvalues, parameters, vararg, stack size
    string.pack(e .. "I A b", o.srcsize or 6, "=hand", 0),
    string.pack(e .. "i b4", 0, o.mainups or 0, 0, 0, 2),
    -- no line information, locals or upvalue names
    string.pack(e .. "i i i", 0, 0, o.nupnames or 0),
    string.rep(string.pack(e .. "I A b", 2, "u", 0), o.nupnames or 0),
    -- constants: the number 42 and the wide string L"hi"
    string.pack(e .. "i", o.nk or 2),
    string.pack(e .. "b d", 3, 42),
    string.pack(e .. "b i H3", o.ktype or 9, o.wcount or 3, 104, 105, 0),
    -- no nested functions, then the code
    string.pack(e .. "i i", 0, o.ncode or 4),
    string.pack(e .. "I4", o.first or ABx(OP_LOADK, 0, 0), ABx(OP_LOADK, 1, o.k2 or 1), ABC(OP_RETURN, 0, 3, 0),
                ABC(OP_RETURN, 0, 1, 0)),
  }
  return table.concat(parts)
end
local hand = assemble()
local a, b = loadstring(hand, "=hand")()
assert(a == 42 and b == L"hi")
-- written on a big-endian machine: every field, wide units too, swapped
a, b = loadstring(assemble{order = ">"}, "=hand")()
assert(a == 42 and b == L"hi")

-- a main function without a source takes the chunk's name
local nosrc = assemble{srcsize = 0}
nosrc = string.sub(nosrc, 1, 26) .. string.sub(nosrc, 33)
local ok2, e2 = pcall(loadstring(nosrc .. "", "=named"))
assert(ok2)
local ef = loadstring(string.gsub(string.dump(loadstring("error('x')", "=orig")), "\6\0\0\0=orig\0", "\0\0\0\0"), "=renamed")
local okr, er = pcall(ef)
assert(not okr and er == "renamed:1: x", er)

-- damaged chunks are rejected with an error
local function rejects(c, msg, name)
  local fn, err = loadstring(c, name)
  assert(fn == nil and type(err) == "string", "accepted a damaged chunk: " .. tostring(msg))
  if msg then assert(string.find(err, msg, 1, true), err .. " instead of " .. msg) end
end
local bad = {
  {{version = 81}, "hand too new: read version 5.1; expected at most 5.0"},
  {{version = 64}, "hand too old: read version 4.0; expected at least 5.0"},
  {{numsize = 4}, "virtual machine mismatch in hand: size of number is 8 but read 4"},
  {{testnum = 31415927.5}, "unknown number format in hand"},
  {{testnum = 0 / 0}, "unknown number format in hand"},
  {{nk = -1}, "bad integer in hand"},
  {{nk = 2147483647}, "unexpected end of file in hand"},
  {{ncode = 2147483647}, "unexpected end of file in hand"},
  {{ncode = -5}, "bad integer in hand"},
  {{srcsize = 4294967295}, "unexpected end of file in hand"},
  {{srcsize = 0}, nil},
  {{ktype = 7}, "bad constant type (7) in hand"},
  {{wcount = 0}, nil},
  {{wcount = 2147483647}, "unexpected end of file in hand"},
  {{wcount = -3}, nil},
  {{nupnames = 1}, "bad nupvalues in hand: read 1; expected 0"},
  {{nupnames = 1, mainups = 1}, "bad code in hand"},
  {{k2 = 5}, "bad code in hand"},
  {{mainups = 1}, "bad code in hand"},
  -- a table size whose exponent would overflow
  {{first = ABC(10, 0, 511, 0)}, "bad code in hand"},
  -- a register beyond the frame, a jump out of the code
  {{first = ABx(OP_LOADK, 2, 0)}, "bad code in hand"},
  {{first = 24 + (131071 + 100) * 64}, "bad code in hand"},
  {{ncode = 2}, "bad code in hand"},
}
for _, c in ipairs(bad) do rejects(assemble(c[1]), c[2], "=hand") end
rejects("\27Lux" .. string.sub(hand, 5), "bad signature in binary string")
rejects("\27Lua\80\1\5" .. string.sub(hand, 8), "virtual machine mismatch in binary string: size of int is 4 but read 5")
-- truncated at every offset
for i = 1, string.len(hand) - 1 do
  rejects(string.sub(hand, 1, i), "unexpected end of file in t", "=t")
end
-- every header byte but the low bytes of the test number is checked
for i = 1, 22 do
  if i < 15 or i > 19 then
    local c = string.sub(hand, 1, i - 1) .. string.char(math.mod(string.byte(hand, i) + 1, 256)) .. string.sub(hand, i + 1)
    rejects(c, nil, "=t")
  end
end
-- a real chunk with nested functions, mutated byte by byte, never crashes
local src = [[
local t = {}
local function add(a, b) return a + b end
for i = 1, 3 do t[i] = function(x) return add(x, i) .. "s" end end
return t, L"wide", {n = 1, "x"}
]]
local real = string.dump(loadstring(src, "=real"))
local loaded = 0
for i = 23, string.len(real) do
  for _, v in ipairs{0, 1, 255, 128} do
    local c = string.sub(real, 1, i - 1) .. string.char(v) .. string.sub(real, i + 1)
    if loadstring(c, "=m") then loaded = loaded + 1 end
  end
end
assert(loaded > 0)
print("chunks ok")
