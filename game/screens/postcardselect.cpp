/*
 * Runs the campaign map as a state machine: starting, perhaps loading, the country view, the zoom,
 * the city view and, after a win, the key award. Animate moves the states on, Draw places the
 * sprites from the current state and clocks before drawing them, and the pointer handlers pick a
 * city or a lot. Setup rebuilds cities and sprites from the spec and the saved progress, both at
 * the start and on the way back to the country view. Scripts reach the map through globals bound
 * to its methods, and lots are started through script code or the registry.
 */
#include "game/screens/postcardselect.h"

#include <algorithm>
#include <cmath>

#include "engine/sprite/animsprite.h"
#include "game/match/blendedsprite.h"
#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/script/message.h"
#include "game/registry/progress.h"
#include "game/screens/screenwindows.h"
#include "engine/script/scriptbind.h"
#include "engine/script/scriptcode.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"
#include "engine/base/xml.h"

namespace {

const char kClickSound[] = "audio/common/sfx_game_click.ogg?group=1000";
const char kKeySound[] = "audio/common/sfx_win_key.ogg?group=1000";
const char kCityKeySound[] = "audio/common/sfx_win_key_city.ogg?group=1000";
const char kCitySound[] = "audio/metro/sfx_city_select_0.ogg?group=1000";
const char kKeyEffect[] = "fx/qrx_keyactivated.lua";
const char kCityKeyEffect[] = "fx/qrx_citykeyactivated.lua";
const char kBigBar[] = "metro/map/bigbar.lua";
const char kKeyLayout[] = "metro/map/keylayout.lua";
const char kPostcardMessageBox[] = "common/okbox.lua";
// Turns the spec's degrees into radians, as sprite rotations need.
const float kDegrees = 0.017453292f;

// "a,b,c" as numbers; missing values read 0.
std::vector<float> Numbers(const str& text, size_t count) {
  // "12,30" with a count of 3 gives 12, 30, 0. Numbers past the count are ignored.
  std::vector<float> out(count, 0.0f);
  int start = 0;
  for (size_t i = 0; i < count && start <= text.length(); ++i) {
    int comma = text.find(',', 0, start);
    str part = text.substr(start, comma < 0 ? -1 : comma - start);
    out[i] = (float)part.atof();
    if (comma < 0) break;
    start = comma + 1;
  }
  return out;
}

// The last of the numbers of a list ("postcard" ends with its scale).
float LastNumber(const str& text) {
  // "120,80,-5,40" gives 40; a text without a comma is read whole.
  int comma = text.find(',', 4);
  return (float)(comma < 0 ? text : text.substr(comma + 1)).atof();
}

// The zoom is timed by this clock and the award by CardClockNow's. Both run separately, so a time
// taken from one must not be subtracted from a time of the other.
int AppNow() {
  TGameInfo* info = screens::Registry();
  return info ? info->GetAppClock().GetTime() : GetPlatformTime();
}

int CardClockNow() {
  TGameInfo* info = screens::Registry();
  return info ? info->GetGameClock().GetTime() : GetPlatformTime();
}

// The caller owns the returned effect. Null is a valid result, which AdvanceEffect treats as an
// effect already finished.
TLuaParticleSystem* StartEffect(const char* name) {
  TLuaParticleSystem* effect = new TLuaParticleSystem();
  if (effect->Load(str(name))) return effect;
  // An effect that cannot load would never report done: the award goes on
  // without it.
  LogMessage("PostcardSelect: the effect %s did not load", name);
  delete effect;
  return nullptr;
}

void SetTopLeft(TWindow* w, const TPoint& at) {
  if (w) w->SetPosition(at.mX, at.mY);
}

}  // namespace

PostcardSelect::PostcardSelect() {}

PostcardSelect::~PostcardSelect() {
  delete mEffect;
  if (TWindowScript* s = screens::SharedScript()) {
    // The in-game flag is put back so that it does not carry over to the next map opened. The two
    // globals after it were bound to this object and must not outlive it.
    s->SetGlobalNumber("gCalledInGame", 0);
    s->SetGlobalString("PlayNext", str());
    s->SetGlobalString("CountryMap", str());
    if (mBoundRealInit && mState == eStateLoading) s->SetGlobalString("RealInit", str());
  }
  mSprites.Clear();
  mCities.clear();
  mSpriteCity.clear();
}

bool PostcardSelect::Multiplayer() const {
  TGameInfo* info = screens::Registry();
  return info && info->IsMultiplayer();
}

// Any request marks the whole client area, because keys, glows and the zooming postcard are
// sprites drawn across the map, not child windows with rectangles of their own.
bool PostcardSelect::AddDirtyRect(TRect* rect) {
  TRect all;
  GetClientRect(&all);
  (void)rect;
  return TWindow::AddDirtyRect(&all);
}

// ---- set-up

void PostcardSelect::ReadKeyLayout() {
  // The list is flat, with three numbers to a building type: x, y and an angle in degrees. Type 2
  // uses entries 6, 7 and 8 here, which are 7, 8 and 9 in the script's table, since that counts
  // from 1.
  mKeyOffsets.clear();
  TWindowScript* s = screens::SharedScript();
  if (!s || !s->RunScript(str(kKeyLayout))) return;
  int count = (int)s->GetGlobalNumber("KeyOffsetCount");
  TLuaTable* list = s->GetGlobalTable("KeyOffsets");
  if (!list || count <= 0) {
    // The table object belongs to this method, so both ways out after fetching it delete it.
    delete list;
    return;
  }
  // Caps a count that comes from a script, so at most 3000 numbers are read.
  count = std::min(count, 1000);
  mKeyOffsets.assign((size_t)count * 3, 0.0f);
  for (int k = 0; k < count * 3; ++k) mKeyOffsets[(size_t)k] = (float)list->GetNumberAt(k + 1, 0);
  delete list;
}

