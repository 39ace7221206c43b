-- The menu's evening over its buildings, played by the buildings' layered
-- player: windows light up and go dark one after another, the mast on the
-- tall tower blinks, and an airship drifts across the sky. The menu starts
-- Evening once the scene is built.
layered()
setLayer(0, 'beacon.xml')
AddBitmap(1, 'windowlight')
AddBitmap(2, 'airship')
AllocateScrobs(16)

-- Top-left corners of dark windows in the buildings picture (7 x 10 each).
local kWindows = {
  { 250, 326 }, { 282, 348 }, { 298, 392 }, { 318, 436 }, { 387, 371 }, { 403, 415 },
  { 419, 437 }, { 462, 372 }, { 54, 396 }, { 86, 418 }, { 148, 400 }, { 196, 444 },
}
local kShip = 100
local kShipY = 188
local kStepMs = 50
-- A light changes by this much a step: about half a second to come on.
local kFade = 0.1

local lights = {}
local on = 1
for i = 1, table.getn(kWindows) do
  local w = kWindows[i]
  SetScrob(i, 1, 1, 7, 10)
  MoveScrob(i, { 1, 0, 0, 1, w[1] + 3.5, w[2] + 5 })
  -- Every other window is lit when the menu opens.
  SetScrobAlpha(i, on)
  lights[i] = { alpha = on, target = on }
  on = 1 - on
end
SetScrob(kShip, 0, 2, 72, 32)
SetScrobAlpha(kShip, 0.9)

local function Toward(value, target)
  if value < target then
    value = value + kFade
    if value > target then value = target end
  elseif value > target then
    value = value - kFade
    if value < target then value = target end
  end
  return value
end

function Evening()
  local blink, flip, shipX = 0, 0, 120
  while true do
    -- The mast flashes for a fifth of a second every second.
    blink = blink + 1
    if blink > 20 then blink = 1 end
    if blink <= 4 then lframe(0, 1) else lframe(0, 2) end
    -- Now and then someone switches a light on or off.
    flip = flip + 1
    if flip >= 16 then
      flip = 0
      local l = lights[Random(1, table.getn(lights) + 1)]
      l.target = 1 - l.target
    end
    for i = 1, table.getn(lights) do
      local l = lights[i]
      if l.alpha ~= l.target then
        l.alpha = Toward(l.alpha, l.target)
        SetScrobAlpha(i, l.alpha)
      end
    end
    -- The airship crosses in about half a minute and comes round again.
    shipX = shipX + 1.5
    if shipX > 860 then shipX = -60 end
    MoveScrob(kShip, { 1, 0, 0, 1, shipX, kShipY })
    pause(kStepMs)
  end
end
