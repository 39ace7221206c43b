-- The right jet of the menu's fountain: water arching out of the basin.
-- The jet rises higher over the button under the pointer (RolloverState,
-- set by the menu) and settles back when the pointer leaves the buttons.
local kHeights = { city = 1.4, classic = 1.3, online = 1.25, options = 1.2, hiscores = 1.15, credits = 1.1, quit = 0.75 }
local kWater = Color(0.35, 0.6, 0.62, 0.55)
local kSpray = Color(0.9, 0.97, 1, 0)

function Init()
  SetNumParticles(400); SetTexture('spark.png'); SetBlendMode(kBlendAdditive)
  InitScale("fRange", 0.25, 0.55)
  InitColor(kWater)
  gen = NewParticleGenerator()
  lift = 1
end

local function Target()
  if RolloverState == nil then return 1 end
  return kHeights[RolloverState()] or 1
end

function Update(ms)
  -- Follow the pointer smoothly: a fifth of a second to reach the new height.
  local step = ms / 200
  if step > 1 then step = 1 end
  lift = lift + (Target() - lift) * step
  local n = gen(90, ms)
  if n > 0 then
    InitPosition("vRange", Vec3(34 - 4, 238, 0), Vec3(34 + 4, 242, 0))
    InitVelocity("vRange", Vec3(25 * lift, -430 * lift, 0), Vec3(70 * lift, -370 * lift, 0))
    CreateParticles(n)
  end
  Gravity(520); Do('move'); Do('clipy', 252); Do('expire', 2400)
  DoColor('cFade', kWater, 1400, kWater, 700, kSpray)
  DoAge('iAge')
end
