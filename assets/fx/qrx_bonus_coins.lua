-- A gold checker paying out: a burst of gold flecks thrown up that falls
-- back past the checker. One-shot.
function Init()
  SetNumParticles(30)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitPosition('vRange', Vec3(-8, -8, 0), Vec3(8, 8, 0))
  InitVelocity('vRange', Vec3(-150, -340, 0), Vec3(150, -180, 0))
  InitScale('fRange', 0.6, 1.1)
  life = NewTimeout(1100)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(30)
    born = true
  end
  DoAge('iAge')
  Gravity(700)
  Do('move')
  DoColor('cFade', Color(1, 0.85, 0.35, 1), 700, Color(1, 0.7, 0.2, 0.9), 350, Color(0.9, 0.5, 0.1, 0))
  Do('expire', 1050)
  if life(ms) then SetDone() end
end
