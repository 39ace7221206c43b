/*
 * Turns amounts into money text, reads from script tables what runs and special checkers earn, and
 * keeps the match's scores. The scores in mScores change at once, while the shown score follows
 * through the TScoreAdder task, whose mTarget the scoring members move for the local side only.
 * AwardSkillBonus has to run before the FinishSkillBonus calls, since it sets the total they climb
 * to.
 */
#include "game/city/cityscore.h"

#include <cmath>
#include <string>

#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/base/stringtable.h"

// Copies the text and swaps each placeholder for the next number; the numbers 1 and 50 in
// "%d,%03d" give "1,050".
str FillScoreFormat(const str& format, const int* numbers, int count) {
  const char* s = format.c_str();
  std::string out;
  int next = 0;
  for (size_t i = 0; s[i];) {
    if (s[i] != '%') {
      out += s[i++];
      continue;
    }
    if (s[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // "%d" or "%0Nd" with one digit of width; anything else is plain text.
    size_t j = i + 1;
    int width = 0;
    bool zeros = false;
    if (s[j] == '0' && s[j + 1] >= '1' && s[j + 1] <= '9' && s[j + 2] == 'd') {
      zeros = true;
      width = s[j + 1] - '0';
      j += 2;
    }
    if (s[j] != 'd' || next >= count) {
      out += s[i++];
      continue;
    }
    std::string digits = std::to_string(numbers[next++]);
    if (zeros) {
      bool negative = !digits.empty() && digits[0] == '-';
      std::string body = negative ? digits.substr(1) : digits;
      // The minus sign counts toward the width and stays ahead of the zeros: -5 in "%03d" becomes
      // "-05".
      int pad = width - (int)body.size() - (negative ? 1 : 0);
      if (pad > 0) body.insert(0, (size_t)pad, '0');
      digits = negative ? "-" + body : body;
    }
    out += digits;
    i = j + 1;
  }
  return str(out.c_str());
}

// Splits by thousands, so 1234567 gives 1, 234 and 567, and the highest part that is not 0 picks
// the label.
str FormatScore(int amount, const TStringTable* strings) {
  int m = amount / 1000000;
  int t = (amount - m * 1000000) / 1000;
  int u = amount - (m * 1000 + t) * 1000;
  int numbers[3];
  const char* label;
  int count;
  if (m != 0) {
    label = "scoreformatM", numbers[0] = m, numbers[1] = t, numbers[2] = u, count = 3;
  } else if (t != 0) {
    label = "scoreformatT", numbers[0] = t, numbers[1] = u, count = 2;
  } else {
    label = "scoreformatU", numbers[0] = u, count = 1;
  }
  if (!strings) return str(std::to_string(amount).c_str());
  str text;
  strings->GetString(&text, str(label), 0, nullptr);
  return FillScoreFormat(text, numbers, count);
}

str FormatScore(int amount) {
  TPlatform* platform = GetPlatform();
  return FormatScore(amount, platform ? platform->GetStringTable() : nullptr);
}

static int Truncated(double value) {
  // Casting a double that int cannot hold is undefined, so infinities and NaN become 0 and large
  // values stop at the int limits.
  if (!std::isfinite(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return (int)value;
}

int ScoreEntry(TLuaTable* table, const char* key, int def) {
  if (!table) return def;
  return Truncated(table->GetNumber(key, def));
}

int ScoreEntryAt(TLuaTable* table, int index, int def) {
  if (!table) return def;
  return Truncated(table->GetNumberAt(index, def));
}

int RunScore(TLuaTable* scoring, TLuaTable* longRun, int length) {
  if (length < 2) return 0;
  if (length <= 3) return ScoreEntryAt(scoring, length);
  if (!longRun) return 0;
  int sum = 0, last = 0;
  for (int k = 1; k <= length; ++k) {
    // With entries 100, 0, 0, 200, 0 a run of five adds 100, 100, 100, 200 and 200, which makes
    // 700.
    int entry = ScoreEntryAt(longRun, k);
    if (entry != 0) last = entry;
    sum += last;
  }
  return sum;
}

int SkillBonusStep(int victory) {
  int step = victory / 50;
  return step > 0 ? step : 1;
}

int ScoreAdderStep(int current, int target) {
  if (current == target) return current;
  int gap = target - current;
  // A target below the shown score (a negative skill bonus) is met from
  // above the same way, instead of counting away from it.
  if (gap < 0) return gap > -8 ? current - 1 : current + gap / 8;
  // Integer division would give 0 for a gap under 8 and the score would stall, so the last points
  // go one at a time; a gap of 100 moves by 12.
  return gap < 8 ? current + 1 : current + gap / 8;
}

TScoreAdder::TScoreAdder(int* shownScore, TClock* clock, const boost::shared_ptr<int>& roundFlag)
    : TTimedTask(clock), mShown(shownScore), mRoundFlag(roundFlag) {
  LogMessage("ScoreAdder: 0x%x", (unsigned)(uintptr_t)this);
  Schedule(40, true, true, false);
}

TScoreAdder::~TScoreAdder() {
  LogMessage("~ScoreAdder: 0x%x", (unsigned)(uintptr_t)this);
}

bool TScoreAdder::Animate() {
  // The shared flag can still be read after its round has ended, but mShown is a bare pointer, so
  // Detach has to clear it before the int goes away.
  if (!mShown || !mRoundFlag || !*mRoundFlag) return false;
  if (mCurrent != mTarget) {
    mCurrent = ScoreAdderStep(mCurrent, mTarget);
    *mShown = mCurrent;
  }
  return true;
}

// The match's scoring.

#include "game/match/checkertask.h"
#include "game/city/citymatch.h"
#include "game/registry/gameinfo.h"
#include "engine/sound/sound.h"
#include "engine/platform/assetmap.h"

void TMetroGame::AddScore(int side, int amount) {
  if (side != 0 && side != 1) {
    LogMessage("AddScore: no side %d", side);
    return;
  }
  if (side == mPlayerId) {
    if (mScores[side] == 0 && amount != 0) ShowHelp("help_firstscore");
    if (auto* adder = dynamic_cast<TScoreAdder*>(mScoreAdder)) adder->mTarget += amount;
  }
  mScores[side] += amount;
  SidebarSetHouseLevel(side);
  if (mScores[side] >= mVictory && mWinner == -1) {
    mWinner = side;
    PlaySoundOnce(side == mPlayerId ? "audio/metro/sfx_win_building.ogg?group=1000"
                                    : "audio/metro/sfx_lose_boo.ogg?group=1000");
  }
}

int TMetroGame::GetRunScore(int length) { return RunScore(mScoring, mLongRunScoring, length); }

void TMetroGame::AwardSpecialCheckerBonus(const str& kind, const TVec2& where) {
  int bonus = ScoreEntry(mScoring, kind.c_str());
  if (bonus == 0 || !mGameWindow) return;
  // A fire bonus goes to the side on turn, other kinds to the owner of the checker in play; with
  // no such checker the side is -1 and nothing is paid.
  int side = kind == "fire" ? mCurrentSide : (mCheckerInPlay ? mCheckerInPlay->GetColor() : -1);
  if (side != 0 && side != 1) return;
  if (side == mPlayerId) mScoreAdders["specialcheckerbonus"] += bonus;
  AddScore(side, bonus);
  ShowFloatingScore(str::Format("$%d", bonus), TVec2{where.x - 40.0f, where.y}, false, side, str(), nullptr);
}

void TMetroGame::AwardSkillBonus() {
  SetState(eStateSkillBonus);
  if (mWinner != 0 && mWinner != 1) return;
  // The winner gets the target less the loser's score: 1000 against 400 pays 600. It is added here
  // directly, not through AddScore, so the adder's target stays behind and FinishSkillBonus raises
  // it step by step.
  mSkillBonusTotal = mVictory - mScores[1 - mWinner];
  if (mWinner == mPlayerId) mScoreAdders["skillbonus"] = mSkillBonusTotal;
  mScores[mWinner] += mSkillBonusTotal;
  if (mSkillBonusTotal < 0) LogMessage("Assertion failed: mSkillBonusTotal >= 0");
  mSkillBonusShown = 0;
  SidebarSetHouseBonus(1 - mWinner);
  if (TGameInfo* info = GetGameInfo())
    if (boost::shared_ptr<TSound> sound = info->GetAssets().GetSound("audio/metro/sfx_skill_score.ogg?group=1000"))
      mSkillSoundHandle = sound->Play(true);
}

void TMetroGame::FinishSkillBonus() {
  auto* adder = dynamic_cast<TScoreAdder*>(mScoreAdder);
  if (mWinner != 0 && mWinner != 1) {
    SetState(eStateGameOver);
    return;
  }
  int step = SkillBonusStep(mVictory);
  mSkillBonusShown += step;
  SidebarSetHouseBonusLevel();
  // With a total of 600 and a step of 20, calls 1 to 30 raise the target and call 31 passes the
  // total and ends the climb.
  if (mSkillBonusShown <= mSkillBonusTotal) {
    if (mWinner == mPlayerId && adder) adder->mTarget += step;
    return;
  }
  // Sets the exact score, since a total that is no multiple of the step leaves a remainder.
  if (mWinner == mPlayerId && adder) adder->mTarget = mScores[mWinner];
  SetState(eStateGameOver);
  if (TGameInfo* info = GetGameInfo())
    if (boost::shared_ptr<TSound> sound = info->GetAssets().GetSound("audio/metro/sfx_skill_score.ogg?group=1000"))
      sound->Stop(mSkillSoundHandle);
}

void TMetroGame::ClearScoreAdder() {
  // The old adder ends with its round; the new round gets its own.
  if (auto* adder = dynamic_cast<TScoreAdder*>(mScoreAdder)) adder->Detach();
  // The old adder writes to this same int, so it is detached before the reset and before its
  // pointer is replaced.
  mShownScore = 0;
  auto* adder = new TScoreAdder(&mShownScore, CheckerGameClock(), GetRoundFlag());
  mScoreAdder = adder;
  mTasks.Add(adder);
}

void TMetroGame::CountDestroyedChecker(int color) {
  if (mCurrentSide == mPlayerId && color != mPlayerId) ++mDestroyed;
}
