// The city side bar: houses, bonus houses, the winning key, the point burst,
// the hand dialer, the kicker and the pointer over the hand.
#include "game/city/statuswindow.h"

#include <cmath>
#include <memory>

#include "game/match/blendedsprite.h"
#include "game/match/checker.h"
#include "game/city/citymatch.h"
#include "game/city/cityscreen.h"
#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/window/mousehover.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/script/scriptbind.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"
#include "engine/base/stringtable.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

constexpr const char* kStatusSource = "game/statuswindow";
constexpr float kPi = 3.14159265f;
// The corners of the turning square, one per slot.
constexpr float kCorner[4][2] = {{-0.707f, -0.707f}, {-0.707f, 0.707f}, {0.707f, 0.707f}, {0.707f, -0.707f}};

// Null while there is no window manager; the readers below then fall back to defaults or zero.
TWindowScript* SharedScript() {
  TWindowManager* wm = GetWindowManager();
  return wm ? wm->GetScript() : nullptr;
}

// Reads count numbers of a global table; a missing table leaves them.
void ReadNumbers(const char* name, float* out, int count) {
  TWindowScript* script = SharedScript();
  if (!script) return;
  // The caller owns the returned table, so the smart pointer frees it on return.
  std::unique_ptr<TLuaTable> table(script->GetGlobalTable(name));
  if (!table) return;
  // Lua arrays start at 1. An entry missing from a table that exists reads as 0 and replaces the
  // caller's default.
  for (int i = 0; i < count; ++i) out[i] = float(table->GetNumberAt(i + 1, 0));
}

// Unlike ReadNumbers, this has no default to keep: without a script the value is 0.
float ReadNumber(const char* name) {
  TWindowScript* script = SharedScript();
  return script ? float(script->GetGlobalNumber(name)) : 0.0f;
}

boost::shared_ptr<TTexture> StatusTexture(const str& name) {
  TGameInfo* info = GetGameInfo();
  return info ? info->GetAssets().GetTexture(name) : boost::shared_ptr<TTexture>();
}

void PlayRegistrySound(const char* path) {
  TGameInfo* info = GetGameInfo();
  if (!info) return;
  if (boost::shared_ptr<TSound> sound = info->GetAssets().GetSound(path)) sound->Play(false);
}

void Show(TWindow* w, bool on) {
  if (w) w->SetVisible(on);
}

}  // namespace