// Runs when Animate finds the assets loaded, when the preload calls it as RealInit, and again from
// Init when the map returns to the country view. It must therefore cope with a map that is already
// built, and it clears the pending flags: a caller that wants one set has to set it afterwards.
void PostcardSelect::Setup() {
  mPlayNextPending = mSkipLotPopup = mKeyAward = false;
  mNextKeyAlpha = 0.6f;
  delete mEffect;
  mEffect = nullptr;
  TWindowScript* s = screens::SharedScript();
  if (s) {
    lua_State* L = s->GetState();
    LuaSetGlobalClosure(L, "PlayNext", [&] { LuaBindMethod(L, this, &PostcardSelect::PlayNext); });
    LuaSetGlobalClosure(L, "CountryMap", [&] { LuaBindMethod(L, this, &PostcardSelect::CountryMap); });
  }
  // A city zoomed before this set-up goes back to the country view below,
  // once its sprites are made again.
  int previous = mSelectedCity;
  mCities.clear();
  mSprites.Clear();
  // This map is keyed by raw sprite addresses, so it is emptied together with the sprites. A stale
  // entry could otherwise match a new sprite made at the same address.
  mSpriteCity.clear();
  ReadKeyLayout();
  // The glows take 341 and 342, just past the 340 that SetKeyMode gives the keys of the city view.
  // They are made here but join the sprite list in ShowGlow.
  mGlow = TBlendedSprite::Create(342, 3);
  mGlowColor = TSprite::Create(341);

  SetVisible(true);
  TGameInfo* info = screens::Registry();
  if (info) info->GetAssets().SetAutoLoad(true);
  mCalledInGame = s && s->GetGlobalNumber("gCalledInGame") != 0;
  TXmlElement* root = info ? info->GetMetroSpec().GetRoot() : nullptr;
  // The spec's count is held between 0 and kCities; a missing spec gives no cities.
  mCityCount = std::max(0, std::min(screens::IntAttribute(root, "cities"), kCities));
  mNextCity = screens::ProgressInt(str("nextcity"), 0);
  mNextLot = screens::ProgressInt(str("nexthouse"), 0);
  bool multi = Multiplayer();

  for (int i = 0; i < mCityCount; ++i) {
    TXmlElement* c = screens::CityElement(i);
    SMapCity city;
    str postcard = c ? c->GetAttribute(str("postcard")) : str();
    std::vector<float> pc = Numbers(postcard, 3);
    city.mPostcardX = (int)pc[0];
    city.mPostcardY = (int)pc[1];
    city.mPostcardAngle = pc[2] * kDegrees;
    // The scale is written as a percentage: 40 becomes 0.4.
    city.mPostcardScale = LastNumber(postcard) * 0.01f;
    std::vector<float> origin = Numbers(c ? c->GetAttribute(str("keyorigin")) : str(), 2);
    city.mKeyOriginX = (int)origin[0];
    city.mKeyOriginY = (int)origin[1];
    std::vector<float> big = Numbers(c ? c->GetAttribute(str("bigkeyoffset")) : str(), 2);
    city.mBigKeyOffsetX = big[0];
    city.mBigKeyOffsetY = big[1];
    city.mBigKeySpacing = screens::IntAttribute(c, "bigkeyspacing");
    city.mKeySpacing = screens::IntAttribute(c, "keyspacing");
    city.mCityKeyOffset = screens::IntAttribute(c, "citykeyoffset");
    city.mLotCount = std::max(0, std::min(screens::IntAttribute(c, "lots"), TMetroSpec::kMaxLots));
    // Without saved progress the first city counts as enabled and the others as locked.
    city.mEnabled = screens::ProgressInt(GetCityKey(i, multi) + "_Enabled", i == 0 ? 1 : 0) == 1;
    for (int j = 0; j < city.mLotCount; ++j) {
      TXmlElement* l = screens::LotElement(i, j);
      SMapLot lot;
      lot.mBuildingType = screens::IntAttribute(l, "bldgType");
      lot.mPalette = screens::IntAttribute(l, "palette");
      lot.mBoardType = screens::IntAttribute(l, "boardType");
      str key = GetLotKey(i, j, multi);
      lot.mWins = screens::ProgressInt(key + "_Level", 0);
      lot.mScore = screens::ProgressInt(key + "_Score", 0);
      lot.mLosses = screens::ProgressInt(key + "_Losses", 0);
      lot.mDestroyed = screens::ProgressInt(key + "_Destroyed", 0);
      TXmlElement* hand = l ? l->FindChild(str(multi ? "Multi1" : "UserHand")) : nullptr;
      lot.mHandName = hand ? hand->GetAttribute(str("name")) : str();
      size_t k = (size_t)std::max(0, lot.mBuildingType);
      // A building type that is negative or past the layout list keeps the lot's default offsets
      // and angle.
      if (lot.mBuildingType >= 0 && k * 3 + 2 < mKeyOffsets.size()) {
        lot.mKeyOffsetX = mKeyOffsets[k * 3];
        lot.mKeyOffsetY = mKeyOffsets[k * 3 + 1];
        lot.mKeyAngle = mKeyOffsets[k * 3 + 2] * kDegrees;
      }
      city.mLots.push_back(lot);
    }
    mCities.push_back(city);
  }

  BuildMap(mCityCount);
  mState = eStateCountry;
  if (TWindowManager* wm = TWindowManager::Get()) {
    wm->SetFocus(this);
    if (TModalWindow* modal = GetParentModal()) modal->SetFocusWindow(this);
  }
  Invalidate();
  if (previous >= 0 && previous < (int)mCities.size()) {
    // SetKeyMode works on the selected city, so the old one is selected again just for this call,
    // which returns the score boxes and keys to their country look.
    mSelectedCity = previous;
    if (mCities[(size_t)previous].mPostcardSprite) mCities[(size_t)previous].mPostcardSprite->SetPriority(200);
    SetKeyMode(false);
    if (mBigBar) mBigBar->mAnimation.Stop();
  }
  // Must come before CheckAward, which may zoom to a city and select it.
  mSelectedCity = -1;
  CheckAward();
  screens::Show(FindChild("nextgame"), true);
  if (info) info->SetGameRunning(true);
  // From now on Init rebuilds the map instead of starting the animation.
  mSetUp = true;
}

// Records which city the sprite belongs to, so that a hit can be traced back to it; -1 marks
// scenery that belongs to none.
TSpriteRef PostcardSelect::AddSprite(int city, int layer, const str& texture) {
  TSpriteRef s = TSprite::Create(layer, texture.empty() ? TTextureRef() : screens::RegistryTexture(texture));
  mSprites.AddSprite(s);
  mSpriteCity[s.get()] = city;
  return s;
}

// Tries the picture with the palette letter, then the one without it, then type 0. For type 7 and
// a letter b that is bldgkeys_07b, bldgkeys_07, bldgkeys_00.
str PostcardSelect::KeyTexture(const SMapLot& lot) const {
  str plain = str::Format("metro/map/bldgkeys_%02d", lot.mBuildingType);
  str letter = screens::PaletteLetter(lot.mPalette);
  if (!letter.empty() && screens::RegistryTexture(plain + letter)) return plain + letter;
  if (screens::RegistryTexture(plain)) return plain;
  return str("metro/map/bldgkeys_00");
}

