-- Cell constants of the 7x6 board: the top-left of cell (0,0)'s window
-- relative to the board origin, and the spacing of columns and rows.
kX = 0
kY = 0
kHoleX = 8
kHoleY = 8
kDX = 60
kDY = 58
