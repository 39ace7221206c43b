-- A conveyor moved a checker northeast: soft puffs drift after it from the
-- cell it left. One-shot.
function Init()
  SetNumParticles(10)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-14, -14, 0), Vec3(14, 14, 0))
  InitVelocity('vRange', Vec3(16, -40, 0), Vec3(61, -37, 0))
  InitScale('fRange', 0.6, 1.1)
  life = NewTimeout(900)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(10)
    born = true
  end
  DoAge('iAge')
  Do('move')
  DoColor('cFade', Color(1, 0.95, 0.9, 0.7), 800, Color(1, 0.95, 0.9, 0))
  Do('expire', 800)
  if life(ms) then SetDone() end
end