bool PostcardSelect::IsLotWon(const SMapCity& city, int lot) const {
  return lot >= 0 && lot < (int)city.mLots.size() && city.mLots[(size_t)lot].mWins > 0;
}

// The first lot without a win is the one whose key Layout shows faintly as next; -1 means the city
// is finished or has no lots.
int PostcardSelect::FirstOpenLot(const SMapCity& city) const {
  for (size_t j = 0; j < city.mLots.size(); ++j)
    if (city.mLots[j].mWins == 0) return (int)j;
  return -1;
}

void PostcardSelect::BuildMap(int cityCount) {
  mSpriteCity.clear();
  mCountry = AddSprite(-1, 100, str("metro/map/country"));
  mCountry->SetRegistrationPoint(TVec2(0, 0));
  AddSprite(-1, 120, str("metro/map/bars"))->SetRegistrationPoint(TVec2(0, 0));
  TWindowScript* s = screens::SharedScript();
  mGrayScale = s ? (float)s->GetGlobalNumber("GrayPostcardScale") : 0.0f;
  float grayAlpha = s ? (float)s->GetGlobalNumber("GrayPostcardAlpha") : 0.0f;

  for (int i = 0; i < cityCount && i < (int)mCities.size(); ++i) {
    SMapCity& city = mCities[(size_t)i];
    city.mPostcardSprite = AddSprite(i, 200, str("common/clear"));
    if (city.mCityKeySprite) mSprites.RemoveSprite(city.mCityKeySprite);
    if (city.mEmptyKeySprite) mSprites.RemoveSprite(city.mEmptyKeySprite);
    city.mCityKeySprite.reset();
    city.mEmptyKeySprite.reset();
    // A city's key is earned by winning its last lot. It sits at 220, one past the empty key's
    // 219, so it covers the empty one when both exist.
    if (city.mLotCount > 0 && IsLotWon(city, city.mLotCount - 1)) {
      city.mCityKeySprite = AddSprite(i, 220, str::Format("metro/map/citykey_%02d", i));
      city.mCityKeySprite->mScale = 0.35f;
    }
    if (city.mEnabled) {
      city.mEmptyKeySprite = AddSprite(i, 219, str("metro/map/empty_key"));
      city.mEmptyKeySprite->mScale = 0.35f;
    }
    int layer = 250;
    for (SMapLot& lot : city.mLots) {
      TTextureRef key = screens::RegistryTexture(KeyTexture(lot));
      // Layers count down along the row: the first lot gets 250, the second 249, so where
      // neighbours overlap the earlier key lies on top.
      lot.mKeySprite = TBlendedSprite::Create(layer--, 0);
      lot.mKeySprite->SetTexture(key);
      // The key is placed and turned about a point 3 pixels below the middle of its top edge, so
      // its angle makes it hang from there instead of spinning about its centre.
      lot.mKeySprite->SetRegistrationPoint(TVec2(key ? key->GetWidth() * 0.5f : 0.0f, 3.0f));
      mSprites.AddSprite(lot.mKeySprite);
      mSpriteCity[lot.mKeySprite.get()] = i;
      lot.mHookSprite = AddSprite(i, 210, str("metro/map/key_hook"));
      TTextureRef hook = lot.mHookSprite->GetTexture();
      // The hook is placed by the middle of its bottom edge, or by its corner if the picture is
      // missing.
      lot.mHookSprite->SetRegistrationPoint(
          TVec2(hook ? hook->GetWidth() * 0.5f : 0.0f, hook ? (float)hook->GetHeight() : 0.0f));
      lot.mHookSprite->mScale = 0.4f;
    }
    if (!city.mEnabled) {
      // A locked city gets a grey veil at 205, just past its postcard's 200, with the same place
      // and angle.
      TSpriteRef grey = AddSprite(i, 205, str("common/greyfeather"));
      grey->SetPosition(TVec2((float)city.mPostcardX, (float)city.mPostcardY));
      grey->mRotation = city.mPostcardAngle;
      grey->mScale = city.mPostcardScale * mGrayScale;
      grey->mAlpha = grayAlpha;
    }
  }
  mBigBar = TAnimSprite::Create(320);
  // An animation's rectangle is centred on its sprite: the bar's centre
  // under the zoomed postcard.
  mBigBar->SetPosition(TVec2(400, 510));
  mSprites.AddSprite(mBigBar);
  mSpriteCity[mBigBar.get()] = -1;
}

// ---- layout and drawing

TPoint PostcardSelect::BarCorner() {
  TRect bar(0, 0, 0, 0);
  if (mBigBar) mBigBar->GetRect(bar, 1.0f);
  // Without its picture the bar has no place: the keys then stand from
  // the screen's corner rather than far off it.
  if (bar.mX1 > bar.mX2) return TPoint(0, 0);
  return TPoint(bar.mX1, bar.mY1);
}

float PostcardSelect::ZoomFraction() {
  // 0.00125 is 1/800, so 400 ticks after the start give 0.5 and 800 give 1. PlayBigBar waits the
  // same span before it ends the zoom; change both together.
  if (mState == eStateZooming) return std::min(1.0f, (AppNow() - mZoomStart) * 0.00125f);
  if (mState == eStateKeyAward || mState == eStateCity) return 1.0f;
  return 0.0f;
}

