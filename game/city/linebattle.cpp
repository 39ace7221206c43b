/*
 * Scores a settled board and clears its lines, one timed step at a time. CheckBoard pays runs of
 * two and three at once and records longer lines; BattleAnimation pays those checker by checker,
 * and VictoryCheckers and RemoveVictoryCheckers then take the scored checkers off the board. A
 * TLineBattle lives for one step here: the match's functions load its lists and counters from the
 * match, run the step and store them back. Scores, sounds and amounts go straight to the match
 * through TMatchBattleHost.
 */
#include "game/city/linebattle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/platform/assetmap.h"
#include "game/match/board.h"
#include "game/match/boardlayout.h"
#include "game/match/checkertask.h"
#include "game/city/citymatch.h"
#include "engine/base/log.h"
#include "game/match/motion.h"
#include "engine/base/numconv.h"
#include "engine/script/script.h"
#include "engine/sprite/sprite.h"
#include "engine/window/window.h"

namespace {

constexpr int kScoredLayer = 190;
constexpr int kBandLayer = 201;
constexpr const char* kSoundGroup = "?group=1000";

// All three numbers are passed along each time; snprintf ignores arguments the format does not ask
// for.
str Format(const char* format, int a, int b = 0, int c = 0) {
  char text[128];
  snprintf(text, sizeof text, format, a, b, c);
  return str(text);
}

// The sound of a short run by how many short runs this turn came before.
str ShortRunSound(int runsBefore) {
  // Tested from the top down, so 0 and 1 earlier runs give the first sound, 2 the second, 3 and 4
  // the third, and 5 or more the fourth.
  if (runsBefore > 4) return str("audio/metro/sfx_4_in_a_row.ogg?group=1000");
  if (runsBefore > 2) return str("audio/metro/sfx_3_in_a_row.ogg?group=1000");
  if (runsBefore > 1) return str("audio/metro/sfx_2_in_a_row.ogg?group=1000");
  return str("audio/metro/sfx_1_in_a_row.ogg?group=1000");
}

}  // namespace

bool TLineBattle::IsBoardFull(TBoard& board, int filledCells) {
  if (filledCells >= board.GetWidth() * board.GetHeight()) return true;
  for (int x = 0; x < board.GetWidth(); ++x)
    if (!board.IsOccupied(x, 0) && !board.IsBlocked(x, 0)) return false;
  return true;
}

str TLineBattle::BandPicture(const TVec2& p1, const TVec2& p2, int length, bool local, int boardWidth, int* flags) {
  float dx = p2.x - p1.x, dy = p2.y - p1.y;
  // Turns the run so that it points right, or toward larger y when vertical. A run from (200,100)
  // to (100,200) becomes dx 100, dy -100 and takes the dy < 0 branch, while a vertical run can no
  // longer end up there.
  if (dx < 0 || (dx == 0 && dy < 0)) dx = -dx, dy = -dy;
  const char* prefix = local ? "" : "other/";
  char name[96];
  *flags = 0;
  if (dy < 0) {
    *flags = 2;
    snprintf(name, sizeof name, "metro/bands/%sd_%d_%d", prefix, length, boardWidth);
  } else if (dx == 0) {
    snprintf(name, sizeof name, "metro/bands/%sv_%d", prefix, length);
  } else if (dy == 0) {
    snprintf(name, sizeof name, "metro/bands/%sh_%d_%d", prefix, length, boardWidth);
  } else {
    snprintf(name, sizeof name, "metro/bands/%sd_%d_%d", prefix, length, boardWidth);
  }
  return str(name);
}

void TLineBattle::RecordLine(TGame& game, const TLineRecord& run) {
  TBoard& board = game.GetBoard();
  TLineCheckers record;
  int n = 0;
  for (int i = 0; i < run.mLength && i < kMaxLineCells; ++i) {
    TCheckerPtr c = board.GetChecker(run.mCells[i].x, run.mCells[i].y);
    // A cell without a checker is skipped without moving n, so the record has no gaps and its
    // first null entry marks the end of the line for BattleAnimation.
    if (!c) continue;
    if (const TSpriteRef& sprite = c->GetSprite()) {
      sprite->ClearForces();
      sprite->mVelocity = TVec3{0, 0, 0};
      sprite->SetPosition(board.GetCheckerScreenPos(c));
      sprite->SetPriority(kScoredLayer);
    }
    // A checker where two lines cross stands in both records but only once in this list, from
    // which the checkers to remove are taken.
    if (std::find(mScoredCheckers.begin(), mScoredCheckers.end(), c) == mScoredCheckers.end())
      mScoredCheckers.push_back(c);
    c->DropBonusLook();
    c->StopIdleAnimation(&game);
    record[n++] = c;
    mLinesFound = true;
  }
  mLineRecords.push_back(record);
}

