/*
 * Composes the two pictures of a city board pixel by pixel. Build draws the building into both
 * textures and the cover into the mask, then locks the surfaces, cuts a window for each cell that
 * is not blocked, and finally replaces the sprites. TMetroGame lends its own textures and sprites
 * to a temporary TBoardTexture for the build and takes them back afterwards. MetroTextureUpdate
 * asks for the same build on a restore, as long as the alive flag is not 0.
 */
#include "game/city/boardtexture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "engine/platform/assetmap.h"
#include "game/match/board.h"
#include "game/match/boardlayout.h"
#include "game/match/checkertask.h"
#include "game/city/citymatch.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "engine/base/numconv.h"
#include "engine/platform/platform.h"
#include "engine/sprite/sprite.h"
#include "engine/display/texture.h"

namespace {

// One locked surface; writes and reads only inside the image's size.
struct TLockedPixels {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  // Wide coordinates: the constants come from a script and may be huge.
  bool Has(int64_t x, int64_t y) const { return pixels && x >= 0 && y >= 0 && x < width && y < height; }
  // Four bytes per pixel and pitch bytes per row: with a pitch of 256, pixel (3, 2) is at 512 + 12
  // = 524. There is no bounds check here, so callers ask Has first or loop inside width and
  // height.
  uint8_t* At(int64_t x, int64_t y) const { return pixels + (size_t)y * pitch + (size_t)x * 4; }
};

// Locks a texture; a failed lock logs the caller's words and leaves the
// pixels null, so nothing touches that texture.
TLockedPixels LockPixels(TTexture* texture, const char* failure, int line) {
  TLockedPixels p;
  if (!texture) return p;
  int w = 0, h = 0;
  bool success = texture->Lock(&p.pixels, &w, &h, &p.pitch);
  if (!success) {
    AssertFailed(failure, __FILE__, line);
    p.pixels = nullptr;
    return p;
  }
  // The smaller of the locked size and the image size bounds every later access. After a failed
  // lock both stay 0, so loops over the surface do nothing.
  p.width = std::min(w, texture->GetWidth());
  p.height = std::min(h, texture->GetHeight());
  return p;
}

TTextureRef RegistryTexture(const str& name) {
  TAssetMap* assets = CheckerAssets();
  return assets ? assets->GetTexture(name) : TTextureRef();
}

// The old sprite leaves the game's layer before a new one is made, so a rebuild does not show two.
// A null texture leaves the slot empty.
void ReplaceSprite(TGame& game, TSpriteRef& sprite, int layer, const TTextureRef& texture, const TBoardLayout& layout) {
  if (sprite) {
    game.RemoveSprite(sprite);
    sprite.reset();
  }
  if (!texture) return;
  sprite = TSprite::Create(layer);
  sprite->SetTexture(texture);
  sprite->SetPosition(TVec2(layout.mBackgroundX, layout.mBackgroundY));
  sprite->SetRegistrationPoint(TVec2(0, 0));
  game.AddSprite(sprite);
}

}  // namespace

str PaletteSuffix(int palette) {
  // Palette 3 gives 'a' + 2, so "c"; 0 and 27 give an empty suffix, which names the plain picture.
  if (palette < 1 || palette > 26) return str();
  char letter[2] = {(char)('a' + palette - 1), 0};
  return str(letter);
}

