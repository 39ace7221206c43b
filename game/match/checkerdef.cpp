// Checkers made from their definition tables: reading a table, the overlay
// picture, and turning a checker into another definition in place.
#include <cmath>
#include <string>

#include "engine/sprite/animatedtexture.h"
#include "engine/sprite/animation.h"
#include "engine/platform/assetmap.h"
#include "game/match/behavior.h"
#include "game/match/checker.h"
#include "game/match/checkertask.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "engine/script/script.h"
#include "engine/sprite/sprite.h"
#include "engine/display/texture.h"

namespace {
const char* const kCheckerSource = "checker";

bool Contains(const str& text, const char* part) { return text.find(part) != str::npos; }

// The kind, first matching rule: the bomb picture before the fire type, the
// shift and level kinds by their picture, not their type.
int KindOf(const str& kindKey, const str& type) {
  struct Rule {
    bool byKey;
    const char* value;
    int kind;
  };
  static const Rule kRules[] = {
      {true, "bomb", Bomb},           {false, "fire", Fire},         {false, "water", Water},
      {false, "drill", Drill},        {false, "ghost", Ghost},       {false, "heavy", Heavy},
      {true, "cha-cha-right", ShiftRight}, {true, "cha-cha-left", ShiftLeft}, {false, "flip", ColorFlip},
      {false, "helium", Helium},      {true, "level3", Level3},      {true, "level4", Level4},
  };
  for (const Rule& r : kRules)
    if ((r.byKey ? kindKey : type) == str(r.value)) return r.kind;
  return Normal;
}

str LogoFor(int color) { return str("checkers/") + (color == eRed ? "red_logo" : "black_logo"); }

// A checker's picture named without its extension: the pack's pictures are
// PNG files, looked for under their full name first, so that a folder of
// the same name (the drill's animation beside "drill.png") is not tried
// as a picture and reported as a file that is no regular file.
boost::shared_ptr<TTexture> CheckerPicture(const str& image) {
  const std::string name = image.c_str();
  const size_t dot = name.find_last_of('.'), slash = name.find_last_of('/');
  if (!name.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
    if (boost::shared_ptr<TTexture> png = TTexture::Get(image + ".png", 0)) return png;
  return TTexture::Get(image, 0);
}

// A number of a script table as an int, safe for values out of range.
int TruncateToInt(double v) {
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return (int)v;
}
}  // namespace

void TChecker::DropDefinition() {
  delete mDefinition;
  mDefinition = nullptr;
}

void TChecker::ReadDefinition(TLuaTable* definition, TGame* game) {
  mOverlayTexture.reset();
  if (definition != mDefinition) DropDefinition();
  mDefinition = definition;
  mLandedState = kLandedPlain;
  mHangTime = mAnimatedOverlay = mHeavyFall = mIsFire = mLevelFall = mSlowFall = mSelf = false;
  mFireproof = mKeep = false;
  mMapAction = str();
  mBehavior.reset();
  mKindKey = "normal";
  mBonus = 0;
  mNotLight = true;
  mSprite = TSprite::Create(100);
  const bool enhanced = game && game->IsEnhanced();

  if (definition) {
    mImage = definition->GetString("image", str());
    if (!mImage.empty()) {
      int xml = mImage.find(".xml");
      mKindKey = xml == str::npos ? mImage : mImage.substr(0, xml);
      mImage = str("checkers/") + mImage;
    } else if (mColor != eBlockColor && enhanced) {
      mImage = LogoFor(mColor);
    }
    CreateSprite();
    str fall = definition->GetString("fall", str());
    if (fall == str("heavy"))
      mHeavyFall = true;
    else if (fall == str("level"))
      mLevelFall = true;
    else if (fall == str("slow"))
      mSlowFall = true;
    mFireproof = definition->GetBool("fireproof", false);
    mType = definition->GetString("type", str());
    mIsFire = mType == str("fire");
    mMapText = definition->GetString("map", str());
    mHangTime = definition->GetBool("hangTime", false);
    mIdle = definition->GetString("idle", str());
    // Later rules win.
    if (definition->GetBool("volatile", false)) mLandedState = kLandedMapAction;
    if (mHeavyFall) mLandedState = kLandedHeavyTest;
    mMapAction = definition->GetString("mapaction", str());
    if (!mMapAction.empty()) mLandedState = kLandedMapAction;
    if (mType == str("drill")) mLandedState = kLandedMapAction;
    mSelf = definition->GetBool("self", false);
    mNotLight = !definition->GetBool("light", false);
    mKeep = definition->GetBool("keep", false);
    mBonus = TruncateToInt(definition->GetNumber("bonus", 0.0));
    mBehavior.reset(CreateCheckerBehavior(game, definition));
    mKind = KindOf(mKindKey, mType);
  } else {
    ClearSpecialLook();
    mKind = Normal;
    if (enhanced) mBehavior.reset(CreateCheckerBehavior(game, nullptr));
  }

  const char* base = nullptr;
  switch (mColor) {
    case eRed: base = enhanced ? "checkers/red" : "checkers/red_classic"; break;
    case eBlack: base = enhanced ? "checkers/black" : "checkers/black_classic"; break;
    case eBlockColor:
      base = mFireproof ? "checkers/rock" : "checkers/wood";
      // A block without a picture of its own is its rock or wood face, and
      // says so when the pointer rests on it.
      if (mKindKey == str("normal")) mKindKey = mFireproof ? "rock" : "wood";
      break;
    case eNoColor: mTexture.reset(); break;
    default: AssertFailed("false", kCheckerSource, __LINE__); break;
  }
  if (base) {
    TAssetMap* assets = CheckerAssets();
    mTexture = assets ? assets->GetTexture(base) : boost::shared_ptr<TTexture>();
  }
  mSprite->SetTexture(mTexture);
}

void TChecker::CreateSprite() {
  if (mColor == eNoColor || !mSprite || CheckerClassicGameRunning()) return;
  str image = mImage;
  if (image.empty()) {
    if (mColor == eBlockColor) {
      mSprite->RemoveAllChildren();
      return;
    }
    image = LogoFor(mColor);
  }
  boost::shared_ptr<TTexture> texture;
  if (!Contains(image, ".xml")) {
    texture = CheckerPicture(image);
  } else {
    mAnimatedOverlay = true;
    mOverlayAnim.reset(new TAnimation);
    mOverlayAnim->Load(image, str(), str());
    mOverlayAnim->RunScript("DoAnim", false);
    texture = mOverlayAnim->GetTexture();
  }
  if (texture == mOverlayTexture) return;

  if (mOverlaySprite) {
    TTaskList* list = mOverlaySprite->mParent ? mOverlaySprite->GetTaskList() : nullptr;
    if (list) {
      list->Add(new TCrossFadeTask(mOverlaySprite));
    } else {
      mSprite->RemoveAllChildren();
    }
    mOverlaySprite.reset();
  }
  mOverlayTexture = texture;
  TSpriteRef overlay = TSprite::Create(0);
  if (texture && texture->GetWidth() == 64) overlay->mScale = 0.5f;
  overlay->SetTexture(texture);
  mOverlaySprite = overlay;
  mSprite->AddChild(overlay);
  if (!mAnimatedOverlay && texture)
    overlay->SetRegistrationPoint(TVec2(texture->GetWidth() * 0.5f, texture->GetHeight() * 0.5f));
}

void TChecker::ClearSpecialLook() {
  if (Contains(mImage, "bonus")) return;
  mImage = str();
  CreateSprite();
}

void TChecker::DropBonusLook() {
  if (!Contains(mImage, "bonus")) return;
  mImage = str();
  CreateSprite();
}

void TChecker::Redefine(const str& definitionName, TGame* game) {
  TVec3 at = mSprite ? mSprite->mPosition : TVec3{};
  if (game && mSprite) game->RemoveSprite(mSprite);
  mSprite.reset();
  DropDefinition();
  mHeavyFall = mLevelFall = mSelf = mNotLight = mHangTime = mKeep = false;
  mOverlaySprite.reset();
  mOverlayTexture.reset();
  mBehavior.reset();
  ReadDefinition(game ? game->GetCheckerTable(definitionName) : nullptr, game);
  if (game) game->AddSprite(mSprite);
  mSprite->SetPositionXYZ(at);
}
