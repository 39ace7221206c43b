-- Text styles of the program's floating texts: the classic result, the
-- growing messages and the small amounts use FloatingScoreStyle, the line
-- battle's amounts BigFloatingScoreStyle. The program sets colour, alpha
-- and scale itself; the face and size are ours.
FloatingScoreStyle = {
  font = { 'fonts/default.mvec', 24, Color(255, 244, 223) },
}

BigFloatingScoreStyle = {
  font = { 'fonts/default.mvec', 34, Color(255, 200, 97) },
}
