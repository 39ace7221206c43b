-- Where each building type's key hangs from its hook: x, y (pixels at
-- full size) and a slight turn in degrees, one triple per building type.
-- The map puts a hook's foot about 20 px above its key's place; y near -24
-- lifts the key's ring onto the hook's curl, so the key hangs from the
-- hook rather than under it.
KeyOffsetCount = 31
KeyOffsets = {
  0, -25, -5,
  0, -24, 2,
  0, -23, -2,
  0, -25, 5,
  0, -24, 1,
  0, -23, -3,
  0, -25, 4,
  0, -24, 0,
  0, -23, -4,
  0, -25, 3,
  0, -24, -1,
  0, -23, -5,
  0, -25, 2,
  0, -24, -2,
  0, -23, 5,
  0, -25, 1,
  0, -24, -3,
  0, -23, 4,
  0, -25, 0,
  0, -24, -4,
  0, -23, 3,
  0, -25, -1,
  0, -24, -5,
  0, -23, 2,
  0, -25, -2,
  0, -24, 5,
  0, -23, 1,
  0, -25, -3,
  0, -24, 4,
  0, -23, 0,
  0, -25, -4,
}
