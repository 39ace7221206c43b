-- String building and searching: concatenation, format, find, gsub.
local count = 0
for r = 1, 450 do
  local s = ""
  for i = 1, 300 do s = s .. "x" end
  local parts = {}
  for i = 1, 300 do parts[i] = string.format("%d:%s;", i, "ab") end
  local joined = table.concat(parts)
  local pos = 1
  while true do
    local a, b = string.find(joined, "%d+", pos)
    if not a then break end
    count = count + 1
    pos = b + 1
  end
  local swapped = string.gsub(joined, "(%d+):", "%1=")
  local upper = string.gsub(joined, "ab", function(w) return "cd" end)
  count = count + string.len(swapped) + string.len(upper) + string.len(s)
end
assert(count > 0)
