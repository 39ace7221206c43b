-- A small built-in library: proves that the engine's chunks are compiled
-- at build time and run from memory.
function BuiltinSum(...)
  local total = 0
  for i = 1, arg.n do total = total + arg[i] end
  return total
end

function BuiltinDescribe(name, count)
  return string.format("%s has %d item%s", name, count, count == 1 and "" or "s")
end