// Attaches to the first running game and loads the layout from script globals. The arrays are
// filled with the members' present values before ReadNumbers, so a table that is absent leaves
// those in force. Child windows are looked up later, in PostCreate.
StatusWindow::StatusWindow() {
  TGameInfo* info = GetGameInfo();
  if (info && !info->GetGames().empty()) {
    mGame = info->GetGames().front();
    // The flag is shared with the game, so LiveGame can tell that the game is gone without
    // touching its pointer.
    mGameAlive = mGame->GetAliveFlag();
  }
  mLastDrawTime = GetPlatformTime();
  mPointParticles = new TLuaParticleSystem();
  if (!mPointParticles->Load("fx/qrx_ui_pointscored.lua")) LogMessage("Failed to load fx/qrx_ui_pointscored.lua");
  // Marks the effect as finished so that DrawSprites skips it until something starts a burst.
  mPointParticles->SetDone();

  float hand[8] = {};
  for (int i = 0; i < 4; ++i) hand[2 * i] = mHandLayout[i].x, hand[2 * i + 1] = mHandLayout[i].y;
  ReadNumbers("HandLayout", hand, 8);
  for (int i = 0; i < 4; ++i) mHandLayout[i] = TVec2{hand[2 * i], hand[2 * i + 1]};
  mJiggle = ReadNumber("gJiggleAmount");
  float dialer[2] = {mDialerPos.x, mDialerPos.y};
  ReadNumbers("Dialer", dialer, 2);
  mDialerPos = TVec2{dialer[0], dialer[1]};
  float rotator[3] = {float(mRotatorCentre[0]), float(mRotatorCentre[1]), mRotatorRadius};
  ReadNumbers("RotatorData", rotator, 3);
  mRotatorCentre[0] = int(rotator[0]);
  mRotatorCentre[1] = int(rotator[1]);
  mRotatorRadius = rotator[2];
  float houses[8] = {};
  ReadNumbers("HouseCoords", houses, 8);
  // The flat table holds bottom x, y and top x, y for house 0, then the same for house 1, so the
  // bottom of house 1 is read from entries 4 and 5.
  for (int h = 0; h < 2; ++h)
    for (int end = 0; end < 2; ++end) mHouseCoords[h][end] = TVec2{houses[4 * h + 2 * end], houses[4 * h + 2 * end + 1]};
  float checkers[3] = {mCheckerRadius, mCheckerCentre[0], mCheckerCentre[1]};
  ReadNumbers("CheckersData", checkers, 3);
  mCheckerRadius = checkers[0];
  mCheckerCentre[0] = checkers[1];
  mCheckerCentre[1] = checkers[2];
  float key[2] = {mWinningKeyPos.x, mWinningKeyPos.y};
  ReadNumbers("WinningKeyCoords", key, 2);
  mWinningKeyPos = TVec2{key[0], key[1]};
  float tint[3] = {mWinningKeyTint.r, mWinningKeyTint.g, mWinningKeyTint.b};
  ReadNumbers("WinningKeyTint", tint, 3);
  mWinningKeyTint = TColor(tint[0], tint[1], tint[2], 1.0f);
  // A working copy that DrawSprites brightens; the tint itself stays as read so that ClearHand can
  // restore it. The start alpha below is kept for the same reason.
  mWinningKeyColour = mWinningKeyTint;
  mCheckerHilightAlpha = ReadNumber("CheckerHilightAlpha");
  mHouseTopOffset = ReadNumber("HouseTopOffset");
  mHouseBonusAlpha = ReadNumber("HouseBonusAlpha");
  mWinningKeyFadeSpeed = ReadNumber("WinningKeyFadeSpeed");
  mWinningKeyAlphaStart = mWinningKeyAlpha = ReadNumber("WinningKeyAlpha");
}

StatusWindow::~StatusWindow() {
  if (TMetroGame* game = LiveGame()) {
    // Cleared before the game is told, so that LiveGame finds nothing from here on. The game's
    // link is dropped just when it still points at this window, since another may have taken its
    // place.
    mGame = nullptr;
    if (game->GetStatusWindow() == this) game->SetStatusWindow(nullptr);
  }
  mSprites.Clear();
  mKicker.reset();
  for (auto& slot : mSlots) slot.reset();
  mCheckerHilight.reset();
  mWinningKey.reset();
  delete mPointParticles;
}

// The flag must be tested before the cast, because dynamic_cast reads the object and a destroyed
// game may not be read. A game of another class also gives null.
TMetroGame* StatusWindow::LiveGame() const {
  if (!mGame || !mGameAlive || !*mGameAlive) return nullptr;
  return dynamic_cast<TMetroGame*>(mGame);
}

// The pointer and the alive flag are replaced together; a flag left from another game would make
// LiveGame answer for the wrong one.
void StatusWindow::SetGame(TGame* game) {
  mGame = game;
  mGameAlive = game ? game->GetAliveFlag() : boost::shared_ptr<int>();
}

