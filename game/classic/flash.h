// Column highlighting for the city match: a state word and an animation per
// board column (glow under the pointer, flash sequences), and the timetable
// of flash phases read from the checker script's "FlashSequence" table.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "engine/base/str.h"
#include "engine/base/task.h"

class TAnimation;
class TClock;
class TGame;
class TLuaTable;
class TScript;
class TSprite;

// Display states of a column (bits 4-7 of its state word).
enum EColumnState {
  kColumnIdle = 0,
  kColumnGlowing = 1,
  kColumnHighlighted = 2,
  kColumnFlashing = 3,
  kColumnClearing = 4,
};

struct TFlashSequenceEntry {
  boost::shared_ptr<void> mObject;
  int32_t mValue = -1;
  bool mFlag1 = false, mFlag2 = false, mFlag3 = false;
  str mKind, mMode, mName, mExtra;
};

class TColumnFlash {
 public:
  TColumnFlash();
  ~TColumnFlash();
  TColumnFlash(const TColumnFlash&) = delete;
  TColumnFlash& operator=(const TColumnFlash&) = delete;

  void Load(int columns, TScript* checkerScript);
  void ClearColumns();
  TVec2 GetColumnPosition(int column) const;
  bool IsColumnFlashing(int column) const;
  int GetColumnSequence(int column) const;
  // Index 0 is the empty entry; an index past the list gives it too.
  const TFlashSequenceEntry& GetSequenceEntry(int index) const;
  // The step text a move carries: for a "morpher" entry in "random" mode a
  // special checker kind the match draws with its own generator.
  str GetStepText(const TFlashSequenceEntry& entry, const std::function<str()>& randomSpecialType) const;
  void SetHilite(int column, int sequence, int displayState);
  void RemoveHilite();
  void Draw(float x, float y);
  void StartFlashPhase(int phase);
  void ReleaseSequence();

  void SetGame(TGame* game) { mGame = game; }
  // The clock the phases and animations run on; the registry's game clock
  // unless set.
  void SetClock(TClock* clock) { mClock = clock; }
  int GetColumnCount() const { return mColumnCount; }
  int GetHighlightedColumn() const { return mHilitedColumn; }
  uint32_t GetStateWord(int column) const;
  TVec2 GetFlashOffset() const { return mFlashOffset; }
  TAnimation* GetColumnAnimation(int column) const;
  const boost::shared_ptr<int>& GetAliveFlag() const { return mAliveFlag; }

 private:
  bool ValidColumn(int column) const { return column >= 0 && column < mColumnCount; }
  int DisplayState(int column) const { return int((mStates[size_t(column)] >> 4) & 0xf); }
  int SequenceField(int column) const { return int(mStates[size_t(column)] & 0xf); }
  TClock* Clock() const;

  boost::shared_ptr<int> mAliveFlag;
  int32_t mColumnCount = 0;
  int32_t mHilitedColumn = -1;
  std::vector<uint32_t> mStates;
  TGame* mGame = nullptr;
  std::vector<TFlashSequenceEntry> mEntries;
  TLuaTable* mSequenceTable = nullptr;
  TVec2 mFlashOffset{0, 0};
  std::vector<TAnimation*> mAnimations;
  std::vector<boost::shared_ptr<TSprite>> mSprites;
  TClock* mClock = nullptr;
};

// Starts the next flash phase once, after its delay, unless its owner is
// gone by then.
class NextFlash : public TTimedTask {
 public:
  NextFlash(TColumnFlash* owner, int phase, int32_t delay, TClock* clock);
  ~NextFlash() override;
  bool Animate() override;

 private:
  TColumnFlash* mOwner;
  int mPhase;
  boost::shared_ptr<int> mAliveFlag;
};
