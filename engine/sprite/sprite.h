// The sprite tree: textured, layered nodes with a small physics state and
// ordered children drawn relative to their parent. Depth z scales the
// drawn picture by 1.25 to the power z.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <list>
#include <vector>

#include "engine/display/displayhandler.h"
#include "engine/display/texture.h"

class TTaskList;
class TSprite;
typedef boost::shared_ptr<TSprite> TSpriteRef;

// Whatever holds sprites: a sprite or a sprite manager.
class TSpriteParent {
 public:
  virtual void ResortChildren() = 0;
  virtual bool RemoveChild(const TSpriteRef& child) = 0;
  // Where timed work attached to the held sprites runs.
  virtual TTaskList* GetTaskList() = 0;
  virtual ~TSpriteParent() {}
};

// A force of a sprite's physics step; the sprite owns it.
class TSpriteForce {
 public:
  virtual ~TSpriteForce() {}
  // Not multiplied by dt by the caller: a force that wants a timed impulse
  // includes dt itself.
  virtual TVec3 GetForce(float dt) = 0;
};

// The empty rectangle: neutral in a union.
constexpr int32_t kSpriteRectEmpty = 10000000;

class TSprite : public TSpriteParent {
 public:
  static TSpriteRef Create(int layer, const TTextureRef& texture = TTextureRef());

  void ResortChildren() override;
  bool RemoveChild(const TSpriteRef& child) override;
  TTaskList* GetTaskList() override;
  ~TSprite() override;
  virtual void Draw(const TVec3& offset, float scale, float rotation, float alpha);
  virtual void GetRect(TRect& out, float scale);

  // A counted pointer to this sprite (empty before Create made one).
  TSpriteRef GetShared() const { return mSelf.lock(); }
  void SetTexture(const TTextureRef& texture) { mTexture = texture; }
  const TTextureRef& GetTexture() const { return mTexture; }
  void SetPosition(const TVec2& p);
  void SetPositionXYZ(const TVec3& p) { mPosition = p; }
  void SetRegistrationPoint(const TVec2& p);
  const TVec2* GetRegistrationPoint() const { return mRegistrationPoint; }
  // Read by the sprite manager for top-level sprites only.
  void SetVisible(bool visible) { mVisible = visible; }
  void SetPriority(int layer);
  int GetLayer() const { return mLayer; }
  // Appends without detaching the child from an earlier parent.
  void AddChild(const TSpriteRef& child);
  void RemoveAllChildren();
  const std::vector<TSpriteRef>& GetChildren() const { return mChildren; }
  void AddForce(TSpriteForce* force) { mForces.push_back(force); }
  void ClearForces();
  const std::list<TSpriteForce*>& GetForces() const { return mForces; }
  void Update(float dt);
  void GetRect(TRect& out) { GetRect(out, 1.0f); }
  // Bit 0 of the flags includes the children.
  bool HitTest(const TPoint& point, int flags, float scale);
  bool HitTest(const TPoint& point, int flags) { return HitTest(point, flags, 1.0f); }

  TSpriteParent* mParent = nullptr;
  TVec3 mPosition;
  TVec3 mVelocity;
  float mMass = 1.0f;
  float mScale = 1.0f;
  float mAlpha = 1.0f;
  float mRotation = 0.0f;
  bool mVisible = true;
  int mLayer;
  int mDrawFlags = 0;

 protected:
  explicit TSprite(int layer) : mLayer(layer) {}
  // Makes the first counted pointer and remembers it as the weak self.
  static TSpriteRef Adopt(TSprite* sprite);
  // The children from the first with a layer of at least 0 (upper) or
  // those before it, drawn as the parent's children are.
  void DrawChildren(const TVec3& offset, float scale, float rotation, float alpha, bool upper);

 private:
  TSprite(const TSprite&) = delete;
  TSprite& operator=(const TSprite&) = delete;

  boost::weak_ptr<TSprite> mSelf;
  std::list<TSpriteForce*> mForces;
  TVec2* mRegistrationPoint = nullptr;
  TTextureRef mTexture;
  std::vector<TSpriteRef> mChildren;
};

// The stable layer sort of children and top-level sprites.
void SortSpritesByLayer(std::vector<TSpriteRef>& sprites);
// A union that ignores the empty rectangle.
TRect UniteRects(const TRect& a, const TRect& b);
