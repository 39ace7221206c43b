-- The vocabulary of animation scripts, over the functions every animation
-- binds into its script state. Times are milliseconds; frame numbers in
-- lists count from 1.
local frameDelay = 16

alpha = 1
alphadelta = 0
alphacount = 0

function delay(ms) frameDelay = ms end

function pause(ms) WaitLuaNextFrame(ms) end

function showFrame() WaitLuaNextFrame(frameDelay) end

-- A fade steps the alpha once per frame shown by the following frames.
function fadeout(n)
  alphadelta = -alpha / n
  alphacount = n
end

function fadein(n)
  alphadelta = (1 - alpha) / n
  alphacount = n
end

function setAlpha(a)
  alpha = a
  SetAlpha(a)
end

function frames(t)
  count = table.getn(t)
  for i = 1, count do
    frame = t[i]
    if alphacount ~= 0 then
      alpha = alpha + alphadelta
      SetAlpha(alpha)
      alphacount = alphacount - 1
      if alphacount == 0 then alphadelta = 0 end
    end
    SetCurrentFrame(frame - 1)
    WaitLuaNextFrame(frameDelay)
  end
end

function loop(n, t)
  for i = 1, n do frames(t) end
end

function spin(a, b, c)
  if b == nil then
    b = a
    c = 0
  elseif c == nil then
    c = 1
  end
  Spin(a, b, c)
end

function spawn(t)
  return SpawnChild(t[1], t.anim or "DoAnim", t.x or 0, t.y or 0, t.image or "", t.mask or "")
end

-- Plays another animation's function inside this one, on this player.
function run(t)
  if Load(t[1], t.image or "", t.mask or "") then
    local f = loadstring(GetScript() .. "; " .. (t.anim or "DoAnim") .. "()")
    if f then f() end
  end
end

function done() Done() end

function halt() Halt() end

function isPlaying(id) return ChildIsPlaying(id) end

function endReferences() end

function stopChildren() StopChildren() end

function random(a, b) return Random(a, b) end