// Builds the kicker and the highlight, links up with the game, starts the window animation and
// finds the child windows.
void StatusWindow::PostCreate() {
  TGameInfo* info = GetGameInfo();
  mKicker = TAnimSprite::Create(300);
  if (info) mKicker->mAnimation.SetClock(&info->GetGameClock());
  if (!mKicker->LoadScript("metro/sidebar/kicker.lua", "RestPosition"))
    LogMessage("StatusWindow: metro/sidebar/kicker.lua did not load");
  if (TScript* script = mKicker->mAnimation.GetScriptObject()) {
    lua_State* L = script->GetState();
    // Lets the kicker's script push the selected checker outwards: the amount it passes is kept by
    // MoveChecker and applied in Animate.
    LuaSetGlobalClosure(L, "MoveChecker", [&] { LuaBindMethod(L, this, &StatusWindow::MoveChecker); });
  }
  mKicker->SetPosition(mDialerPos);
  mSprites.AddSprite(mKicker);

  // The highlight is not in the sprite list yet; ShowArrowHilight adds it when it first has a slot
  // to mark.
  mCheckerHilight = TBlendedSprite::Create(310, 0);
  mCheckerHilight->SetTexture(StatusTexture("metro/sidebar/checkerhighlight"));
  mCheckerHilight->mAlpha = mCheckerHilightAlpha;
  mCheckerHilight->SetVisible(false);

  ClearHand();
  if (TGame* game = LiveGame()) game->SetStatusWindow(this);
  if (TTimedTask* task = GetWindowAnimation()) {
    if (info) task->SetClock(&info->GetGameClock());
    StartWindowAnimation(16, true, true, false);
  }

  auto bitmap = [this](const char* name) { return CastTo<TBitmapWindow>(FindChild(name)); };
  mLeftHouse = bitmap("lefthouse");
  mRightHouse = bitmap("righthouse");
  mLeftHouseTop = bitmap("lefthousetop");
  mRightHouseTop = bitmap("righthousetop");
  mLeftHouseBonus = bitmap("lefthousebonus");
  mRightHouseBonus = bitmap("righthousebonus");
  mLeftHouseBonusTop = bitmap("lefthousebonustop");
  mRightHouseBonusTop = bitmap("righthousebonustop");
  mLeftPlayerHilight = bitmap("leftplayerhilight");
  mRightPlayerHilight = bitmap("rightplayerhilight");

  // ClearHand above made the same calls before the house windows were looked up, so they had
  // nothing to place. They are repeated now that the windows are known.
  SetHouseLevel(0, 0);
  SetHouseLevel(1, 0);
  SetHouseBonusLevel(0, 0);
  SetHouseBonusLevel(1, 0);
  SetHouseBonus(false, 0);
  SetHouseBonus(false, 1);
  // The kicker window covers the side bar, so that the tree draws it.
  TKickerWindow* kicker = new TKickerWindow(this);
  kicker->SetSize(GetWidth(), GetHeight());
  AddChild(kicker, true);
  mKickerWindow = kicker;
}

// ---- houses

void StatusWindow::SetupPlayers(bool leftHouseRed) {
  // An unchanged side returns here, so the pictures are not reloaded and the bonus tops are not
  // stretched again.
  if (leftHouseRed == mLeftHouseRed) return;
  mLeftHouseRed = leftHouseRed;
  // A bonus house wears the opposite colour to the house it covers: with red on the left,
  // lefthouse is red and lefthousebonus is blue.
  const char* own = leftHouseRed ? "red" : "blue";
  const char* other = leftHouseRed ? "blue" : "red";
  struct Row {
    const char* child;
    str picture;
  } rows[] = {
      {"lefthouse", str::Format("metro/sidebar/%s_house", own)},
      {"righthousebonus", str::Format("metro/sidebar/%s_house", own)},
      {"lefthousetop", str::Format("metro/sidebar/%s_house_top", own)},
      {"righthousebonustop", str::Format("metro/sidebar/%s_house_top", own)},
      {"righthouse", str::Format("metro/sidebar/%s_house", other)},
      {"lefthousebonus", str::Format("metro/sidebar/%s_house", other)},
      {"righthousetop", str::Format("metro/sidebar/%s_house_top", other)},
      {"lefthousebonustop", str::Format("metro/sidebar/%s_house_top", other)},
      {"leftplayerhilight", str::Format("metro/sidebar/%shilite", own)},
      {"rightplayerhilight", str::Format("metro/sidebar/%shilite", other)},
      // There is one score-area picture for both colours.
      {"scorearea", str("metro/sidebar/p1-red")},
  };
  for (const Row& row : rows)
    if (TBitmapWindow* w = CastTo<TBitmapWindow>(FindChild(row.child))) {
      w->SetTexture(StatusTexture(row.picture), 1.0f);
      w->SetAlpha(1.0f);
    }
  if (leftHouseRed) LogMessage("SetLeftHouseRed(true)");
  // Makes the bonus top taller by the height of the bonus house, after the new textures are set.
  for (int h = 0; h < 2; ++h)
    if (TBitmapWindow* top = HouseBonusTop(h))
      if (TBitmapWindow* bonus = HouseBonus(h)) top->SetSize(top->GetWidth(), bonus->GetHeight() + top->GetHeight());
}

