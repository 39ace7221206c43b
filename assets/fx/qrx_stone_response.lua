-- A rock checker shaken by a bomb or a drill: grit flies off the side that
-- faces the blow. kUpX, kUpY (towards the blow) are set after Init, so they
-- are read at the first step. One-shot.
function Init()
  SetNumParticles(24)
  SetTexture('puff.png')
  SetBlendMode(kBlendNormal)
  InitScale('fRange', 0.2, 0.45)
  InitColor(Color(0.8, 0.72, 0.62, 0.9))
  life = NewTimeout(700)
  born = false
end

function Create() end

function Update(ms)
  if not born then
    local ux, uy = kUpX or 0, kUpY or -1
    InitPosition(Vec3(ux * 28, uy * 28, 0))
    InitVelocity('vRange', Vec3(ux * 120 - 60, uy * 120 - 60, 0), Vec3(ux * 120 + 60, uy * 120 + 60, 0))
    Spawn(24)
    born = true
  end
  DoAge('iAge')
  Gravity(400)
  Do('move')
  DoColor('cFade', Color(0.8, 0.72, 0.62, 0.9), 600, Color(0.8, 0.72, 0.62, 0))
  Do('expire', 650)
  if life(ms) then SetDone() end
end
