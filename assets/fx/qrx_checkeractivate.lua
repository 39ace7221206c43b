-- A flash on a checker: a ring of sparks bursts out and fades. One-shot.
function Init()
  SetNumParticles(40)
  SetTexture('spark.png')
  SetBlendMode(kBlendAdditive)
  InitVelocity('vRange', Vec3(-160, -160, 0), Vec3(160, 160, 0))
  InitScale('fRange', 0.8, 1.6)
  life = NewTimeout(650)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(40)
    born = true
  end
  DoAge('iAge')
  DoVelocity('vNormalizeVelocity', 120)
  Do('move')
  DoColor('cFade', Color(1, 1, 0.8, 1), 250, Color(1, 0.75, 0.3, 0.7), 550, Color(1, 0.5, 0.2, 0))
  Do('expire', 600)
  if life(ms) then SetDone() end
end