// Interpolates between the two ends without clamping. With the bottom at y 400 and the top at y
// 200, level 0.25 gives 350, and level 1.5 gives 100, beyond the top.
TVec2 StatusWindow::HousePoint(int h, float level) const {
  const TVec2& bottom = mHouseCoords[h][0];
  const TVec2& top = mHouseCoords[h][1];
  return TVec2{bottom.x + (top.x - bottom.x) * level, bottom.y + (top.y - bottom.y) * level};
}

// Logs a colour or a level out of range; false for a colour without a
// house (a level out of range goes on and moves the house past its end).
static bool CheckHouseArgs(int colour, float level, int line) {
  if (colour != 0 && colour != 1) SKV_ASSERT_AT(false && "color==0 || color==1", kStatusSource, line);
  // Written as a negated range so that a level that is not a number fails it too.
  if (!(level >= 0 && level <= 1)) SKV_ASSERT_AT(false && "level>=0 && level <= 1", kStatusSource, line + 1);
  return colour == 0 || colour == 1;
}

// Moves a house and its top to the level, notes when the local player's house is full and sets off
// the point burst on that side.
void StatusWindow::SetHouseLevel(int colour, float level) {
  if (!CheckHouseArgs(colour, level, 717)) return;
  int h = HouseOf(colour);
  TBitmapWindow* house = House(h);
  if (!house) return;
  TVec2 p = HousePoint(h, level);
  house->SetPosition(int(p.x), int(p.y));
  // Both heights are cut to whole pixels separately, so the gap stays constant: y 100.7 with an
  // offset of 12.9 gives 100 and 88, and y 101.2 gives 101 and 89.
  if (TBitmapWindow* top = HouseTop(h)) top->SetPosition(int(p.x), int(p.y) - int(mHouseTopOffset));
  TMetroGame* game = LiveGame();
  // Stays set until ClearHand, even if the level drops again; DrawSprites brightens the winning
  // key while it is set.
  if (level == 1.0f && game && colour == game->GetPlayerId() && !mLocalHouseFull) mLocalHouseFull = true;
  // Level 0 is what the resets pass, so they cause no burst.
  if (level != 0.0f && mPointParticles && mPointParticles->mScript)
    mPointParticles->mScript->DoLuaString(h == 0 ? "SpewLeft()" : "SpewRight()");
}

// Needs the house top and both bonus windows; if one is missing, nothing changes.
void StatusWindow::SetHouseBonus(bool on, int colour) {
  if (colour != 0 && colour != 1) {
    SKV_ASSERT_AT(false && "color==0 || color==1", kStatusSource, 881);
    return;
  }
  int h = HouseOf(colour);
  TBitmapWindow* top = HouseTop(h);
  TBitmapWindow* bonus = HouseBonus(h);
  TBitmapWindow* bonusTop = HouseBonusTop(h);
  if (!top || !bonus || !bonusTop) return;
  if (on) {
    TRect r;
    top->GetScreenRect(&r);
    bonusTop->SetAlpha(mHouseBonusAlpha);
    bonus->SetAlpha(mHouseBonusAlpha);
    bonusTop->SetVisible(true);
    bonus->SetVisible(true);
    // The house top's screen point, in the bonus top's parent's coordinates.
    TRect own(0, 0, 0, 0);
    // The house top was measured on the screen, while positions count from the parent. Without a
    // parent the rectangle stays zero and the screen point is used unchanged.
    if (TWindow* parent = bonusTop->GetParent()) parent->GetScreenRect(&own);
    bonusTop->SetPosition(r.mX1 - own.mX1, r.mY1 - own.mY1);
    // The bonus house stands under its top, over the loser's house: one
    // translucent house that then climbs, not a body left at the bottom.
    if (TWindow* house = House(h)) bonus->SetPosition(house->GetRect().mX1, house->GetRect().mY1);
  } else {
    top->SetAlpha(1.0f);
    bonusTop->SetVisible(false);
    bonus->SetVisible(false);
  }
}

