/*
 * Keeps one animation and one packed state word for each board column. SetHilite changes the words
 * and starts the matching animation scripts, with mHilitedColumn holding the single highlighted
 * column or -1, and Draw places each animation over its column. Load reads an offset and a
 * sequence table from script and starts phase 1; from there each NextFlash task waits out one
 * phase and starts the next. Those tasks can outlive their owner, so they share its alive flag.
 */
#include "game/classic/flash.h"

#include <memory>

#include "engine/sprite/animation.h"
#include "game/classic/classicgame.h"
#include "engine/platform/assetmap.h"
#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"

namespace {
const char kHiliteAnimation[] = "common/hilite.xml";
const char kSelectSound[] = "audio/common/sfx_select_column.ogg?group=1000";
// GetSequenceEntry returns a reference, so its answer for a bad index needs an object that stays
// alive.
const TFlashSequenceEntry kEmptyEntry;
}  // namespace

TColumnFlash::TColumnFlash() : mAliveFlag(new int(1)) {}

// Clearing the flag is enough for a NextFlash still waiting: it holds its own reference to the
// flag and then leaves the owner alone.
TColumnFlash::~TColumnFlash() {
  *mAliveFlag = 0;
  for (TAnimation* a : mAnimations) delete a;
  ReleaseSequence();
}

// A clock set on the object goes before the game clock; the answer is null when there is neither.
TClock* TColumnFlash::Clock() const {
  if (mClock) return mClock;
  TGameInfo* info = GetGameInfo();
  return info ? &info->GetGameClock() : nullptr;
}

// Can be called again: the old table and animations are freed before new ones are made, and a
// negative column count becomes 0.
void TColumnFlash::Load(int columns, TScript* script) {
  mColumnCount = columns > 0 ? columns : 0;
  mStates.assign(size_t(mColumnCount), 0u);
  mFlashOffset = TVec2(0, 0);
  ReleaseSequence();
  if (script) {
    // The offset table is freed after reading, while the sequence table is kept for later phases
    // until ReleaseSequence.
    if (std::unique_ptr<TLuaTable> offset{script->GetGlobalTable("FlashOffset")})
      mFlashOffset = TVec2(float(offset->GetNumber("x", 0.0)), float(offset->GetNumber("y", 0.0)));
    mSequenceTable = script->GetGlobalTable("FlashSequence");
  }
  mEntries.assign(1, TFlashSequenceEntry());
  for (TAnimation* a : mAnimations) delete a;
  mAnimations.clear();
  for (int i = 0; i < mColumnCount; ++i) {
    TAnimation* a = new TAnimation();
    a->SetClock(Clock());
    mAnimations.push_back(a);
  }
  mSprites.assign(size_t(mColumnCount), boost::shared_ptr<TSprite>());
  // Phases count from 1, as Lua tables do.
  StartFlashPhase(1);
}

void TColumnFlash::ClearColumns() {
  for (uint32_t& s : mStates) s = 0;
}

// The position is that of row 0 plus the script's offset; without a game only the offset is left.
TVec2 TColumnFlash::GetColumnPosition(int column) const {
  TVec2 p(0, 0);
  if (mGame) p = mGame->GetBoardLayout().CellToPixel(column, 0);
  return TVec2(p.x + mFlashOffset.x, p.y + mFlashOffset.y);
}

uint32_t TColumnFlash::GetStateWord(int column) const { return ValidColumn(column) ? mStates[size_t(column)] : 0u; }

bool TColumnFlash::IsColumnFlashing(int column) const {
  return ValidColumn(column) && SequenceField(column) != 0 && DisplayState(column) == kColumnFlashing;
}

int TColumnFlash::GetColumnSequence(int column) const { return ValidColumn(column) ? SequenceField(column) : 0; }

const TFlashSequenceEntry& TColumnFlash::GetSequenceEntry(int index) const {
  if (index < 0 || size_t(index) >= mEntries.size()) return kEmptyEntry;
  return mEntries[size_t(index)];
}

str TColumnFlash::GetStepText(const TFlashSequenceEntry& entry, const std::function<str()>& randomSpecialType) const {
  if (entry.mKind == "morpher" && entry.mMode == "random" && randomSpecialType) return randomSpecialType();
  return str();
}

TAnimation* TColumnFlash::GetColumnAnimation(int column) const {
  return ValidColumn(column) && size_t(column) < mAnimations.size() ? mAnimations[size_t(column)] : nullptr;
}

// Fades only a column whose sequence is still 2, then clears its display bits: 0x42 becomes 0x02.
// The remembered column is forgotten in either case.
void TColumnFlash::RemoveHilite() {
  int c = mHilitedColumn;
  if (ValidColumn(c) && SequenceField(c) == 2) {
    if (TAnimation* a = GetColumnAnimation(c)) {
      a->Load(kHiliteAnimation, "", "");
      a->RunScript("FadeOut", true);
    }
    mStates[size_t(c)] &= ~0xf0u;
  }
  mHilitedColumn = -1;
}

