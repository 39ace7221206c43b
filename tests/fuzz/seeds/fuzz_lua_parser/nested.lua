while true do if x then break elseif y then repeat z = z - 1 until z < 0 else return end end