// Places the sprites afresh from the state, so nothing else needs to track positions during a
// zoom. The country view and the zoom use small keys beside each postcard; the city view and the
// award use big keys measured from the bar's corner.
void PostcardSelect::Layout() {
  float a = ZoomFraction();
  bool cityView = mState == eStateKeyAward || mState == eStateCity;
  TPoint corner = BarCorner();
  float bx = (float)corner.mX, by = (float)corner.mY;
  for (int i = 0; i < (int)mCities.size(); ++i) {
    SMapCity& city = mCities[(size_t)i];
    if (TSprite* pc = city.mPostcardSprite.get()) {
      float x = (float)city.mPostcardX, y = (float)city.mPostcardY;
      if (i == mSelectedCity) {
        // Blends from the map's scale, place and angle to full size, upright, at (400, 300).
        // Halfway, a card of scale 0.4 at x 120 has scale 0.7 and x 260.
        pc->mScale = city.mPostcardScale + a * (1.0f - city.mPostcardScale);
        pc->SetPosition(TVec2(x + a * (400.0f - x), y + a * (300.0f - y)));
        pc->mRotation = city.mPostcardAngle * (1.0f - a);
      } else {
        pc->mScale = city.mPostcardScale * mGrayScale;
        pc->SetPosition(TVec2(x, y));
        pc->mRotation = city.mPostcardAngle;
      }
    }
    int open = city.mEnabled ? FirstOpenLot(city) : -1;
    if (!cityView) {
      float x0 = (float)city.mKeyOriginX, y0 = (float)city.mKeyOriginY;
      if (city.mCityKeySprite) city.mCityKeySprite->SetPosition(TVec2(x0 + city.mCityKeyOffset + 196, y0 - 4));
      if (city.mEmptyKeySprite) city.mEmptyKeySprite->SetPosition(TVec2(x0 + city.mCityKeyOffset + 196, y0 - 2));
      for (int j = 0; j < (int)city.mLots.size(); ++j) {
        SMapLot& lot = city.mLots[(size_t)j];
        float x = x0 + j * city.mKeySpacing;
        // Offsets are given for full-size keys, so they shrink with the key: 10 becomes 4 at a
        // scale of 0.4.
        lot.mKeySprite->SetPosition(TVec2(x + lot.mKeyOffsetX * 0.4f - 1, y0 + lot.mKeyOffsetY * 0.4f + 13));
        lot.mKeySprite->mScale = 0.4f;
        lot.mKeySprite->mRotation = lot.mKeyAngle;
        // Won keys are solid, the next lot's key is faint, and the rest are invisible though still
        // placed.
        lot.mKeySprite->mAlpha = lot.mWins > 0 ? 1.0f : (j == open ? mNextKeyAlpha : 0.0f);
        lot.mHookSprite->SetPosition(TVec2(x + 1, y0 + 6));
      }
      continue;
    }
    // In the city view the keys of other cities stay where the last country layout left them.
    if (i != mSelectedCity) continue;
    if (mCityScoreWindow)
      mCityScoreWindow->SetPosition(mCityScoreHome.mX, mCityScoreHome.mY + (int)(mScoreSlide * 150));
    if (mAllScoreWindow)
      mAllScoreWindow->SetPosition(mCityScoreHome.mX, mCityScoreHome.mY + (int)(120 - 120 * mScoreSlide));
    // The city's score box starts 150 below its home and closes a quarter of the gap on each call:
    // 150, 112, 84. The motion thus depends on how often Layout runs, and an extra call speeds it
    // up.
    mScoreSlide *= 0.75f;
    if (city.mCityKeySprite) {
      city.mCityKeySprite->SetPosition(TVec2(bx + 722, by + 99));
      // During the award the city key follows its fade. Otherwise it pulses for cities 0 to 4, the
      // ones whose key also glows under the pointer, and stays solid from 5 on.
      city.mCityKeySprite->mAlpha = mKeyAward ? mCityKeyFade : (i >= 5 ? 1.0f : mPulse);
    }
    if (city.mEmptyKeySprite) city.mEmptyKeySprite->SetPosition(TVec2(bx + 722, by + 88));
    for (int j = 0; j < (int)city.mLots.size(); ++j) {
      SMapLot& lot = city.mLots[(size_t)j];
      float x = bx + city.mBigKeyOffsetX + j * city.mBigKeySpacing, y = by + city.mBigKeyOffsetY;
      lot.mKeySprite->SetPosition(TVec2(x + lot.mKeyOffsetX, y + lot.mKeyOffsetY));
      lot.mKeySprite->mScale = 1.0f;
      lot.mKeySprite->mRotation = lot.mKeyAngle;
      float alpha = 0.0f;
      // The award is tested first: the lot just won would otherwise match the next test and show
      // solid at once, losing its fade-in.
      if (mKeyAward && i == mAcquiredCity && j == mAcquiredLot)
        alpha = mKeyFade;
      else if (lot.mWins > 0)
        alpha = 1.0f;
      else if (j == open)
        alpha = mPulse * mNextKeyAlpha;
      lot.mKeySprite->mAlpha = alpha;
      lot.mHookSprite->mScale = 1.0f;
      lot.mHookSprite->SetPosition(TVec2(x + 2, y - 20));
    }
  }
  if (TWindowManager* wm = TWindowManager::Get())
    if (wm->GetRoot()) wm->GetRoot()->Invalidate();
}

// Switches the selected city between the small keys of the country view and the big ones of the
// bar. It does nothing without a selected city, so callers must select one first.
void PostcardSelect::SetKeyMode(bool cityView) {
  if (mSelectedCity < 0 || mSelectedCity >= (int)mCities.size()) return;
  SMapCity& city = mCities[(size_t)mSelectedCity];
  int layer = cityView ? 340 : 250;
  if (cityView) {
    if (city.mCityKeySprite) {
      city.mCityKeySprite->mScale = 1.0f;
      city.mCityKeySprite->SetPriority(340);
      city.mCityKeySprite->SetVisible(city.mLotCount > 0 && IsLotWon(city, city.mLotCount - 1));
    }
    screens::Show(mCityScoreWindow, true);
    // The total's box slides down under the city's box, onto the zoomed
    // postcard; windows draw over the map's sprites, so it is put away
    // until the country view brings it back.
    screens::Show(mAllScoreWindow, false);
  } else {
    mSprites.RemoveSprite(mGlowColor);
    if (city.mCityKeySprite) {
      city.mCityKeySprite->mScale = 0.35f;
      city.mCityKeySprite->SetPriority(220);
      city.mCityKeySprite->SetVisible(true);
    }
    screens::Show(mCityScoreWindow, false);
    screens::Show(mAllScoreWindow, true);
    SetTopLeft(mAllScoreWindow, mAllScoreHome);
  }
  for (SMapLot& lot : city.mLots) {
    lot.mKeySprite->SetTexture(screens::RegistryTexture(KeyTexture(lot)));
    lot.mKeySprite->SetPriority(layer);
    lot.mHookSprite->mScale = cityView ? 1.0f : 0.4f;
    if (cityView) lot.mHookSprite->SetPriority(layer);
  }
}

void PostcardSelect::Draw() {
  // Positions depend on the clocks and the state, so they are worked out right before the sprites
  // are drawn. The award's effect follows the sprites and so lies over them.
  Layout();
  bool began = windraw::Begin2d();
  mSprites.Draw();
  if (mEffect) mEffect->Draw(mEffectPos);
  if (began) windraw::End2d();
}

// ---- life

