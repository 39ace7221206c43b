#include "game/match/blendedsprite.h"

#include "engine/sprite/drawtarget.h"

TSpriteRef TBlendedSprite::Create(int layer, int blendMode) { return Adopt(new TBlendedSprite(layer, blendMode)); }

TBlendedSprite::~TBlendedSprite() = default;

void TBlendedSprite::Draw(const TVec3& offset, float scale, float rotation, float alpha) {
  // Mode 0 is what every other sprite draws in: nothing to set or undo.
  if (mBlendMode != 0) drawtarget::SetBlendMode(mBlendMode);
  TSprite::Draw(offset, scale, rotation, alpha);
  if (mBlendMode != 0) drawtarget::SetBlendMode(0);
}
