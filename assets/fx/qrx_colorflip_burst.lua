-- The colour flip turning its neighbours: a ring of light bursts out over
-- the eight cells around it. One-shot.
function Init()
  SetNumParticles(40)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitVelocity('vRange', Vec3(-200, -200, 0), Vec3(200, 200, 0))
  InitScale('fRange', 0.8, 1.5)
  life = NewTimeout(700)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(40)
    born = true
  end
  DoAge('iAge')
  DoVelocity('vNormalizeVelocity', 170)
  Do('move')
  DoColor('cFade', Color(1, 0.9, 0.85, 1), 250, Color(0.95, 0.4, 0.3, 0.7), 400, Color(0.35, 0.33, 0.4, 0))
  Do('expire', 650)
  if life(ms) then SetDone() end
end
