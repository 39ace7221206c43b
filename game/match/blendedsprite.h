// A sprite that draws itself and its children with a display blend mode of
// its own (glows and highlights that add light to what lies below).
#pragma once

#include "engine/sprite/sprite.h"

class TBlendedSprite : public TSprite {
 public:
  // mode: 0 normal, 1 opaque, 2 additive, 3 additive-alpha, 4 subtractive.
  static TSpriteRef Create(int layer, int blendMode);
  ~TBlendedSprite() override;
  void Draw(const TVec3& offset, float scale, float rotation, float alpha) override;
  int GetBlendMode() const { return mBlendMode; }

 protected:
  TBlendedSprite(int layer, int blendMode) : TSprite(layer), mBlendMode(blendMode) {}

 private:
  int32_t mBlendMode;
};