// Moves the bonus house without showing it; SetHouseBonus decides whether it is visible.
void StatusWindow::SetHouseBonusLevel(int colour, float level) {
  if (!CheckHouseArgs(colour, level, 913)) return;
  int h = HouseOf(colour);
  TBitmapWindow* bonusTop = HouseBonusTop(h);
  if (!bonusTop) return;
  TVec2 p = HousePoint(h, level);
  // Placed as the house and its top are, so that the bonus house and its
  // top climb together.
  bonusTop->SetPosition(int(p.x), int(p.y) - int(mHouseTopOffset));
  if (TBitmapWindow* bonus = HouseBonus(h)) bonus->SetPosition(int(p.x), int(p.y));
}

// Picks the key picture from the most specific name down: building 7 with variant b tries
// bldgkeys_07b, then bldgkeys_07, then bldgkeys_00. A negative building removes the key, and a
// negative scale keeps the current one.
void StatusWindow::SetKeys(int building, char variant, float scale, float) {
  boost::shared_ptr<TTexture> key;
  if (building >= 0) {
    str name = variant ? str::Format("metro/map/bldgkeys_%02d%c", building, variant) : str();
    if (name.length()) key = TTexture::Get(name, 0);
    if (!key) key = TTexture::Get(str::Format("metro/map/bldgkeys_%02d", building), 0);
    if (!key) key = TTexture::Get("metro/map/bldgkeys_00", 0);
  }
  mWinningKey = key;
  if (scale >= 0) mWinningKeyScale = scale;
}

bool StatusWindow::RemoveSprite(const boost::shared_ptr<TSprite>& sprite) {
  return sprite && mSprites.RemoveSprite(sprite);
}

// ---- hand, dialer and kicker

void StatusWindow::GetSlotPosition(TVec2& out, int slot) const {
  // The selected slot lands on place 0. With 4 slots and rotation 1, slot 1 gives 4 % 4 = 0 and
  // slot 0 gives 3. The second modulo turns a negative remainder into a valid index.
  int place = ((mSlotCount - mRotation + slot) % mSlotCount + mSlotCount) % mSlotCount;
  out = mHandLayout[place];
}

// Tests squares reaching 23 to each side of the resting places, edges excluded, and returns the
// first match or -1. The sprites' positions during a turn are not consulted.
int StatusWindow::HitTestSlot(const TPoint& p) const {
  for (int i = 0; i < 4; ++i) {
    TVec2 q;
    GetSlotPosition(q, i);
    if (q.x - 23 < p.mX && p.mX < q.x + 23 && q.y - 23 < p.mY && p.mY < q.y + 23) return i;
  }
  return -1;
}

bool StatusWindow::IsInDialer(const TPoint& p) const {
  int dx = p.mX - mRotatorCentre[0];
  int dy = p.mY - mRotatorCentre[1];
  // Compares squares, which saves a square root. A point exactly on the circle is outside.
  return float(dx * dx + dy * dy) < mRotatorRadius * mRotatorRadius;
}

// Puts a sprite in a slot, or empties the slot if it is null. The sprite joins the drawing list
// before the slot is checked, so one with a slot out of range is still drawn.
void StatusWindow::SetSlot(const boost::shared_ptr<TSprite>& sprite, int slot) {
  if (sprite) mSprites.AddSprite(sprite);
  if (slot < 0 || slot >= 4) return;
  LogMessage("Setting slot %d to %x", slot, unsigned(uintptr_t(sprite.get())));
  // The comparison matters when the same sprite is set again, as it would otherwise be removed
  // right after being added.
  if (mSlots[slot] && mSlots[slot] != sprite) mSprites.RemoveSprite(mSlots[slot]);
  mSlots[slot] = sprite;
  if (sprite) {
    TVec2 at;
    GetSlotPosition(at, slot);
    sprite->SetPosition(at);
  }
}