bool PostcardSelect::Init() {
  // The first call starts the animation and leaves the set-up to Animate. Once the map is set up,
  // calling again is how CountryMap gets back to the country view.
  if (mSetUp) {
    Setup();
    return true;
  }
  TGameInfo* info = screens::Registry();
  if (info) {
    info->SetGameRunning(false);
    // The steps run on the same clock that AppNow reads for the zoom.
    GetWindowAnimation()->SetClock(&info->GetAppClock());
  }
  StartWindowAnimation(16, true, true, false);
  mState = eStateStarting;
  return true;
}

void PostcardSelect::PostCreate() {
  TGameInfo* info = screens::Registry();
  if (info) info->PlayMusic(str("audio/common/music_menu.ogg"));
  // Read now: the set-up that keeps them comes on the map's first step.
  TWindowScript* s = screens::SharedScript();
  bool calledInGame = s && s->GetGlobalNumber("gCalledInGame") != 0;
  bool allDone = screens::ProgressInt(str("nextcity"), 0) == -1;
  if (calledInGame || allDone) {
    TWindow* next = FindChild("nextgame");
    // Returning to a running game goes before a finished campaign: the button is then relabelled
    // and stays, even with no next city.
    if (calledInGame) {
      if (TButton* b = CastToButton(next)) b->SetLabel(screens::LabelText(str("returntogame")));
    } else {
      screens::Show(next, false);
    }
  }
  mCityPopup = FindChild("citypopup");
  screens::Show(mCityPopup, false);
  ShowScore("allscore", SumScores(0, kCities - 1));
  mAllScoreWindow = FindChild("allscorewindow");
  mCityScoreWindow = FindChild("cityscorewindow");
  // The homes are read before Layout can move either box; read later, they would include part of a
  // slide.
  if (mAllScoreWindow) mAllScoreHome = TPoint(mAllScoreWindow->GetRect().mX1, mAllScoreWindow->GetRect().mY1);
  if (mCityScoreWindow) mCityScoreHome = TPoint(mCityScoreWindow->GetRect().mX1, mCityScoreWindow->GetRect().mY1);
}

// Reads the saved progress directly instead of mCities, because PostCreate asks for the total
// before Setup has filled the cities. The sum is kept in a wider type and capped: two scores of
// 1,500,000,000 give 2147483647.
int PostcardSelect::SumScores(int firstCity, int lastCity) {
  bool multi = Multiplayer();
  long long total = 0;
  for (int c = firstCity; c <= lastCity; ++c) {
    int lots = std::max(0, std::min(screens::IntAttribute(screens::CityElement(c), "lots"), TMetroSpec::kMaxLots));
    for (int l = 0; l < lots; ++l) total += screens::ProgressInt(GetLotKey(c, l, multi) + "_Score", 0);
  }
  return (int)std::min<long long>(total, 2147483647LL);
}

void PostcardSelect::ShowScore(const char* name, int amount) {
  if (TText* t = CastToText(FindChild(name))) t->SetText(screens::Money(amount));
  if (TWindowManager* wm = TWindowManager::Get())
    if (wm->GetRoot()) wm->GetRoot()->Invalidate();
}

void PostcardSelect::CheckAward() {
  TWindowScript* s = screens::SharedScript();
  if (!s) return;
  int zoom = (int)s->GetGlobalNumber("kZoomCity");
  // The request is used up by reading it, so rebuilding the map later does not play the same award
  // again.
  s->SetGlobalNumber("kZoomCity", 0);
  if (zoom == 0) return;
  if (mNextCity == -1) {
    // With no next city there is no key to show; Animate opens the final screen on its next step.
    mGameWon = true;
    return;
  }
  mKeyAward = mPlayNextPending = true;
  mKeyFade = mCityKeyFade = 0;
  // The next lot's key is hidden here so that StepAward can fade it in after the new key. The
  // early returns below put it back to 0.6, or it would stay invisible.
  mNextKeyAlpha = 0;
  mAwardStep = 0;
  TLuaTable* key = s->GetGlobalTable("kAcquiredKey");
  if (!key) {
    mKeyAward = false;
    mNextKeyAlpha = 0.6f;
    return;
  }
  mAcquiredCity = (int)key->GetNumberAt(1, 0);
  mAcquiredLot = (int)key->GetNumberAt(2, 0);
  delete key;
  if (mAcquiredCity < 0 || mAcquiredCity >= (int)mCities.size()) {
    // A key of a city the map does not show: no award to play.
    mKeyAward = false;
    mNextKeyAlpha = 0.6f;
    return;
  }
  // After the award the map waits with the next lot's key pulsing: the
  // player starts it (its key or "Next game"). A lot that started by
  // itself would take the clicks the player meant for the map as moves.
  mPlayNextPending = false;
  ZoomToCity(mAcquiredCity);
  mState = eStateZooming;
  // Replaces the start that ZoomToCity has just set. Once the clock reads more than 800,
  // PlayBigBar ends the zoom on its first step, so the award opens in the city view without the
  // travel.
  mZoomStart = 0;
}