void TBoardTexture::Build(TGame& game, int building, const str& palette, const TBoardConstants& k) {
  const TBoardLayout& layout = game.GetBoardLayout();
  char name[64];
  snprintf(name, sizeof name, "metro/bldgs/bldg_%02d%s", building, palette.c_str());
  TTextureRef picture = RegistryTexture(name);
  // Falls back to the building's picture without the suffix. The line is logged even when that
  // picture is found.
  if (!picture) {
    snprintf(name, sizeof name, "metro/bldgs/bldg_%02d", building);
    picture = RegistryTexture(name);
    LogMessage("ERROR *********  Building %d has missing color alt %s", building, palette.c_str());
  }
  if (!picture) {
    LogMessage("Building %d has no picture; the board is drawn without its building", building);
    // Sprites of an earlier build would otherwise stay on screen.
    Clear(game);
    return;
  }
  mMask = TTexture::Create(picture->GetWidth(), picture->GetHeight(), true);
  mBackdrop = TTexture::Create(picture->GetWidth(), picture->GetHeight(), true);
  snprintf(name, sizeof name, "metro/bldgs/bldg_%02d%s_cover", building, palette.c_str());
  TTextureRef cover = TTexture::Get(name, TTexture::kWithAlpha);

  TPlatform* platform = GetPlatform();
  bool in2d = platform && platform->Begin2d();
  if (mMask) picture->DrawFast(0, 0, nullptr, mMask.get());
  if (mBackdrop) picture->DrawFast(0, 0, nullptr, mBackdrop.get());
  // Texture coordinates start at the background's corner, so the cover goes at the board's offset
  // from it: a board at 210 over a background at 200 draws at 10.
  if (cover && mMask)
    cover->DrawFast(TruncToInt(layout.mX - layout.mBackgroundX), TruncToInt(layout.mY - layout.mBackgroundY), nullptr,
                    mMask.get());
  if (in2d) platform->End2d();

  TTextureRef alpha = RegistryTexture("metro/board/alpha?alpha");
  TTextureRef rim = TTexture::Get("metro/board/rim", 0);
  int ox = 0, oy = 0;
  if (alpha && rim) {
    // Centres the rim on the cell picture. For a cell picture 40 wide and a rim 48 wide, ox is -4,
    // so the rim starts 4 pixels left of the window.
    ox = (alpha->GetWidth() - rim->GetWidth()) / 2;
    oy = (alpha->GetHeight() - rim->GetHeight()) / 2;
  }
  TLockedPixels pRim = LockPixels(rim.get(), "success && \"rim->Lock(&pRim,NULL,NULL,&rimPitch)\"", __LINE__);
  TLockedPixels pAlpha =
      LockPixels(alpha.get(), "success && \"alpha->Lock(&pAlpha,NULL,NULL,&alphaPitch)\"", __LINE__);
  TLockedPixels pMask = LockPixels(mMask.get(), "success && \"mMask->Lock(&pMask,NULL,NULL,&maskPitch)\"", __LINE__);
  TLockedPixels pBack =
      LockPixels(mBackdrop.get(), "success && \"mBackdrop->Lock(&pBack,NULL,&backHeight,&backPitch)\"", __LINE__);

  TBoard& board = game.GetBoard();
  const int64_t holeX = TruncToInt(k.kHoleX), holeY = TruncToInt(k.kHoleY);
  const int64_t dx = TruncToInt(k.kDX), dy = TruncToInt(k.kDY);
  for (int y = 0; y < board.GetHeight(); ++y)
    for (int x = 0; x < board.GetWidth(); ++x) {
      // A blocked cell gets no window, so the building stays solid there.
      if (board.IsBlocked(x, y)) continue;
      // Top left corner of the cell's window in the textures: with holeX 12 and dx 40, column 2
      // starts at 92.
      const int64_t cx = holeX + dx * x, cy = holeY + dy * y;
      // The window: the cell picture's colour on the backdrop, a hole in
      // the mask.
      for (int j = 0; j < pAlpha.height; ++j)
        for (int i = 0; i < pAlpha.width; ++i) {
          const uint8_t* src = pAlpha.At(i, j);
          // Only the three colour bytes are copied; the backdrop keeps its own alpha in the
          // fourth.
          if (pBack.Has(cx + i, cy + j)) std::copy(src, src + 3, pBack.At(cx + i, cy + j));
          if (pMask.Has(cx + i, cy + j)) pMask.At(cx + i, cy + j)[3] = 0;
        }
      // The rim, blended into the mask's colour by its own alpha; it shows
      // where the mask is still opaque, around the hole.
      for (int j = 0; j < pRim.height; ++j)
        for (int i = 0; i < pRim.width; ++i) {
          int64_t px = cx + ox + i, py = cy + oy + j;
          if (!pMask.Has(px, py)) continue;
          const uint8_t* r = pRim.At(i, j);
          uint8_t* m = pMask.At(px, py);
          double a = r[3] * (1.0 / 255);
          // With rim alpha 51, a is 0.2, so rim 201 over mask 100 gives 40.2 + 80 = 120.2, stored
          // as 120. The mask's alpha is not written, so holes already cut stay holes.
          for (int c = 0; c < 3; ++c) m[c] = (uint8_t)TruncToInt(r[c] * a + m[c] * (1 - a));
        }
    }

  if (pBack.pixels) mBackdrop->Unlock();
  if (pMask.pixels) mMask->Unlock();
  if (pAlpha.pixels) alpha->Unlock();
  if (pRim.pixels) rim->Unlock();

  ReplaceSprite(game, mMaskSprite, kMaskLayer, mMask, layout);
  ReplaceSprite(game, mBackdropSprite, kBackdropLayer, mBackdrop, layout);
}

void TBoardTexture::Clear(TGame& game) {
  if (mMaskSprite) game.RemoveSprite(mMaskSprite);
  if (mBackdropSprite) game.RemoveSprite(mBackdropSprite);
  mMaskSprite.reset();
  mBackdropSprite.reset();
  mMask.reset();
  mBackdrop.reset();
}

MetroTextureUpdate::MetroTextureUpdate(const boost::shared_ptr<int>& alive, TBoardTextureHost* game)
    : mAlive(alive), mGame(game) {}

MetroTextureUpdate::~MetroTextureUpdate() { TRACE_AT("MetroTextureUpdate::~MetroTextureUpdate", "metrogame", __LINE__); }

bool MetroTextureUpdate::OnRestore() {
  // The flag is shared, so it can still be read after the match is gone; it must be checked before
  // the unowned mGame is used.
  if (!mAlive || *mAlive == 0 || !mGame) return false;
  mGame->BuildBoardTexture();
  return true;
}

void TMetroGame::BuildBoardTexture() {
  // The match keeps the textures and sprites as its own members; the build
  // works on them in place.
  TBoardTexture texture;
  // Build needs the old sprites in hand to take them off the layer. The second set of swaps gives
  // the results back before the temporary is destroyed.
  texture.mMask.swap(mMask);
  texture.mBackdrop.swap(mBackdrop);
  texture.mMaskSprite.swap(mMaskSprite);
  texture.mBackdropSprite.swap(mBackdropSprite);
  texture.Build(*this, mBuildingType, str(mPaletteSuffix), mBoardConstants);
  texture.mMask.swap(mMask);
  texture.mBackdrop.swap(mBackdrop);
  texture.mMaskSprite.swap(mMaskSprite);
  texture.mBackdropSprite.swap(mBackdropSprite);
}
