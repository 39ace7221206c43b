/*
 * Fills in the end screen of a city match and draws the match's building on it. The constructor
 * keeps the current game if it is a city match; without one the score is left alone and Draw
 * paints nothing.
 */
#include "game/screens/gameover.h"

#include "game/city/citymatch.h"
#include "game/registry/gameinfo.h"
#include "game/screens/screenwindows.h"
#include "engine/script/script.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

GameOver::GameOver() {
  TGameInfo* info = screens::Registry();
  TGame* game = info ? info->GetCurrentGame() : nullptr;
  // Only a city match has a building and a score sheet.
  if (game && game->GetType() == str("metro")) mGame = static_cast<TMetroGame*>(game);
}

void GameOver::PostCreate() {
  mTotalScore = CastToText(FindChild("totalscore"));
  TGameInfo* info = screens::Registry();
  if (info && info->IsMultiplayer()) screens::Show(FindChild("continue"), false);
  // The lowest bit of the player id picks the side, so ids 0 and 2 share side 0.
  if (mTotalScore && mGame) mTotalScore->SetText(screens::Money(mGame->GetSideScore(mGame->GetPlayerId() & 1)));
  if (TWindowScript* s = screens::SharedScript())
    if (TLuaTable* at = s->GetGlobalTable("Acquired")) {
      mAcquiredPos = TVec2((float)at->GetNumberAt(1, 0), (float)at->GetNumberAt(2, 0));
      delete at;
    }
}

str GameOver::BuildingPicture() const {
  if (!mGame) return str();
  // Building type 7 gives "metro/bldgs/mini_07". A palette suffix is added to that name, and kept
  // if the registry has such a texture.
  str plain = str::Format("metro/bldgs/mini_%02d", mGame->GetBuildingType());
  if (!mGame->GetPaletteSuffix()[0]) return plain;
  str lettered = plain + str(mGame->GetPaletteSuffix());
  return screens::RegistryTexture(lettered) ? lettered : plain;
}

void GameOver::Draw() {
  if (!mGame) return;
  boost::shared_ptr<TTexture> picture = screens::RegistryTexture(BuildingPicture());
  if (!picture) return;
  bool began = windraw::Begin2d();
  // The anchor is the middle of the picture's bottom edge, so buildings of different heights stand
  // on the same spot.
  TVec2 foot(picture->GetWidth() * 0.5f, (float)picture->GetHeight());
  picture->DrawSprite(mAcquiredPos, 1.0f, 0.9f, 0.0f, &foot, 0);
  if (began) windraw::End2d();
}
