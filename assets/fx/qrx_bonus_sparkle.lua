-- Gold sparkles rising off a bonus checker: when a lucky checker lands and
-- when a bonus checker pays in a line. One-shot.
function Init()
  SetNumParticles(36)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitPosition('vRange', Vec3(-22, -10, 0), Vec3(22, 22, 0))
  InitVelocity('vRange', Vec3(-40, -170, 0), Vec3(40, -60, 0))
  InitScale('fRange', 0.5, 1.2)
  life = NewTimeout(1000)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(36)
    born = true
  end
  DoAge('iAge')
  Do('move')
  DoColor('cFade', Color(1, 0.95, 0.6, 1), 450, Color(1, 0.8, 0.3, 0.8), 500, Color(1, 0.6, 0.2, 0))
  Do('expire', 950)
  if life(ms) then SetDone() end
end