// Pays the run at once. The band, the amount and the count of runs need the game window; without
// it only the scores change.
void TLineBattle::ScoreShortRun(TGame& game, TLineBattleHost& host, const TLineRecord& run, int* delayMs) {
  const bool local = run.mColor == game.GetPlayerId();
  host.AddScore(run.mColor, run.mScore);
  if (local) host.GrowScoreAdder(run.mLength == 2 ? "2inarowbonus" : "3inarowbonus", run.mScore);
  const TBoardCell& first = run.mCells[0];
  const TBoardCell& last = run.mCells[run.mLength - 1];
  if (game.GetGameWindow()) {
    const TBoardLayout& layout = game.GetBoardLayout();
    TVec2 p1 = layout.CellToPixel(first.x, first.y), p2 = layout.CellToPixel(last.x, last.y);
    TVec2 centre((p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f);
    int flags = 0;
    str picture = BandPicture(p1, p2, run.mLength, local, layout.mBoardSize.mX, &flags);
    TSpriteRef band = TSprite::Create(kBandLayer);
    band->SetRegistrationPoint(TVec2(23, 23));
    band->SetPosition(centre);
    band->mDrawFlags = flags;
    if (TAssetMap* assets = CheckerAssets()) band->SetTexture(assets->GetTexture(picture));
    band->mAlpha = 0;
    game.AddSprite(band);

    TFloatingAmount amount;
    amount.text = Format("$%d", run.mScore);
    amount.position = centre;
    // Chosen before the count goes up, since the sound depends on the runs that came before.
    amount.sound = ShortRunSound(mRunsThisTurn);
    amount.band = band;
    amount.color = run.mColor;
    amount.delayMs = *delayMs;
    host.ShowFloatingAmount(amount);
    // Raised before the division, so that the first run does not divide by 0. Starting from 0 the
    // gaps shrink from 500 to 250 and 166, which starts the first four runs at 0, 500, 750 and 916
    // ms.
    ++mRunsThisTurn;
    *delayMs += 500 / mRunsThisTurn;
  }
  LogMessage("Scoring: %d,%d - %d,%d", first.x, first.y, last.x, last.y);
}

void TLineBattle::CheckBoard(TGame& game, TLineBattleHost& host) {
  host.DropPlacedBonusLook();
  TLineList found;
  int filled = game.FindLines(found);
  mBoardFull = IsBoardFull(game.GetBoard(), filled);
  std::vector<TLineRecord> runs(found.begin(), found.end());
  // Shorter runs come first and equal lengths keep the order found. The longest line is thus
  // recorded last, and BattleAnimation, which works from the back, plays it first.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const TLineRecord& a, const TLineRecord& b) { return a.mLength < b.mLength; });

  const bool over = host.IsGameOver();
  const int side = game.GetCurrentSide();
  bool currentHasLine = false;
  for (const TLineRecord& r : runs) currentHasLine = currentHasLine || (r.mLength >= 4 && r.mColor == side && !over);

  // Read once before the loop, so a target reached by a short run below does not stop the other
  // side's runs of this same test.
  const int winner = host.GetWinner();
  int delayMs = 0;
  for (const TLineRecord& r : runs) {
    if (r.mLength < 2) continue;
    if (winner != -1 && r.mColor != winner) continue;
    if (r.mLength >= 4) {
      // A line of the side on turn keeps the other side's lines from being recorded: with four of
      // side 0 and five of side 1 on side 0's turn, only the four are taken. When the host says
      // the game is over no line is recorded, though short runs still score.
      if (over || (r.mColor != side && currentHasLine)) continue;
      RecordLine(game, r);
    } else {
      ScoreShortRun(game, host, r, &delayMs);
    }
  }
}

// Each call handles one checker, the one at mBattleIndex in the last record. A line of four takes
// four calls that light and pay, then a fifth that drops the record and resets the index; once no
// record is left, the next call moves on.
TBattleStep TLineBattle::BattleAnimation(TGame& game, TLineBattleHost& host) {
  LogMessage("eStateBattleAnimation: %d", CheckerGameClock() ? CheckerGameClock()->GetTime() : 0);
  if (mLineRecords.empty()) return {eStateVictoryCheckers, 0};
  TLineCheckers& line = mLineRecords.back();
  const int i = mBattleIndex;
  const int local = game.GetPlayerId();
  if (i == 0 && line[0])
    host.PlaySound(line[0]->GetColor() == local ? str("audio/metro/sfx_win_cheer.ogg?group=1000")
                                                : str("audio/metro/sfx_Other_ScoresFour.ogg?group=1000"));
  if (i < kMaxLineCells && line[i]) {
    TCheckerPtr c = line[i];
    TBoard& board = game.GetBoard();
    TBoardCell cell = board.FindChecker(c);
    // A checker no longer on the board is not activated but still earns its points.
    if (cell.x >= 0) host.ActivateChecker(cell.x, cell.y);
    TVec2 at = board.GetCheckerScreenPos(c);
    const int bonus = c->GetBonus();
    // The table counts from 1 and the index from 0, so the first checker takes entry 1.
    const int step = host.GetStepScore(i + 1);
    host.AddScore(c->GetColor(), bonus + step);
    const bool mine = c->GetColor() == local;
    if (mine) {
      host.GrowScoreAdder("vornetscore", step);
      host.GrowScoreAdder("bonuscheckerscore", bonus);
    }
    TFloatingAmount amount;
    amount.position = at;
    amount.big = true;
    amount.color = c->GetColor();
    int delay;
    if (!bonus) {
      delay = 250;
      int n = std::min(i + 1, 7);
      host.PlaySound(mine ? Format("audio/metro/sfx_%d_in_a_row.ogg?group=1000", n)
                          : Format("audio/metro/sfx_opponent_connect_%d.ogg?group=1000", n));
      amount.text = Format("$%d", step);
    } else {
      delay = 1000;
      TLuaTable* def = c->GetDefinition();
      str sound = def ? def->GetString("bonussound", str()) : str();
      if (!sound.empty()) host.PlaySound(str("audio/metro/") + sound + ".ogg" + kSoundGroup);
      // The definition's list of effects, by its name.
      host.PlayCheckerAnims(c, "bonusanim");
      // A step of 200 with a bonus of 50 reads "$200+$50", and 250 was added to the score above.
      amount.text = Format("$%d+$%d", step, bonus);
    }
    host.ShowFloatingAmount(amount);
    ++mBattleIndex;
    return {eStateBattleAnimation, delay};
  }
  // The line is done (also when an entry is missing).
  mBattleIndex = 0;
  mLineRecords.pop_back();
  return {eStateBattleAnimation, 500};
}

TBattleStep TLineBattle::VictoryCheckers(TGame& game, TLineBattleHost& host) {
  LogMessage("eStateVictoryCheckers: %d", CheckerGameClock() ? CheckerGameClock()->GetTime() : 0);
  // A checker of an earlier line of this turn has already left the board.
  for (const TCheckerPtr& c : mScoredCheckers)
    if (game.GetBoard().FindChecker(c).x >= 0 &&
        std::find(mVictoryCheckers.begin(), mVictoryCheckers.end(), c) == mVictoryCheckers.end())
      mVictoryCheckers.push_back(c);
  // With nothing to throw, the removal states are passed over and the board settles again.
  if (mVictoryCheckers.empty()) return {eStateBattleSettle, 0};
  host.PlaySound(str("audio/metro/sfx_4_checkers_fall.ogg?group=1000"));
  return {eStateRemoveVictoryCheckers, 400};
}

TBattleStep TLineBattle::RemoveVictoryCheckers(TGame& game, std::list<boost::shared_ptr<TSprite>>& flying,
                                               const TVec2& sink, bool rightwards) {
  TBoard& board = game.GetBoard();
  int k = 0;
  for (const TCheckerPtr& c : mVictoryCheckers) {
    TBoardCell cell = board.FindChecker(c);
    if (cell.x >= 0) board.PlaceChecker(cell.x, cell.y, TCheckerPtr(), true, TBoard::kPlaceKeep);
    if (const TSpriteRef& sprite = c->GetSprite()) {
      sprite->ClearForces();
      // The delay grows by 100 with each checker, so the first gets 0 and the fourth 300. Checkers
      // without a sprite count too.
      TKnockOffMotion* motion = new TKnockOffMotion(c, false, true, 100 * k);
      motion->mTarget = sink;
      if (rightwards) {
        // The motion's own sideways speed is always leftwards with a delay.
        sprite->mVelocity.x = std::fabs(sprite->mVelocity.x);
        motion->mStopMovingRight = true;
      } else {
        sprite->mVelocity.x = -std::fabs(sprite->mVelocity.x);
        motion->mStopMovingLeft = true;
      }
      sprite->AddForce(motion);
      sprite->mPosition.z = 1.2f;
      // The list shares ownership, so the sprite lives on after its checker has left the board.
      flying.push_back(sprite);
    }
    ++k;
  }
  mVictoryCheckers.clear();
  return {eStateVictorySprites, 800};
}

TVec2 TLineBattle::ScoredCheckerSink(TGame& game, bool* rightwards) {
  *rightwards = false;
  TWindow* bar = game.GetStatusWindow();
  TWindow* area = game.GetGameWindow();
  if (!bar || !area || bar->GetWidth() <= 0) return TVec2(100, 580);
  TRect b, a;
  bar->GetScreenRect(&b);
  area->GetScreenRect(&a);
  // Both rectangles are in screen coordinates; taking off the area's left edge gives a position
  // inside the game window. A bar from 800 to 1000 and an area starting at 200 give 700, and with
  // the board's centre at 310 the checkers go right.
  const float centre = float(b.mX1 + b.mX2) * 0.5f - float(a.mX1);
  const TBoardLayout& layout = game.GetBoardLayout();
  const float boardCentre = layout.mX + layout.mBoardSize.mX * layout.mXSpacing * 0.5f;
  *rightwards = centre > boardCentre;
  return TVec2(centre, 580);
}

// The match's line-battle members: its records and lists go through one
// battle for the step and come back. The host is the match's friend, so it
// has a name outside this file.
class TMatchBattleHost : public TLineBattleHost {
 public:
  // The game-over answer is fixed when the host is made and holds for the whole step. The table is
  // only borrowed and must outlive the host.
  TMatchBattleHost(TMetroGame* match, TLuaTable* longRun, bool over) : mMatch(match), mLongRun(longRun), mOver(over) {}
  void AddScore(int color, int amount) override { mMatch->AddScore(color, amount); }
  void GrowScoreAdder(const str& key, int amount) override { mMatch->mScoreAdders[key] += amount; }
  int GetStepScore(int index) override { return mLongRun ? TruncToInt(mLongRun->GetNumberAt(index, 0)) : 0; }
  bool IsGameOver() override { return mOver; }
  int GetWinner() override { return mMatch->mWinner; }
  void DropPlacedBonusLook() override { mMatch->DropPlacedBonusLook(); }
  void ActivateChecker(int x, int y) override { mMatch->ActivateChecker(x, y); }
  void PlayCheckerAnims(const TCheckerPtr& checker, const str& list) override {
    mMatch->PlayCheckerAnims(list, checker, checker);
  }
  bool PlaySound(const str& path) override { return mMatch->PlaySoundOnce(path); }
  void ShowFloatingAmount(const TFloatingAmount& amount) override {
    mMatch->ShowFloatingScore(amount.text, amount.position, amount.big, amount.color, amount.sound, amount.band,
                              amount.delayMs);
  }
  static void LoadBattle(TMetroGame& match, TLineBattle& battle);
  static void StoreBattle(const TLineBattle& battle, TMetroGame& match);

 private:
  TMetroGame* mMatch;
  TLuaTable* mLongRun;
  bool mOver;
};

// Records and scored checkers are appended, so the battle must be freshly made. A field added to
// the battle's state has to be copied both here and in StoreBattle, or it is lost after the step.
void TMatchBattleHost::LoadBattle(TMetroGame& match, TLineBattle& battle) {
  for (const TMetroGame::TLineCheckers& r : match.mLineRecords) {
    TLineCheckers line;
    std::copy(std::begin(r.mCheckers), std::end(r.mCheckers), line.begin());
    battle.mLineRecords.push_back(line);
  }
  for (const auto& entry : match.mScoredCheckers) battle.mScoredCheckers.push_back(entry.second);
  battle.mVictoryCheckers.assign(match.mVictoryCheckers.begin(), match.mVictoryCheckers.end());
  battle.mRunsThisTurn = match.mRunsThisTurn;
  battle.mBattleIndex = match.mBattleIndex;
  battle.mBoardFull = match.mBoardFull;
  battle.mLinesFound = match.mLinesFound;
}

void TMatchBattleHost::StoreBattle(const TLineBattle& battle, TMetroGame& match) {
  match.mLineRecords.clear();
  for (const TLineCheckers& line : battle.mLineRecords) {
    TMetroGame::TLineCheckers r;
    std::copy(line.begin(), line.end(), std::begin(r.mCheckers));
    match.mLineRecords.push_back(r);
  }
  match.mScoredCheckers.clear();
  // The match keys these by checker address, so the order of scoring may not survive to the next
  // load.
  for (const TCheckerPtr& c : battle.mScoredCheckers) match.mScoredCheckers[c.get()] = c;
  match.mVictoryCheckers.assign(battle.mVictoryCheckers.begin(), battle.mVictoryCheckers.end());
  match.mRunsThisTurn = battle.mRunsThisTurn;
  match.mBattleIndex = battle.mBattleIndex;
  match.mBoardFull = battle.mBoardFull;
  match.mLinesFound = battle.mLinesFound;
}

// The second scoring table of the match's checker script; owned by the
// caller.
TLuaTable* LongRunTable(TMetroGame& match) {
  return match.GetCheckerScript() ? match.GetCheckerScript()->GetGlobalTable("VNScoring") : nullptr;
}

void CheckMatchBoard(TMetroGame& match) {
  TLineBattle battle;
  TMatchBattleHost::LoadBattle(match, battle);
  // Declared before the host, which holds the bare pointer, so the table is destroyed after it.
  std::unique_ptr<TLuaTable> longRun(LongRunTable(match));
  TMatchBattleHost host(&match, longRun.get(), match.IsBusy());
  battle.CheckBoard(match, host);
  TMatchBattleHost::StoreBattle(battle, match);
}

void StepMatchBattle(TMetroGame& match) {
  const int state = match.GetMatchState();
  if (state != eStateBattleAnimation && state != eStateVictoryCheckers) return;
  TLineBattle battle;
  TMatchBattleHost::LoadBattle(match, battle);
  std::unique_ptr<TLuaTable> longRun(LongRunTable(match));
  TMatchBattleHost host(&match, longRun.get(), match.IsBusy());
  TBattleStep next = state == eStateBattleAnimation ? battle.BattleAnimation(match, host)
                                                    : battle.VictoryCheckers(match, host);
  // Written back before SetState and Schedule, so whatever they set off finds the new lists.
  TMatchBattleHost::StoreBattle(battle, match);
  if (next.state != state) match.SetState(next.state);
  if (next.delayMs > 0) match.Schedule(next.delayMs, true, true, false);
}

void TMetroGame::RemoveVictoryCheckers() {
  mFlashStep = -1;
  // The chat icon dims and comes back: a line was scored.
  mChatDirection = -1;
  TLineBattle battle;
  TMatchBattleHost::LoadBattle(*this, battle);
  // The scored checkers fly off the board to the side bar's foot, where
  // the side bar hides them until the turn is over.
  bool rightwards = false;
  TVec2 sink = TLineBattle::ScoredCheckerSink(*this, &rightwards);
  // The sprites go to the list of the side not on turn: side 0 uses list 1, side 1 uses list 0. No
  // host is needed, as nothing is paid here.
  TBattleStep next = battle.RemoveVictoryCheckers(*this, mFlyingSprites[1 - (mCurrentSide & 1)], sink, rightwards);
  TMatchBattleHost::StoreBattle(battle, *this);
  SetState(next.state);
  Schedule(next.delayMs, true, true, false);
}

// The board test of the match's state 31.
void TMetroGame::CheckBoard() { CheckMatchBoard(*this); }
