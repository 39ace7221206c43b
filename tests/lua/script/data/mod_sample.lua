-- A package loaded by require.lua.
loads = (loads or 0) + 1
return {value = 42, name = _REQUIREDNAME}
