-- Dust where a heavy checker sinks past another: puffs roll out to both
-- sides along the floor of the cell and thin away. One-shot.
function Init()
  SetNumParticles(30)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-20, 18, 0), Vec3(20, 28, 0))
  InitVelocity('vRange', Vec3(-110, -30, 0), Vec3(110, 0, 0))
  InitScale('fRange', 0.6, 1.2)
  InitColor(Color(0.85, 0.76, 0.62, 0.8))
  life = NewTimeout(900)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(30)
    born = true
  end
  DoAge('iAge')
  Do('move')
  DoScale('fScale', 0.8, 800, 1.8)
  DoColor('cFade', Color(0.85, 0.76, 0.62, 0.8), 800, Color(0.85, 0.76, 0.62, 0))
  Do('expire', 850)
  if life(ms) then SetDone() end
end
