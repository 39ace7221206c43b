local t = {1, 2, x = "y"}
function f(a, ...) return a + table.getn(arg) end
for i = 1, 3 do t[i] = f(i, i) end
print(t.x .. string.format("%d", t[1]))
