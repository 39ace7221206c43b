// TSprite: ordering, physics step, rectangle, hit test and drawing of one
// node of the sprite tree.
#include "engine/sprite/sprite.h"

#include <algorithm>
#include <cmath>

#include "engine/base/numconv.h"

// Runs the sprite tree: a sprite holds counted pointers to its children, and a child holds a plain
// pointer back, which the parent clears when it lets the child go. AddChild and SetPriority sort
// the list again by layer, and the sort is stable, so sprites of one layer keep their relative
// order. Draw follows that order and hands position, scale, rotation and alpha down the tree, with
// children of negative layers before the sprite's own picture and the others after it. Update
// steps one sprite and does not go down to its children.
void SortSpritesByLayer(std::vector<TSpriteRef>& sprites) {
  std::stable_sort(sprites.begin(), sprites.end(),
                   [](const TSpriteRef& a, const TSpriteRef& b) { return a->mLayer < b->mLayer; });
}

// The empty rectangle has its left and top at 10000000 and its right and bottom at -10000000, so
// min and max pick the other rectangle's edges.
TRect UniteRects(const TRect& a, const TRect& b) {
  return TRect(std::min(a.mX1, b.mX1), std::min(a.mY1, b.mY1), std::max(a.mX2, b.mX2), std::max(a.mY2, b.mY2));
}

TSpriteRef TSprite::Adopt(TSprite* sprite) {
  TSpriteRef ref(sprite);
  // The self pointer is weak because a counted one would keep the sprite alive for good.
  sprite->mSelf = ref;
  return ref;
}

TSpriteRef TSprite::Create(int layer, const TTextureRef& texture) {
  TSpriteRef s = Adopt(new TSprite(layer));
  if (texture) s->SetTexture(texture);
  return s;
}

TSprite::~TSprite() {
  // Children can outlive this sprite through other counted pointers, so their parent pointers must
  // not be left aimed at it.
  RemoveAllChildren();
  delete mRegistrationPoint;
  mTexture.reset();
  ClearForces();
}

void TSprite::SetPosition(const TVec2& p) {
  mPosition.x = p.x;
  mPosition.y = p.y;
  // This also drops a depth set through SetPositionXYZ.
  mPosition.z = 0;
}

void TSprite::SetRegistrationPoint(const TVec2& p) {
  if (!mRegistrationPoint) mRegistrationPoint = new TVec2;
  *mRegistrationPoint = p;
}

void TSprite::SetPriority(int layer) {
  mLayer = layer;
  if (mParent) mParent->ResortChildren();
}

void TSprite::AddChild(const TSpriteRef& child) {
  if (!child) return;
  mChildren.push_back(child);
  SortSpritesByLayer(mChildren);
  child->mParent = this;
}

bool TSprite::RemoveChild(const TSpriteRef& child) {
  auto it = std::find(mChildren.begin(), mChildren.end(), child);
  if (it == mChildren.end()) return false;
  (*it)->mParent = nullptr;
  mChildren.erase(it);
  return true;
}

void TSprite::RemoveAllChildren() {
  for (const TSpriteRef& c : mChildren) c->mParent = nullptr;
  mChildren.clear();
}

void TSprite::ResortChildren() { SortSpritesByLayer(mChildren); }

TTaskList* TSprite::GetTaskList() { return mParent ? mParent->GetTaskList() : nullptr; }

void TSprite::ClearForces() {
  for (TSpriteForce* f : mForces) delete f;
  mForces.clear();
}

void TSprite::Update(float dt) {
  float k = 1.0f / mMass;
  for (TSpriteForce* f : mForces) {
    TVec3 force = f->GetForce(dt);
    mVelocity.x += k * force.x;
    mVelocity.y += k * force.y;
    mVelocity.z += k * force.z;
  }
  // The velocity just changed is the one that moves the sprite: from rest, mass 2, force 4 and dt
  // 16 give velocity 2 and a move of 32.
  mPosition.x += dt * mVelocity.x;
  mPosition.y += dt * mVelocity.y;
  mPosition.z += dt * mVelocity.z;
}

void TSprite::GetRect(TRect& out, float scale) {
  if (!mTexture) {
    out = TRect(kSpriteRectEmpty, kSpriteRectEmpty, -kSpriteRectEmpty, -kSpriteRectEmpty);
    return;
  }
  float s = scale * mScale;
  float w = (float)mTexture->GetWidth(), h = (float)mTexture->GetHeight();
  float left, top;
  if (mRegistrationPoint) {
    left = mPosition.x - mRegistrationPoint->x * s;
    top = mPosition.y - mRegistrationPoint->y * s;
  } else {
    left = mPosition.x - w * s * 0.5f;
    top = mPosition.y - h * s * 0.5f;
  }
  // Without a registration point, a 64 by 32 texture at (100, 50) and scale 1 gives 68, 34, 132,
  // 66. Right and bottom come from the untruncated left and top, so the truncation is not added
  // twice.
  out = TRect(TruncToInt(left), TruncToInt(top), TruncToInt(w * s + left), TruncToInt(h * s + top));
}

bool TSprite::HitTest(const TPoint& point, int flags, float scale) {
  if (mTexture) {
    TRect r;
    GetRect(r, scale);
    if (r.mX1 <= point.mX && point.mX <= r.mX2 && r.mY1 <= point.mY && point.mY <= r.mY2) return true;
  }
  if ((flags & 1) && !mChildren.empty()) {
    TPoint local(point.mX - TruncToInt(mPosition.x), point.mY - TruncToInt(mPosition.y));
    // A copy: a hit test may run code that changes the tree.
    std::vector<TSpriteRef> children = mChildren;
    for (const TSpriteRef& c : children)
      if (c->HitTest(local, flags, scale * mScale)) return true;
  }
  return false;
}

void TSprite::DrawChildren(const TVec3& offset, float scale, float rotation, float alpha, bool upper) {
  TVec3 at;
  at.x = offset.x + mPosition.x;
  at.y = offset.y + mPosition.y;
  at.z = offset.z + mPosition.z;
  // A copy: drawing a child may remove it (or a sibling) from this list.
  std::vector<TSpriteRef> children = mChildren;
  for (const TSpriteRef& c : children) {
    if ((c->mLayer >= 0) != upper) continue;
    c->Draw(at, scale, rotation, alpha);
  }
}

void TSprite::Draw(const TVec3& offset, float scale, float rotation, float alpha) {
  float x = offset.x + scale * mPosition.x;
  float y = offset.y + scale * mPosition.y;
  float z = offset.z + scale * mPosition.z;
  float s = scale * mScale;
  // Depth enlarges only this sprite's own picture: s = 2 at z = 1 draws at 2.5, while the children
  // are handed s.
  float drawn = s * std::pow(1.25f, z);
  float a = alpha * mAlpha;
  float r = rotation + mRotation;
  DrawChildren(offset, s, r, a, false);
  if (mTexture) mTexture->DrawSprite(TVec2(x, y), a, drawn, r, mRegistrationPoint, mDrawFlags);
  DrawChildren(offset, s, r, a, true);
}
