-- Grit thrown out where the drill bores: under the drill as it goes in,
-- and from the checker it grinds away. One-shot.
function Init()
  SetNumParticles(26)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitPosition('vRange', Vec3(-12, -30, 0), Vec3(12, -20, 0))
  InitVelocity('vRange', Vec3(-160, -150, 0), Vec3(160, -30, 0))
  InitScale('fRange', 0.3, 0.6)
  InitColor(Color(0.78, 0.68, 0.56, 0.9))
  life = NewTimeout(800)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    Spawn(26)
    born = true
  end
  DoAge('iAge')
  Gravity(600)
  Do('move')
  DoColor('cFade', Color(0.78, 0.68, 0.56, 0.9), 700, Color(0.78, 0.68, 0.56, 0))
  Do('expire', 750)
  if life(ms) then SetDone() end
end