// Carries out one step of the current state. A won game goes first and uses the whole step, with
// its flag cleared before the dialog opens so that it opens once.
bool PostcardSelect::Animate() {
  if (mGameWon) {
    mGameWon = false;
    if (TWindowManager* wm = TWindowManager::Get()) wm->RunScriptString(this, str("DoModal('screens/youwingame.lua');"));
    screens::Show(FindChild("nextgame"), true);
    return true;
  }
  switch (mState) {
    case eStateStarting: {
      TGameInfo* info = screens::Registry();
      if (!info || info->AreAssetsLoaded()) {
        Setup();
        break;
      }
      if (TWindowScript* s = screens::SharedScript()) {
        lua_State* L = s->GetState();
        // The preload script gets Setup under this name. The loading state has no step of its own
        // here, so the map waits until that call moves it to the country view.
        LuaSetGlobalClosure(L, "RealInit", [&] { LuaBindMethod(L, this, &PostcardSelect::Setup); });
        mBoundRealInit = true;
        s->RunScript(str("metro/metropreload.lua"));
      }
      mState = eStateLoading;
      if (TWindowManager* wm = TWindowManager::Get()) wm->RunScriptString(this, str("DoModal('common/loading.lua')"));
      break;
    }
    case eStateCountry:
      if (mPlayNextPending && mNextCity != -1) {
        mState = eStateZooming;
        ZoomToCity(mNextCity);
        // After a click on a city key the map should travel to the next city but not start its
        // lot. Both flags are dropped here, so the city view finds nothing pending.
        if (mSkipLotPopup) {
          mSkipLotPopup = false;
          mPlayNextPending = false;
        }
      }
      break;
    case eStateZooming:
      // A glow left from the country view would stay behind while its postcard moves away.
      mSprites.RemoveSprite(mGlow);
      PlayBigBar();
      Invalidate();
      break;
    case eStateCity: {
      // The keys belong to the bar, so the award and a pending lot wait until its animation has
      // ended.
      if (mBigBar && mBigBar->mAnimation.IsPlaying()) break;
      if (mKeyAward) {
        mState = eStateKeyAward;
        delete mEffect;
        mEffect = StartEffect(kKeyEffect);
        mAwardLast = CardClockNow();
        TPoint bar = BarCorner();
        const SMapCity& city = mCities[(size_t)mAcquiredCity];
        const SMapLot* lot =
            mAcquiredLot >= 0 && mAcquiredLot < (int)city.mLots.size() ? &city.mLots[(size_t)mAcquiredLot] : nullptr;
        // Centres the effect on the new key: with an offset of 60, a spacing of 80 and lot 3, it
        // lies 300 right of the bar's corner plus the key's own offset. A lot out of range leaves
        // that offset out.
        mEffectPos = TVec2(bar.mX + city.mBigKeyOffsetX + (lot ? lot->mKeyOffsetX : 0) +
                               city.mBigKeySpacing * mAcquiredLot,
                           bar.mY + city.mBigKeyOffsetY + (lot ? lot->mKeyOffsetY : 0) + 20);
        mCityKeyEffectPos = TVec2(bar.mX + 722.0f, bar.mY + 88.0f);
        break;
      }
      // The factor is 2 pi / 1000, one full wave in 1000 ticks. The pulse runs from 0.5 to 1.5, so
      // a next key of strength 0.6 swings between 0.3 and 0.9.
      mPulse = 1.0f + 0.5f * (float)std::sin(GetPlatformTime() * 0.0062831854);
      if (mPlayNextPending) {
        if (Multiplayer()) {
          // Several players get the lot with the fewest wins. The strict comparison keeps the
          // first of equals, so with no wins anywhere city 0, lot 0 is chosen.
          int best = 10000, bestCity = 0, bestLot = 0;
          for (int c = 0; c < (int)mCities.size(); ++c)
            for (int l = 0; l < (int)mCities[(size_t)c].mLots.size(); ++l)
              if (mCities[(size_t)c].mLots[(size_t)l].mWins < best) {
                best = mCities[(size_t)c].mLots[(size_t)l].mWins;
                bestCity = c;
                bestLot = l;
              }
          StartLot(bestCity, bestLot);
        } else {
          ShowLot(mNextCity, mNextLot);
        }
        mPlayNextPending = false;
      }
      break;
    }
    case eStateKeyAward:
      StepAward();
      break;
    default:
      break;
  }
  return true;
}

// Returns true once the effect is over, and deletes it then. Having no effect counts as over, so a
// failed load cannot hold up the award.
bool PostcardSelect::AdvanceEffect(int now) {
  if (!mEffect) return true;
  mEffect->Update(now - mAwardLast);
  mAwardLast = now;
  if (!mEffect->IsDone()) return false;
  delete mEffect;
  mEffect = nullptr;
  return true;
}

// Steps 0 and 1 start and fade in the new key beside its effect, 2 fades in the next lot's key, 10
// does the same for a city key, and 100 ends the award. Steps 0 and 1 share one call, as do the
// move to 100 and the ending.
void PostcardSelect::StepAward() {
  int now = CardClockNow();
  if (mAwardStep == 0) {
    mAwardStart = now;
    screens::PlayRegistrySound(str(kKeySound));
    mAwardStep = 1;
  }
  if (mAwardStep == 1) {
    bool done = AdvanceEffect(now);
    // Set here too because AdvanceEffect leaves it alone when there is no effect. Step 2 measures
    // its fade from the last value, so a stale one would make that key jump to full strength.
    mAwardLast = now;
    mKeyFade = std::min(1.0f, (now - mAwardStart) * 0.002f);
    if (done) mAwardStep = 2;
  } else if (mAwardStep == 2) {
    // 0.002 a tick makes each fade 500 ticks long; after 250 the next key stands at 0.3 of its
    // final 0.6.
    float t = (now - mAwardLast) * 0.002f;
    if (t < 1.0f) {
      mNextKeyAlpha = 0.6f * t;
    } else {
      mNextKeyAlpha = 0.6f;
      // If the new key's city is not the next city, that city has been finished, and its own key
      // is awarded as well.
      if (mAcquiredCity != mNextCity) {
        screens::PlayRegistrySound(str(kCityKeySound));
        mAwardStart = mAwardLast = now;
        mEffectPos = mCityKeyEffectPos;
        delete mEffect;
        mEffect = StartEffect(kCityKeyEffect);
        mAwardStep = 10;
      } else {
        mAwardStep = 100;
      }
    }
  } else if (mAwardStep == 10) {
    if (AdvanceEffect(now)) {
      if (mAcquiredCity == 5) mGameWon = true;
      mAwardStep = 100;
    }
    mCityKeyFade = std::min(1.0f, (now - mAwardStart) * 0.002f);
  }
  if (mAwardStep == 100) {
    mKeyAward = false;
    mState = eStateCity;
  }
  Invalidate();
}

// ---- zoom

void PostcardSelect::ZoomToCity(int city) {
  // Selects the city and starts the zoom's clock but leaves mState alone: callers set
  // eStateZooming themselves. A bad index changes nothing.
  if (city < 0 || city >= (int)mCities.size()) return;
  str sound(kCitySound);
  if (city != 0) sound.Replace("0", str::Format("%d", city % 10).c_str());
  screens::PlayRegistrySound(sound);
  mSelectedCity = city;
  mScoreSlide = 1.0f;
  ShowScore("cityscore", SumScores(city, city));
  SMapCity& c = mCities[(size_t)city];
  if (c.mPostcardSprite) {
    c.mPostcardSprite->SetTexture(screens::RegistryTexture(str::Format("metro/map/postcard_%02d", city)));
    // As a child of the postcard the shadow needs no placing in Layout.
    TSpriteRef shadow = TSprite::Create(-1, screens::RegistryTexture(str("metro/map/shadow")));
    shadow->SetPosition(TVec2(40, 40));
    shadow->mScale = 3.2f;
    c.mPostcardSprite->AddChild(shadow);
    // Lifts the card past the other cities' sprites, which end at 250, yet keeps it under the bar
    // at 320 and the big keys at 340.
    c.mPostcardSprite->SetPriority(300);
  }
  mZoomStart = AppNow();
}

