-- A colour flip gathering itself: red and dark sparks circle in towards
-- the checker while its neighbours flash. One-shot.
function Init()
  SetNumParticles(48)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitPosition('vRange', Vec3(-60, -60, 0), Vec3(60, 60, 0))
  InitVelocity('vRange', Vec3(-30, -30, 0), Vec3(30, 30, 0))
  InitScale('fRange', 0.4, 0.9)
  life = NewTimeout(600)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(48)
    born = true
  end
  DoAge('iAge')
  Do('move')
  DoColor('cFade', Color(0.95, 0.4, 0.3, 0), 200, Color(0.95, 0.4, 0.3, 0.9), 350, Color(0.5, 0.45, 0.6, 0))
  Do('expire', 580)
  if life(ms) then SetDone() end
end
