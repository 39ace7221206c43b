// A sprite that owns a scripted animation and draws it above its children.
// Its script may change the sprite's layer and take it out of its parent.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/sprite/animation.h"
#include "engine/sprite/sprite.h"

class TAnimSprite;
typedef boost::shared_ptr<TAnimSprite> TAnimSpriteRef;

class TAnimSprite : public TSprite {
 public:
  static TAnimSpriteRef Create(int layer);
  ~TAnimSprite() override;

  // Starts a function of the texture's script in the present state.
  void RunScript(const str& text);
  bool LoadScript(const str& name, const str& expression);
  void Draw(const TVec3& offset, float scale, float rotation, float alpha) override;
  void GetRect(TRect& out, float scale) override;

  TAnimation mAnimation;

 private:
  explicit TAnimSprite(int layer) : TSprite(layer) {}
};
