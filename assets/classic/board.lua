-- Where the classic board sits: cell (0, 0)'s top-left corner and the cell
-- spacing, the board's size in cells, and the top-left corner of the board
-- picture, whose holes are 20 px in from its edge.
Board = { x = 205, y = 110, xspacing = 70, yspacing = 70, width = 7, height = 6,
          image = 'classic/classic-board' }
BackgroundImg = { x = Board.x - 20, y = Board.y - 20 }
