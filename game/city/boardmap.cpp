#include "game/city/boardmap.h"

#include "game/city/citymatch.h"

#include <cmath>
#include <vector>

#include "engine/platform/assetmap.h"
#include "game/match/board.h"
#include "game/match/boardlayout.h"
#include "game/match/checker.h"
#include "game/match/checkertask.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "game/match/player.h"
#include "engine/sprite/sprite.h"
#include "engine/base/xml.h"

namespace {

constexpr int kDecorLayer = 125;
constexpr float kQuarter = 0.78539816339744831f;  // pi / 4

// A conveyor character: its cell kind, the push and how the left-pointing
// arrow picture is turned and mirrored to show it.
struct TConveyor {
  char ch;
  int kind;
  int dx, dy;
  float rotation;
  int mirror;
};

const TConveyor kConveyors[] = {
    {'7', kCellNorthwest, -1, -1, kQuarter, 0},  {'4', kCellWest, -1, 0, 0, 0},
    {'<', kCellWest, -1, 0, 0, 0},               {'1', kCellSouthwest, -1, 1, -kQuarter, 0},
    {'2', kCellSouth, 0, 1, -2 * kQuarter, 0},   {'v', kCellSouth, 0, 1, -2 * kQuarter, 0},
    {'3', kCellSoutheast, 1, 1, kQuarter, 1},    {'6', kCellEast, 1, 0, 0, 1},
    {'>', kCellEast, 1, 0, 0, 1},                {'9', kCellNortheast, 1, -1, -kQuarter, 1},
    {'8', kCellNorth, 0, -1, 2 * kQuarter, 0},   {'^', kCellNorth, 0, -1, 2 * kQuarter, 0},
};

const TConveyor* FindConveyor(char ch) {
  for (const TConveyor& c : kConveyors)
    if (c.ch == ch) return &c;
  return nullptr;
}

// The definition a dead-checker character makes; empty for other
// characters. Level ones depend on the row; `refused` tells a level
// character in a row it may not stand in.
str DeadCheckerName(char ch, int row, int height, bool* refused) {
  *refused = false;
  switch (ch) {
    case 'W': return "DeadWood";
    case 'R': return "DeadRock";
    case 'h': return "DeadWoodHelium";
    case 'H': return "DeadRockHelium";
    case 'l':
    case 'L': {
      const char* base = ch == 'l' ? "DeadWood" : "DeadRock";
      if (row == height - 3) return str(base) + "Level3";
      if (row == height - 4) return str(base) + "Level4";
      *refused = true;
      return str();
    }
    default: return str();
  }
}

boost::shared_ptr<TTexture> DecorTexture(const char* name) {
  TAssetMap* assets = CheckerAssets();
  return assets ? assets->GetTexture(name) : boost::shared_ptr<TTexture>();
}

void MakeDecoration(TGame& game, int x, int y, const char* picture, float rotation, int mirror) {
  TSpriteRef sprite = TSprite::Create(kDecorLayer);
  // A map read again (a new round) replaces the cell's picture on screen too.
  TSpriteRef& slot = game.GetBoard().GetCellDecor(x, y);
  if (slot) game.RemoveSprite(slot);
  slot = sprite;
  sprite->mAlpha = 1.0f;
  sprite->mRotation = rotation;
  sprite->mDrawFlags = mirror;
  sprite->SetTexture(DecorTexture(picture));
  sprite->SetPosition(game.GetBoardLayout().CellToPixel(x, y));
  game.AddSprite(sprite);
}

// Puts the checker's target and sprite on the cell's centre.
void AimAtCell(TGame& game, const TCheckerPtr& checker, int x, int y) {
  TVec2 at = game.GetBoard().CellToScreen(x, y);
  checker->SetTarget(TVec3{at.x, at.y, 0});
  if (checker->GetSprite()) checker->GetSprite()->SetPosition(at);
}

// The second player is told before the first.
template <class F>
void TellPlayers(TGame& game, F tell) {
  for (int side = 1; side >= 0; --side)
    if (TPlayer* p = game.GetPlayer(side)) tell(p);
}

void ApplyCell(TGame& game, char ch, int x, int y) {
  TBoard& board = game.GetBoard();
  if (const TConveyor* c = FindConveyor(ch)) {
    TellPlayers(game, [&](TPlayer* p) { p->SetCellDirection(x, y, c->dx, c->dy); });
    board.GetCellFlags(x, y) = c->kind;
    MakeDecoration(game, x, y, "metro/houses/arrow", c->rotation, c->mirror);
    return;
  }
  if (ch == '.') {
    board.GetCellFlags(x, y) = kCellStop;
    MakeDecoration(game, x, y, "metro/houses/dot", 0, 0);
    return;
  }
  if (ch == 'X') {
    TCheckerPtr hole(new TChecker(eNoColor, (TLuaTable*)nullptr, &game));
    board.PlaceChecker(x, y, hole, false, TBoard::kPlaceKeep);
    AimAtCell(game, hole, x, y);
    if (hole->GetSprite()) hole->GetSprite()->ClearForces();
    TellPlayers(game, [&](TPlayer* p) { p->MarkHole(x, y); });
    return;
  }
  bool refused = false;
  str name = DeadCheckerName(ch, y, board.GetHeight(), &refused);
  if (refused) LogMessage("Attempt to put a level checker on a level other than 3 or 4");
  if (name.empty()) return;
  TCheckerPtr dead(new TChecker(eBlockColor, name, &game));
  AimAtCell(game, dead, x, y);
  board.PlaceChecker(x, y, dead, true, TBoard::kPlaceKeep);
}

}  // namespace

str JoinBoardMapRows(TXmlElement* boardSpec) {
  str text;
  if (!boardSpec) return text;
  int height = atoi(boardSpec->GetAttribute("height").c_str());
  // A row name has two digits; more rows than that cannot be named.
  if (height > 100) height = 100;
  char name[16];
  for (int y = 0; y < height; ++y) {
    snprintf(name, sizeof name, "map_%02d", y);
    str row = boardSpec->GetAttribute(name);
    if (row.empty()) continue;
    text += row;
    text += "\n";
  }
  return text;
}

void ParseBoardLayout(TGame& game, const str& mapText) {
  std::vector<str> lines;
  ParseMapActionPattern(mapText, lines);
  TBoard& board = game.GetBoard();
  bool outside = false;
  for (int y = 0; y < (int)lines.size(); ++y) {
    const str& line = lines[y];
    // The splitter hands back what follows an empty line as one last line;
    // the map ends at the empty line.
    int end = line.find('\n');
    bool last = end >= 0;
    if (!last) end = line.length();
    for (int x = 0; x < end; ++x) {
      char ch = line.c_str()[x];
      if (x >= board.GetWidth() || y >= board.GetHeight()) {
        outside = outside || (ch != ' ' && ch != '\t' && ch != '\r');
        continue;
      }
      ApplyCell(game, ch, x, y);
    }
    if (last) break;
  }
  if (outside)
    LogMessage("Board map is larger than the %dx%d board; the cells past its edge are ignored", board.GetWidth(),
               board.GetHeight());
}

void TMetroGame::ParseBoardLayout(const str& map) { ::ParseBoardLayout(*this, map); }