void TColumnFlash::SetHilite(int column, int sequence, int displayState) {
  // Column -1 with sequence 2 and state 0 is the request to remove the highlight, so it must be
  // caught before the column check rejects -1.
  if (column == -1 && sequence == 2 && displayState == 0) {
    if (mHilitedColumn != -1) RemoveHilite();
    return;
  }
  if (!ValidColumn(column)) {
    LogMessage("TColumnFlash::SetHilite: column %d is not on the board (%d columns)", column, mColumnCount);
    return;
  }
  if (!mAnimations.empty()) {
    // Sequence 0 changes the display bits alone. The script to run depends on the old state, so
    // that is read before it is overwritten.
    if (sequence == 0) {
      if (column == mHilitedColumn) RemoveHilite();
      TAnimation* a = GetColumnAnimation(column);
      if (a && DisplayState(column) == kColumnFlashing) a->RunScript("UnDrop", true);
      if (a && DisplayState(column) == kColumnGlowing) a->RunScript("FadeOut", true);
      mStates[size_t(column)] = (mStates[size_t(column)] & ~0xf0u) | (uint32_t(displayState & 0xf) << 4);
      return;
    }
    switch (displayState) {
      case kColumnGlowing:
      case kColumnFlashing:
      case kColumnClearing:
        // Another effect takes the column over, so it is forgotten without a fade; a later
        // RemoveHilite would otherwise clear the new state.
        if (column == mHilitedColumn) mHilitedColumn = -1;
        break;
      case kColumnHighlighted:
        // Already highlighted: neither the fade-in nor the sound starts again.
        if (column == mHilitedColumn) break;
        // A column busy with another effect refuses the highlight, and the one shown elsewhere is
        // taken off as well.
        if (DisplayState(column) != kColumnIdle && DisplayState(column) != kColumnHighlighted) {
          RemoveHilite();
          return;
        }
        if (mHilitedColumn != -1) RemoveHilite();
        if (TAnimation* a = GetColumnAnimation(column)) {
          a->Load(kHiliteAnimation, "", "");
          a->RunScript("FadeIn", true);
        }
        if (TGameInfo* info = GetGameInfo())
          if (boost::shared_ptr<TSound> sound = info->GetAssets().GetSound(kSelectSound)) sound->Play(false);
        mHilitedColumn = column;
        break;
      default:
        break;
    }
  }
  // The low four bits hold the sequence and the next four the display state: sequence 2 with state
  // 3 gives 0x32.
  uint32_t& word = mStates[size_t(column)];
  if (sequence != 0) word = (word & ~0xfu) | uint32_t(sequence & 0xf);
  word = (word & ~0xf0u) | (uint32_t(displayState & 0xf) << 4);
}

void TColumnFlash::Draw(float x, float y) {
  TPlatform* p = GetPlatform();
  for (int c = 0; c < mColumnCount; ++c) {
    TVec2 pos = GetColumnPosition(c);
    bool glow = SequenceField(c) == 2;
    if (p) p->SetBlendMode(glow ? 3 : 0);
    if (TAnimation* a = GetColumnAnimation(c)) a->Draw(pos.x + x, pos.y + y, glow ? 0.5f : 1.0f, 1.0f, 0, 0);
  }
  // Puts the blend mode back to 0, so that later drawing does not inherit a glowing column's mode.
  if (p) p->SetBlendMode(0);
}

void TColumnFlash::StartFlashPhase(int phase) {
  LogMessage("Starting flash phase %d", phase);
  if (!mSequenceTable) return;
  // A phase beyond the end of the table has no entry, and that ends the chain.
  std::unique_ptr<TLuaTable> entry{mSequenceTable->GetTableAt(phase)};
  if (!entry) return;
  // Scaled by 1000 and cut to a whole number: 0.25 gives 250. A missing time, or one under 0.001,
  // gives 0 and no further phase follows.
  int delay = int(entry->GetNumber("time", 0.0) * 1000.0);
  if (delay != 0) {
    NextFlash* next = new NextFlash(this, phase + 1, delay, Clock());
    LogMessage("Starting NextFlash %x, time %d", unsigned(reinterpret_cast<uintptr_t>(next)), delay);
    AddGameTask(next);
  }
}

void TColumnFlash::ReleaseSequence() {
  delete mSequenceTable;
  mSequenceTable = nullptr;
}

NextFlash::NextFlash(TColumnFlash* owner, int phase, int32_t delay, TClock* clock)
    : TTimedTask(clock), mOwner(owner), mPhase(phase), mAliveFlag(owner->GetAliveFlag()) {
  Schedule(delay, false, true, false);
}

NextFlash::~NextFlash() { LogMessage("Destroying NextFlash %x", unsigned(reinterpret_cast<uintptr_t>(this))); }

// Runs once. The flag is tested before the owner is used, and StartFlashPhase makes a new task if
// another phase follows.
bool NextFlash::Animate() {
  if (*mAliveFlag == 1 && mOwner) mOwner->StartFlashPhase(mPhase);
  return false;
}
