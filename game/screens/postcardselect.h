// The city map: the country picture with a postcard per city and the bar
// of lot keys, the zoom into a city with its big key bar, the award of a
// key after a won lot, and the start of a lot's match.
#pragma once

#include <map>
#include <vector>

#include "engine/base/displaytypes.h"
#include "engine/sprite/sprite.h"
#include "engine/sprite/spritemanager.h"
#include "engine/base/str.h"
#include "engine/window/window.h"

// Keeps the whole map as nested data: a vector of cities, each owning a vector of its lots along
// with layout numbers and sprite references. One window class, built on the engine's window
// callbacks for drawing, animation and mouse input, holds that data together with a single state
// number, the selected city and the next city and lot. Read-only getters expose this progress,
// while the drawing helpers stay private. The two classes named here are used only through
// pointers, so code that dereferences them needs their full definitions.
class TAnimSprite;
class TLuaParticleSystem;

struct SMapLot {
  int mBuildingType = 0;
  int mPalette = 0;
  int mBoardType = 0;
  int mWins = 0;
  int mScore = 0;
  int mLosses = 0;
  int mDestroyed = 0;
  str mHandName;
  TSpriteRef mKeySprite;
  TSpriteRef mHookSprite;
  float mKeyOffsetX = 0, mKeyOffsetY = 0, mKeyAngle = 0;
};

struct SMapCity {
  int mPostcardX = 0, mPostcardY = 0;
  int mKeyOriginX = 0, mKeyOriginY = 0;
  float mBigKeyOffsetX = 0, mBigKeyOffsetY = 0;
  int mBigKeySpacing = 0;
  int mKeySpacing = 0;
  int mCityKeyOffset = 0;
  float mPostcardAngle = 0;
  float mPostcardScale = 0;
  // Copying a city copies its whole lot vector, so take a reference when a change must reach the
  // map.
  std::vector<SMapLot> mLots;
  // Held apart from the vector's size: adding or removing a lot does not update it, so both must
  // be changed together.
  int mLotCount = 0;
  bool mEnabled = false;
  TSpriteRef mPostcardSprite;
  TSpriteRef mCityKeySprite;
  TSpriteRef mEmptyKeySprite;
};

class PostcardSelect : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(PostcardSelect)
  enum {
    // GetState hands these out as plain ints, so renumbering changes what callers see. The value 4
    // is unused.
    eStateStarting = 0,
    eStateLoading = 1,
    eStateCountry = 2,
    eStateKeyAward = 3,
    eStateZooming = 5,
    eStateCity = 6,
    eStateClosing = 7
  };

  PostcardSelect();
  ~PostcardSelect() override;
  // Checks its own id first, then lets the base answer: asked for the TWindow id, the first test
  // fails and the base call decides.
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void PostCreate() override;
  void Draw() override;
  bool Animate() override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  bool OnChar(unsigned char) override { return true; }
  bool OnMouseHover(const TPoint&) override { return true; }
  bool AddDirtyRect(TRect* rect) override;
  // The only virtual this class introduces itself. A call made from the constructor would run this
  // version, not a derived one.
  virtual void BuildMap(int cityCount);

  void Setup();
  void Layout();
  float ZoomFraction();
  void SetKeyMode(bool cityView);
  void ZoomToCity(int city);
  void PlayBigBar();
  void ShowLot(int city, int lot);
  void StartLot(int city, int lot);
  void PlayNext();
  void CountryMap();

  // What the tests and the screen's scripts look at.
  int GetState() const { return mState; }
  int GetSelectedCity() const { return mSelectedCity; }
  int GetNextCity() const { return mNextCity; }
  int GetNextLot() const { return mNextLot; }
  // Returns the live vector, not a copy, so references to its elements dangle once the vector
  // reallocates.
  const std::vector<SMapCity>& GetCities() const { return mCities; }
  TSpriteManager& GetSprites() { return mSprites; }
  const TSpriteRef& GetGlow() const { return mGlow; }
  const TSpriteRef& GetGlowColor() const { return mGlowColor; }
  bool IsKeyAward() const { return mKeyAward; }
  bool IsPlayNextPending() const { return mPlayNextPending; }
  int GetAwardStep() const { return mAwardStep; }
  float GetKeyFade() const { return mKeyFade; }
  float GetNextKeyAlpha() const { return mNextKeyAlpha; }
  bool IsGameWon() const { return mGameWon; }
  // The city of a point on the map, -1 for none.
  int CityAt(const TPoint& p);

 private:
  static constexpr int kCities = 6;
  int SpriteCity(const TSpriteRef& sprite) const;
  TSpriteRef AddSprite(int city, int layer, const str& texture);
  str KeyTexture(const SMapLot& lot) const;
  // The first lot of a city not won yet; -1 when every lot is won.
  int FirstOpenLot(const SMapCity& city) const;
  bool IsLotWon(const SMapCity& city, int lot) const;
  void ShowGlow(const TSpriteRef& glow, const str& texture, float alpha, const TVec2& at, float scale, float angle);
  void RemoveGlows();
  void ClosePopup();
  void CheckAward();
  void StepAward();
  void ReadKeyLayout();
  int SumScores(int firstCity, int lastCity);
  void ShowScore(const char* name, int amount);
  TPoint MapPoint(const TPoint& p) const;
  // The top-left corner of the big bar's picture.
  TPoint BarCorner();
  void CloseScreen();
  bool Multiplayer() const;
  bool AdvanceEffect(int now);

  // Declared before the map, the cities and the glow references, so it is destroyed after them,
  // since members go in reverse order.
  TSpriteManager mSprites;
  // The raw pointer keys keep no sprite alive. An entry must go when its sprite does, or a new
  // sprite at the same address would find the old city.
  std::map<const TSprite*, int> mSpriteCity;
  std::vector<SMapCity> mCities;
  std::vector<float> mKeyOffsets;
  int mCityCount = 0;
  int mNextCity = 0, mNextLot = 0;
  // Starts at -1 because 0 is a valid city index.
  int mSelectedCity = -1;
  int mState = eStateStarting;
  int mZoomStart = 0;
  float mScoreSlide = 1.0f;
  float mGrayScale = 1.0f;
  float mNextKeyAlpha = 0.6f;
  float mPulse = 1.0f;
  bool mKeyAward = false;
  // Zero is a real index here too, so these values alone cannot tell that no key was acquired.
  int mAcquiredCity = 0, mAcquiredLot = 0;
  float mKeyFade = 0, mCityKeyFade = 0;
  TSpriteRef mCountry;
  boost::shared_ptr<TAnimSprite> mBigBar;
  TSpriteRef mGlow, mGlowColor;
  // A raw pointer: destroying this member frees nothing, unlike the shared pointer above.
  TLuaParticleSystem* mEffect = nullptr;
  TVec2 mEffectPos;
  TWindow* mCityPopup = nullptr;
  TWindow* mAllScoreWindow = nullptr;
  TWindow* mCityScoreWindow = nullptr;
  TPoint mAllScoreHome, mCityScoreHome;
  bool mCalledInGame = false;
  bool mPlayNextPending = false;
  bool mSkipLotPopup = false;
  bool mGameWon = false;
  int mAwardStep = 0;
  int mAwardStart = 0, mAwardLast = 0;
  TVec2 mCityKeyEffectPos;
  bool mPopupShown = false;
  bool mSetUp = false;
  bool mBoundRealInit = false;
};
