// A city lot's board map: one text row per board row, one character per
// cell, giving conveyor and stop cells (with their decoration sprites),
// dead checkers of wood or rock standing from the start, and holes. Read
// once while a match is set up, into the board's cell flags, decoration
// slots and checkers.
#pragma once

#include "engine/base/str.h"

class TGame;
class TXmlElement;

// The map text of a lot's "Board" element: for each row number below its
// "height", the text of "map_%02d" and a newline, skipping absent and empty
// rows. Empty without a map (or without an element).
str JoinBoardMapRows(TXmlElement* boardSpec);

// Applies the map text to the game's board, which is already sized and
// laid out. Characters past the board's width or height are not applied
// (logged once). `TMetroGame::ParseBoardLayout` calls it.
void ParseBoardLayout(TGame& game, const str& mapText);