void PostcardSelect::PlayBigBar() {
  // Runs on each step of the zoom, and the bar starts just once, when the zoom's time is up. The
  // state changes before the Layout call below, so the big keys are in place at once.
  if (AppNow() - mZoomStart > 800) {
    if (mBigBar) {
      mBigBar->LoadScript(str(kBigBar), str("DoAnim"));
      if (TGameInfo* info = screens::Registry())
        if (boost::shared_ptr<TScriptCode> code = TScriptCode::Get(str(kBigBar), str()))
          info->GetAssets().Load(str(kBigBar), code);
    }
    mState = eStateCity;
    SetKeyMode(true);
  }
  Layout();
  // The popup fades four times as fast as the zoom runs: at a fraction of 0.1 its alpha is 0.6,
  // and from 0.25 on it is gone.
  if (TBitmapWindow* popup = CastToBitmapWindow(mCityPopup))
    popup->SetAlpha(1.0f - std::min(1.0f, 4.0f * ZoomFraction()));
}

// ---- pointer

TPoint PostcardSelect::MapPoint(const TPoint& p) const {
  // Window events come in client coordinates, while sprites and postcards are tested in screen
  // coordinates.
  TPoint s = p;
  ClientToScreen(s);
  return s;
}

int PostcardSelect::SpriteCity(const TSpriteRef& sprite) const {
  auto it = sprite ? mSpriteCity.find(sprite.get()) : mSpriteCity.end();
  return it == mSpriteCity.end() ? -1 : it->second;
}

int PostcardSelect::CityAt(const TPoint& p) {
  int city = SpriteCity(mSprites.HitTest(p));
  if (city >= 0 || mState != eStateCountry) return city;
  // Until a postcard is zoomed its sprite holds only a small clear
  // placeholder: the point is tested against the postcard's own outline.
  for (int i = (int)mCities.size() - 1; i >= 0; --i) {
    const SMapCity& c = mCities[(size_t)i];
    TTextureRef pc = screens::RegistryTexture(str::Format("metro/map/postcard_%02d", i));
    if (!pc) continue;
    // Half the drawn size: a picture 500 wide at scale 0.4 reaches 100 to each side of its centre.
    // The box is upright and takes no account of the card's angle.
    float hw = pc->GetWidth() * c.mPostcardScale * 0.5f, hh = pc->GetHeight() * c.mPostcardScale * 0.5f;
    if (std::fabs(p.mX - c.mPostcardX) <= hw && std::fabs(p.mY - c.mPostcardY) <= hh) return i;
  }
  return -1;
}

void PostcardSelect::RemoveGlows() {
  mSprites.RemoveSprite(mGlow);
  mSprites.RemoveSprite(mGlowColor);
}

void PostcardSelect::ClosePopup() {
  mPopupShown = false;
  if (mCityPopup) mCityPopup->DestroyChildren();
}

void PostcardSelect::ShowGlow(const TSpriteRef& glow, const str& texture, float alpha, const TVec2& at, float scale,
                              float angle) {
  if (!glow) return;
  glow->SetTexture(screens::RegistryTexture(texture));
  glow->mAlpha = alpha;
  glow->SetPosition(at);
  glow->mScale = scale;
  glow->mRotation = angle;
  // Taken out before it is added, so moving a glow from one key to another leaves it in the list
  // once.
  mSprites.RemoveSprite(glow);
  mSprites.AddSprite(glow);
}

bool PostcardSelect::OnMouseMove(const TPoint& point) {
  TPoint p = MapPoint(point);
  // The map keeps no capture: the screen's buttons lie on it and must get
  // the pointer too.
  if (p.mY > 530) {
    ClosePopup();
    Invalidate();
    mSprites.RemoveSprite(mGlow);
    return true;
  }
  if (mState == eStateCountry) {
    mSprites.RemoveSprite(mGlow);
    int city = CityAt(p);
    if (city >= 0 && (mCities[(size_t)city].mEnabled || Multiplayer())) {
      mPopupShown = true;
      const SMapCity& c = mCities[(size_t)city];
      TSprite* pc = c.mPostcardSprite.get();
      TVec2 at = pc ? TVec2(pc->mPosition.x, pc->mPosition.y) : TVec2((float)c.mPostcardX, (float)c.mPostcardY);
      ShowGlow(mGlow, str("metro/map/postcard_glow"), 0.2f, at, (pc ? pc->mScale : c.mPostcardScale) * 10.0f,
               pc ? pc->mRotation : c.mPostcardAngle);
    }
    return true;
  }
  if (mState == eStateCity) {
    if (mPopupShown) ClosePopup();
    if (mSelectedCity < 0) return true;
    // The glows go before the hit test; one lying over a key could otherwise be the sprite that is
    // hit, and the key would not be recognised.
    RemoveGlows();
    TSpriteRef hit = mSprites.HitTest(p);
    const SMapCity& city = mCities[(size_t)mSelectedCity];
    for (int i = 0; i < (int)city.mLots.size(); ++i) {
      const SMapLot& lot = city.mLots[(size_t)i];
      // A key glows if it is the first or if the lot before it has been won, so lot 3 needs a win
      // on lot 2.
      if (hit != lot.mKeySprite || !(i == 0 || IsLotWon(city, i - 1))) continue;
      TVec2 at(lot.mKeySprite->mPosition.x, lot.mKeySprite->mPosition.y + 16);
      ShowGlow(mGlow, str("metro/map/keyglow"), 0.2f, at, 1.0f, 0.0f);
      ShowGlow(mGlowColor, str("metro/map/keyglow_color"), 0.3f, at, 1.0f, 0.0f);
      return true;
    }
    bool cityKey = hit && (hit == city.mCityKeySprite || hit == city.mEmptyKeySprite);
    if (cityKey && mSelectedCity <= 4) {
      TSprite* key = city.mCityKeySprite ? city.mCityKeySprite.get() : city.mEmptyKeySprite.get();
      TVec2 at(key->mPosition.x, key->mPosition.y);
      ShowGlow(mGlow, str("metro/map/keyglow"), 0.2f, at, 5.0f, 0.0f);
      ShowGlow(mGlowColor, str("metro/map/keyglow_color"), 0.3f, at, 4.0f, 0.0f);
    }
  }
  return true;
}

bool PostcardSelect::OnMouseLeave() {
  RemoveGlows();
  return false;
}

