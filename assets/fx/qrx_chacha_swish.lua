-- A cha-cha checker swinging its row: streaks of light sweep out along
-- the row both ways. One-shot.
function Init()
  SetNumParticles(40)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitScale('fRange', 0.4, 0.8)
  life = NewTimeout(600)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    InitPosition('vRange', Vec3(-30, -6, 0), Vec3(30, 6, 0))
    InitVelocity('vRange', Vec3(-320, -20, 0), Vec3(320, 20, 0))
    Spawn(40)
    born = true
  end
  DoAge('iAge')
  Do('move')
  DoColor('cFade', Color(0.5, 0.85, 0.8, 1), 300, Color(0.5, 0.85, 0.8, 0.6), 250, Color(0.5, 0.85, 0.8, 0))
  Do('expire', 550)
  if life(ms) then SetDone() end
end
