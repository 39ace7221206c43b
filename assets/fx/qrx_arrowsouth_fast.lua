-- A conveyor moved a checker south: quick sparks shoot ahead of it from
-- the cell it left. One-shot.
function Init()
  SetNumParticles(16)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitPosition('vRange', Vec3(-6, -6, 0), Vec3(6, 6, 0))
  InitVelocity('vRange', Vec3(-30, 190, 0), Vec3(30, 350, 0))
  InitScale('fRange', 0.5, 0.9)
  life = NewTimeout(450)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(16)
    born = true
  end
  DoAge('iAge')
  Do('move')
  DoColor('cFade', Color(1, 1, 0.85, 1), 400, Color(1, 0.7, 0.3, 0))
  Do('expire', 400)
  if life(ms) then SetDone() end
end