bool PostcardSelect::OnMouseUp(const TPoint& point) {
  // Also needed before the hit tests below, for the same reason as in OnMouseMove.
  RemoveGlows();
  TPoint p = MapPoint(point);
  TWindowManager* wm = TWindowManager::Get();
  if (mState == eStateCountry) {
    int w = CityAt(p);
    if (w < 0) return true;
    if (mCities[(size_t)w].mEnabled || Multiplayer()) {
      mState = eStateZooming;
      ZoomToCity(w);
      screens::PlayRegistrySound(str(kClickSound));
    } else if (wm) {
      // The message names the city before the locked one: a click on city 3 puts %city_02% into
      // the text.
      str body = str("#") + screens::LabelText(str("citynotunlocked"), str::Format("%%city_%02d%%", w - 1));
      wm->PushDialog(str(kPostcardMessageBox), body, str("skv"), str());
    }
    return true;
  }
  if (mState == eStateCity) {
    // When the map was opened from a running game it is for looking at: a click in the city view
    // closes it and starts no lot.
    if (mCalledInGame) {
      CloseScreen();
      return true;
    }
    if (mSelectedCity < 0) return true;
    TSpriteRef hit = mSprites.HitTest(p);
    const SMapCity& city = mCities[(size_t)mSelectedCity];
    for (int i = 0; i < (int)city.mLots.size(); ++i) {
      if (!hit || hit != city.mLots[(size_t)i].mKeySprite) continue;
      // Lots open in order for a single player, while several players may pick any of them.
      if (i > 0 && !IsLotWon(city, i - 1) && !Multiplayer()) {
        if (wm) wm->PushDialog(str(kPostcardMessageBox), str("notunlocked"), str("skv"), str());
      } else {
        ShowLot(mSelectedCity, i);
      }
      return true;
    }
    if (hit && (hit == city.mCityKeySprite || hit == city.mEmptyKeySprite)) {
      CountryMap();
      screens::PlayRegistrySound(str(kClickSound));
      // Set after CountryMap, whose set-up clears both flags. The country step then zooms on to
      // the next city and stops there.
      mPlayNextPending = mSkipLotPopup = true;
    }
  }
  return true;
}

// ---- the scripts' functions and the start of a lot

void PostcardSelect::CloseScreen() {
  // What the scripts' CloseWindow () posts for the map's own screen.
  TWindowManager* wm = TWindowManager::Get();
  TModalWindow* modal = GetParentModal();
  // The close is posted as a message naming the map's own screen, so it is carried out after this
  // handler has returned. A map lying directly on the root posts nothing.
  if (wm && modal && modal != wm->GetRoot()) wm->PostMessage(new TMessage(kCloseWindow, modal->GetIdString()));
}

void PostcardSelect::CountryMap() {
  // From the country view this leaves the map; from the city view it goes back one level.
  if (mState == eStateCountry) {
    CloseScreen();
    // Neither Animate nor the pointer handlers act on this state, so nothing more starts while the
    // close is on its way.
    mState = eStateClosing;
    return;
  }
  Init();
  // The zoom faded the popup out, so it is made opaque again for the country view.
  if (TBitmapWindow* popup = CastToBitmapWindow(mCityPopup)) popup->SetAlpha(1.0f);
}

void PostcardSelect::PlayNext() {
  if (mCalledInGame) {
    CloseScreen();
    return;
  }
  if (mNextCity == -1) {
    mGameWon = true;
    return;
  }
  // From the country view the zoom starts at once. From another city the map returns to the
  // country first, and Animate's country step zooms on from there. In the right city the flag
  // alone is enough.
  if (mSelectedCity != mNextCity) {
    if (mState == eStateCountry) {
      mState = eStateZooming;
      ZoomToCity(mNextCity);
    } else {
      CountryMap();
    }
  }
  // This and the hiding of the button come after CountryMap, since its set-up clears the flag and
  // shows the button again.
  mPlayNextPending = true;
  screens::Show(FindChild("nextgame"), false);
  mSkipLotPopup = false;
  mKeyAward = false;
}

void PostcardSelect::ShowLot(int city, int lot) {
  screens::PlayRegistrySound(str(kClickSound));
  // The lot must exist before its fields go into the script; a bad index is logged and nothing
  // runs.
  const SMapLot* l = city >= 0 && city < (int)mCities.size() && lot >= 0 &&
                             lot < (int)mCities[(size_t)city].mLots.size()
                         ? &mCities[(size_t)city].mLots[(size_t)lot]
                         : nullptr;
  if (!l) {
    LogMessage("PostcardSelect::ShowLot: no lot %d of city %d", lot, city);
    return;
  }
  // The campaign's texts reach the script as quoted values.
  str code = str::Format(
      "function ReplayLevel() gGameSelected('metro%%%d,%d'); end ; kCity=%d; kLot=%d;"
      "kBuilding='metro/bldgs/mini_%02d'..%s;kScore=%s;kWins=%d;kLosses=%d;kHand=%s; kDestroyed=%d; kPlay='%s';"
      "if (kPlay=='replaylevel') then\tDoModal('metro/bldgzoom.lua'); elseif not gStartingLevel then    "
      "gStartingLevel= true;\tPause(400);\tFadeImage{ image='metro/map/postcard_%02d', scale=1, start=0, stop=1, "
      "time=400, x=kCenter, y=kCenter };    ReplayLevel() ;    gStartingLevel= false; end;",
      city, lot, city, lot, l->mBuildingType, screens::ScriptLiteral(screens::PaletteLetter(l->mPalette)).c_str(),
      screens::ScriptLiteral(screens::Money(l->mScore)).c_str(), l->mWins, l->mLosses,
      screens::ScriptLiteral(l->mHandName).c_str(), l->mDestroyed, l->mWins > 0 ? "replaylevel" : "playlevel", city);
  // A lot with a win opens the building's dialog, which can replay it. A lot without one fades in
  // its postcard and starts, and gStartingLevel keeps a second click during the pause from
  // starting it twice.
  if (TWindowManager* wm = TWindowManager::Get()) wm->RunScriptString(this, code);
}

// Several players go through the script's gGameSelected; a single game is created by the registry.
// City 2 and lot 3 become "metro%2,3", with ":single" added in the second case.
void PostcardSelect::StartLot(int city, int lot) {
  if (Multiplayer()) {
    screens::RunShared(str::Format("gGameSelected('metro%%%d,%d');", city, lot));
    return;
  }
  if (TGameInfo* info = screens::Registry()) info->CreateGame(str::Format("metro%%%d,%d:single", city, lot));
}