// Returns the bar to the start of a match. It also runs from PostCreate, so it has to cope with
// house windows not yet found.
void StatusWindow::ClearHand() {
  mWinningKeyColour = mWinningKeyTint;
  mWinningKeyAlpha = mWinningKeyAlphaStart;
  mRotation = mPrevRotation = 0;
  // At 270 degrees slot 0 stands up and to the right of the centre. Slot 1 reaches that spot at
  // 180 degrees, which is why AnimateDialer takes off 90 for a step forward.
  mDialerAngle = mDialerTarget = 270.0f;
  mDialerProgress = 0.0f;
  mKickAmount = 0.0f;
  mKickerUnlocked = true;
  mHoverSlot = mHoverTime = 0;
  mLocalHouseFull = false;
  mLastDrawTime = GetPlatformTime();
  if (mPointParticles) mPointParticles->SetDone();
  mPointParticlesPos = TVec2{0.0f, 0.0f};
  for (auto& slot : mSlots) {
    if (slot) mSprites.RemoveSprite(slot);
    slot.reset();
  }
  SetHouseLevel(0, 0);
  SetHouseLevel(1, 0);
  SetHouseBonusLevel(0, 0);
  SetHouseBonusLevel(1, 0);
  SetHouseBonus(false, 0);
  SetHouseBonus(false, 1);
}

void StatusWindow::AnimateDialer(int slot) {
  mPrevRotation = mRotation;
  mRotation = slot % mSlotCount;
  mDialerProgress = 0.0f;
  int delta = mRotation - mPrevRotation;
  if (delta == 0 || mRotation < 0 || !mSlots[mRotation]) return;
  const char* sound;
  // A difference of -3 is a step forward across the end, as from slot 3 to slot 0. Going back one
  // takes 270 degrees, since the dialer turns in one direction.
  if (delta == 1 || delta == -3) {
    mDialerTarget -= 90.0f;
    sound = "audio/metro/sfx_hand_select_1.ogg?group=1000";
  } else if (delta == -1 || delta == 3) {
    mDialerTarget -= 270.0f;
    sound = "audio/metro/sfx_hand_select_2.ogg?group=1000";
  } else {
    mDialerTarget -= 180.0f;
    sound = "audio/metro/sfx_hand_select_2.ogg?group=1000";
  }
  PlayRegistrySound(sound);
  RunKicker("Advance");
  Invalidate();
}

// Selects the next slot; the modulo in AnimateDialer brings the last one round to 0.
void StatusWindow::TurnDialer() { AnimateDialer(mSlotCount + mRotation + 1); }

// Advances the dialer by one tick, then places the hand's sprites on the circle. It moves them
// directly, so it overrides the positions given by SetSlot.
bool StatusWindow::Animate() {
  if (mDialerProgress <= 1.0f) {
    mDialerProgress += 1.0f / 24.0f;
    // Blends from the current angle, not from the start, so the turn is quick in the middle and
    // meets the target when progress reaches 1, after about 24 ticks. From 270 to 180 the first
    // tick gives 266.25 and the second about 259.06.
    mDialerAngle = (1.0f - mDialerProgress) * mDialerAngle + mDialerProgress * mDialerTarget;
  } else {
    // Brings the target back into one full turn, so -90 becomes 270. The angle is set to match, so
    // the wrap does not show as movement.
    if (mDialerTarget < 0.0f)
      mDialerTarget += 360.0f;
    else if (mDialerTarget >= 360.0f)
      mDialerTarget -= 360.0f;
    mDialerAngle = mDialerTarget;
    // A value above 1 keeps later ticks in this branch until AnimateDialer sets progress to 0.
    mDialerProgress = 2.0f;
    // The turn may have brought another checker under a pointer that did not move, so the
    // highlight is tested again. An x of -1 means there is no pointer to test.
    if (mLastPointer.mX != -1) {
      TWindowManager* wm = GetWindowManager();
      if (ShowArrowHilight(mLastPointer)) {
        if (wm) wm->ReleaseCapture(this);
      } else if (wm) {
        wm->SetCapture(this);
      }
    }
  }
  // The back buffer keeps old frames: the turning hand redraws the bar.
  if (mKickerWindow) mKickerWindow->Invalidate();
  float a = mDialerAngle * kPi / 180.0f;
  for (int i = 0; i < 4; ++i) {
    float r = mCheckerRadius;
    // The selected checker alone is pushed out from the centre by the kick.
    if (i == mRotation && mKickAmount != 0.0f) r += mJiggle * mKickAmount;
    float x = r * kCorner[i][0], y = r * kCorner[i][1];
    if (mSlots[i])
      mSlots[i]->SetPosition(TVec2{x * std::cos(a) + y * std::sin(a) + mCheckerCentre[0],
                                   y * std::cos(a) - x * std::sin(a) + mCheckerCentre[1]});
  }
  return true;
}

