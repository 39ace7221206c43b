-- Compiles and runs src, which must fail; returns the error message.
return function(src)
  local f, e = loadstring(src, "=t")
  if not f then return e end
  local ok, e2 = pcall(f)
  assert(not ok, "expected an error from: " .. src)
  return e2
end
