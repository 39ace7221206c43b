-- The vocabulary of effect scripts, over the functions each scripted
-- particle system binds into its state. Times are milliseconds, velocities
-- per second, colour channels 0 to 1.
kBlendNormal = 0
kBlendOpaque = 1
kBlendAdditive = 2
kBlendAdditiveAlpha = 3
kBlendSubtractive = 4
kBlendLit = 5

function Spawn(n)
  CreateParticles(n)
  Create()
end

function Vec3(x, y, z) return {x, y, z} end

function Color(r, g, b, a) return {r, g, b, a} end

-- An initialiser's first argument may name its operator; without a name
-- the field's constant operator is used.
local function Initialiser(bound, default)
  return function(...)
    local name = default
    if type(arg[1]) == "string" then name = table.remove(arg, 1) end
    op = name
    _G[bound](name, arg)
  end
end

InitAge = Initialiser("_InitAge", "iConstant")
InitFrame = Initialiser("_InitFrame", "iConstant")
InitUp = Initialiser("_InitUp", "vConstant")
InitVelocity = Initialiser("_InitVelocity", "vConstant")
InitPosition = Initialiser("_InitPosition", "vConstant")
InitScale = Initialiser("_InitScale", "fConstant")
InitExtra1 = Initialiser("_InitExtra1", "fConstant")
InitColor = Initialiser("_InitColor", "cConstant")
InitSpecular = Initialiser("_InitSpecular", "cConstant")

local function Action(bound)
  return function(what, ...) _G[bound](what, arg) end
end

Do = Action("_Do")
DoAge = Action("_DoAge")
DoUp = Action("_DoUp")
DoVelocity = Action("_DoVelocity")
DoPosition = Action("_DoPosition")
DoFrame = Action("_DoFrame")
DoScale = Action("_DoScale")
DoColor = Action("_DoColor")
DoSpecular = Action("_DoSpecular")

function Gravity(amount) DoVelocity("vAdd", Vec3(0, amount, 0)) end

function SetBlendMode(mode, layer) _SetBlendMode(mode, layer or 0) end

-- An emission counter: how many particles a rate in particles per second
-- gives for the milliseconds of this step, keeping the remainder.
function NewParticleGenerator()
  local accumulated = 0
  local counter = function(rate, ms)
    accumulated = accumulated + ms
    local n = math.floor(accumulated / 1000 * rate)
    if n ~= 0 then accumulated = accumulated - math.floor(n * 1000 / rate) end
    return n
  end
  ParticlesPerSecond = counter
  return counter
end

-- True once the duration has run out.
function NewTimeout(duration)
  local remaining = duration
  return function(ms)
    if remaining < 0 then return true end
    remaining = remaining - ms
    return false
  end
end

function SetTexture(texture, add) _SetTexture(texture, add or false) end

function Update() end

InitAge(0)
InitUp(Vec3(0, -1, 0))
InitVelocity(Vec3(0, 0, 0))
InitPosition(Vec3(0, 0, 0))
InitFrame(0)
InitScale(1)
InitColor(Color(1, 1, 1, 1))
InitSpecular(Color(0, 0, 0, 1))