void StatusWindow::MoveChecker(double amount) { mKickAmount = float(amount); }

void StatusWindow::RunKicker(const char* entry) {
  if (mKicker) mKicker->RunScript(entry);
}

void StatusWindow::RunKickerText(const char* text) {
  if (!mKicker) return;
  if (TScript* script = mKicker->mAnimation.GetScriptObject()) script->DoLuaString(text);
}

// The argument is true for unlocked. The script's flag is set in both cases, but the lock and
// unlock moves run on a change; otherwise the kicker is put at rest.
void StatusWindow::LockKicker(bool unlocked) {
  bool same = unlocked == mKickerUnlocked;
  if (!same) {
    mKickerUnlocked = unlocked;
    RunKicker(unlocked ? "UnlockKicker" : "LockKicker");
  }
  RunKickerText(unlocked ? "gUnlocked=true" : "gUnlocked=false");
  // An unlocked kicker lights the left player, a locked one the right.
  SetPlayerHilight(unlocked);
  if (same) RunKicker("ShowRestPosition");
}

void StatusWindow::Kick(bool ok) { RunKicker(ok ? "Kick" : "StuckKick"); }

void StatusWindow::SetPlayerHilight(bool left) {
  Show(mLeftPlayerHilight, left);
  Show(mRightPlayerHilight, !left);
}

// ---- pointer

void StatusWindow::HideCheckerHilight() {
  if (mHilitedSlot < 0) return;
  if (mCheckerHilight) mCheckerHilight->SetVisible(false);
  mHilitedSlot = -1;
}

// Updates the arrow and slot highlights for a screen point. Returns true when the point is over
// neither the dialer nor a slot, and also ends the slot highlight; callers then release the mouse
// capture.
bool StatusWindow::ShowArrowHilight(const TPoint& p) {
  if (IsInDialer(p)) {
    // The flag makes the script command run once on entering the dialer, not again with further
    // moves inside it.
    if (!mArrowShown) {
      RunKickerText("ShowArrowHilight();");
      mArrowShown = true;
    }
    HideCheckerHilight();
    return false;
  }
  if (mArrowShown) {
    RunKickerText("HideArrowHilight();");
    mArrowShown = false;
  }
  // During the first half of a turn the checkers are still far from their places, so no slot is
  // marked.
  if (mDialerProgress < 0.5f) {
    HideCheckerHilight();
    return false;
  }
  int s = HitTestSlot(p);
  if (s >= 0) {
    if (!mSlots[s] || s == mRotation) return false;
    if (s != mHilitedSlot && mCheckerHilight) mCheckerHilight->SetPositionXYZ(mSlots[s]->mPosition);
    if (mCheckerHilight) {
      mSprites.AddSprite(mCheckerHilight);
      mCheckerHilight->SetVisible(true);
    }
    mHilitedSlot = s;
    return false;
  }
  HideCheckerHilight();
  return true;
}

// The layout points from the script are compared in screen coordinates, so the mouse handlers
// convert first.
TPoint StatusWindow::ToScreen(const TPoint& p) const {
  TPoint q = p;
  ClientToScreen(q);
  return q;
}

bool StatusWindow::OnMouseUp(const TPoint& local) {
  TPoint p = ToScreen(local);
  TMetroGame* game = LiveGame();
  // Once there is a winner, clicks are swallowed unless the match is waiting for a move.
  if (game && game->GetWinner() != -1 && game->GetMatchState() != TMetroGame::eStateWaitingForMove) return true;
  LogMessage("Received click: %d,%d", p.mX, p.mY);
  if (IsInDialer(p)) {
    AnimateDialer(mSlotCount + mRotation + 1);
    Invalidate();
    return true;
  }
  int s = HitTestSlot(p);
  if (s >= 0) {
    AnimateDialer(s);
    Invalidate();
    return true;
  }
  return false;
}

