-- Numeric loops with arithmetic and comparisons.
local s = 0
for i = 1, 4000000 do
  local x = i * 2 + 1
  if x > 100 then s = s + x / 3 else s = s - 1 end
end
local j, acc = 0, 0
while j < 3000000 do
  j = j + 1
  if j <= 1500000 then acc = acc + j * 0.5 else acc = acc - 1 end
end
local k = 0
repeat k = k + 2 until k >= 2000000
assert(s > 0 and acc > 0 and k == 2000000)
