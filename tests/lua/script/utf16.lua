-- Sources in UTF-16 little-endian, recognised by the byte-order mark.
local bom = "\255\254"
-- "return 1+2"
local src = "r\0e\0t\0u\0r\0n\0 \0001\0+\0002\0"
assert(loadstring(bom .. src, "=u")() == 3)
-- without the mark the zero bytes are control characters
local f, e = loadstring(src, "=u")
assert(f == nil and e == "u:1: invalid control char near `char(0)'")
-- return L"<U+263A>", "<U+263A>": the wide literal keeps the unit, the
-- narrow one its low byte
local lit = "r\0e\0t\0u\0r\0n\0 \0L\0\"\0\058\038\"\0,\0\"\0\058\038\"\0"
local w, nrw = loadstring(bom .. lit, "=u")()
assert(w == L"\x263a" and nrw == ":")
-- U+00E9 outside a string is a one-character token: a syntax error
local bad = "x\0 \0=\0 \0\233\0"
f, e = loadstring(bom .. bad, "=u")
assert(f == nil and e == "u:1: unexpected symbol near `\233'")
-- U+00FF and above are invalid outside strings
f, e = loadstring(bom .. "x\0 \0=\0 \0\255\0", "=u")
assert(f == nil and e == "u:1: invalid wide char near `char(255)'")
f, e = loadstring(bom .. "x\0 \0=\0 \0\0\1", "=u")
assert(f == nil and e == "u:1: invalid wide char near `char(256)'")
-- line breaks count in 16-bit sources too
f, e = loadstring(bom .. "\n\0x\0=\0=\0", "=u")
assert(f == nil and e == "u:2: `=' expected near `=='")
-- a lone mark is an empty chunk
assert(loadstring(bom, "=u")() == nil)
-- an odd trailing byte ends the input
assert(loadstring(bom .. "r\0e\0t\0u\0r\0n\0 \0007\0\0", "=u")() == 7)