bool StatusWindow::OnMouseMove(const TPoint& local) {
  TPoint p = ToScreen(local);
  TWindowManager* wm = GetWindowManager();
  TMetroGame* game = LiveGame();
  if (game && game->GetWinner() != -1) {
    // A point off the hand puts the highlights away when the match is decided.
    ShowArrowHilight(TPoint(-1, -1));
    return true;
  }
  mLastPointer = p;
  if (ShowArrowHilight(p)) {
    if (wm) wm->ReleaseCapture(this);
    return false;
  }
  // Capture keeps the moves coming to this window, so that leaving the hand is noticed and the
  // highlight removed.
  if (wm) wm->SetCapture(this);
  return true;
}

bool StatusWindow::OnMouseLeave() {
  // Also tells Animate to stop testing for a highlight.
  mLastPointer = TPoint(-1, -1);
  ShowArrowHilight(mLastPointer);
  if (TWindowManager* wm = GetWindowManager()) wm->ReleaseCapture(this);
  return true;
}

// Shows the description of a hand checker, in enhanced games that have no winner yet and while
// popups are enabled.
bool StatusWindow::OnMouseHover(const TPoint& local) {
  TPoint p = ToScreen(local);
  TGameInfo* info = GetGameInfo();
  TMetroGame* game = LiveGame();
  if (!game || (info && info->IsPopupDisabled()) || game->GetWinner() != -1 || IsInDialer(p)) return true;
  int slot = HitTestSlot(p);
  if (slot < 0 || !game->IsEnhanced()) return true;
  int now = info ? info->GetGameClock().GetTime() : GetPlatformTime();
  // The same slot is not described again until 4000 have passed on the clock; another slot is
  // described at once.
  if (slot == mHoverSlot && now - mHoverTime < 4000) return true;
  mHoverTime = now;
  mHoverSlot = slot;
  TCheckerPtr checker = game->GetHandChecker(slot);
  if (!checker) return true;
  str text = CheckerDescription(checker);
  TVec2 at;
  GetSlotPosition(at, slot);
  const TBoardLayout& layout = game->GetBoardLayout();
  // The area is one board cell centred on the slot: a spacing of 48 reaches 24 to each side.
  TRect area(int(at.x - layout.mXSpacing * 0.5f), int(at.y - layout.mYSpacing * 0.5f),
             int(at.x + layout.mXSpacing * 0.5f), int(at.y + layout.mYSpacing * 0.5f));
  ShowHoverText(p, text, area);
  return true;
}

// ---- drawing

void StatusWindow::DrawSprites() {
  TPlatform* p = GetPlatform();
  // Remembers whether the drawing block was opened here, so that End2d is called just for a
  // Begin2d that succeeded.
  bool began = p && p->Begin2d();
  mSprites.Draw();
  int now = GetPlatformTime();
  // Time since the last draw, used to advance the particles. ClearHand restarts it, so a new match
  // does not begin with a long step.
  int dt = now - mLastDrawTime;
  mLastDrawTime = now;
  if (mWinningKey && p) {
    p->SetBlendMode(0);
    const TColor* colour = &mWinningKeyTint;
    if (mLocalHouseFull) {
      // Adds the fade speed once per draw and stops at 1, so the key goes from its tint to white
      // and opaque. A red of 0.4 at speed 0.05 takes about 12 draws.
      auto grow = [this](float& v) { v = std::min(1.0f, v + mWinningKeyFadeSpeed); };
      grow(mWinningKeyColour.r);
      grow(mWinningKeyColour.g);
      grow(mWinningKeyColour.b);
      grow(mWinningKeyAlpha);
      colour = &mWinningKeyColour;
    }
    mWinningKey->DrawSprite(mWinningKeyPos, mWinningKeyAlpha, mWinningKeyScale, mWinningKeyScale, 4.712389f, nullptr,
                            colour, 1);
  }
  if (mPointParticles && !mPointParticles->IsDone()) {
    mPointParticles->Update(dt);
    mPointParticles->Draw(mPointParticlesPos);
    // Asks for another frame while the burst runs; when it is done, these requests stop.
    Invalidate();
  }
  if (began) p->End2d();
}

// Has no picture of its own: it draws its owner's sprites, key and burst, which is why Animate
// invalidates this window.
void TKickerWindow::Draw() {
  if (mOwner) mOwner->DrawSprites();
}
