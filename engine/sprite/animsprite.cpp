// TAnimSprite: a sprite with a scripted animation in its place in the tree.
#include "engine/sprite/animsprite.h"

#include <cmath>

#include "engine/base/numconv.h"

TAnimSpriteRef TAnimSprite::Create(int layer) {
  TAnimSprite* s = new TAnimSprite(layer);
  TAnimSpriteRef ref = boost::static_pointer_cast<TAnimSprite>(Adopt(s));
  s->mAnimation.SetSprite(s);
  s->mAnimation.GetScriptObject();
  return ref;
}

TAnimSprite::~TAnimSprite() { mAnimation.SetSprite(nullptr); }

void TAnimSprite::RunScript(const str& text) { mAnimation.RunScript(text, true); }

bool TAnimSprite::LoadScript(const str& name, const str& expression) {
  return mAnimation.LoadScript(name, expression);
}

void TAnimSprite::Draw(const TVec3& offset, float scale, float rotation, float alpha) {
  TSprite::Draw(offset, scale, rotation, alpha);
  // The sprite's own scale is not the animation's: only depth scales it.
  mAnimation.Draw(offset.x + mPosition.x, offset.y + mPosition.y, alpha * mAlpha,
                  scale * std::pow(1.25f, offset.z + mPosition.z), rotation + mRotation, 0);
}

void TAnimSprite::GetRect(TRect& out, float scale) {
  TSprite::GetRect(out, scale);
  TRect anim;
  mAnimation.GetRect(anim, scale, 0.0f);
  if (anim.mX1 > anim.mX2 || anim.mY1 > anim.mY2) return;
  // The animation is drawn centred on the sprite's position.
  int dx = TruncToInt(mPosition.x), dy = TruncToInt(mPosition.y);
  out = UniteRects(out, TRect(anim.mX1 + dx, anim.mY1 + dy, anim.mX2 + dx, anim.mY2 + dy));
}
