-- The water checker's storm: a cloud gathers, rain falls, the fires below
-- go out, and the storm ends.
function Start()
  StartCloud()
  pause(400)
  StartRain()
  pause(700)
  PutOutFires()
  pause(600)
  StopStorm()
end
