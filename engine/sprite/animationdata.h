// The inside of a TAnimation, shared by the player and its layered mode.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "engine/sprite/animation.h"
#include "engine/script/script.h"
#include "engine/script/scriptbind.h"
#include "engine/script/scriptcode.h"

class TAnimation;

// The script object of an animation. Bound functions find their animation
// through it, so an animation destroyed during its script's own step only
// cuts that link; the task list deletes the script after the step.
class TAnimScript : public TScript {
 public:
  explicit TAnimScript(TAnimation* owner) : mOwner(owner) {}
  // A list that deletes it first (at shut-down) leaves no dangling owner.
  ~TAnimScript() override;
  bool Ready(int32_t pass) override { return mDead || (!mRetired && TScript::Ready(pass)); }
  bool Run() override { return !mDead && TScript::Run(); }
  static TAnimScript* Of(lua_State* L);

  TAnimation* mOwner;
  bool mRetired = false;  // out of service: it never waits again
  bool mDead = false;     // its animation is gone: delete at the next pass
};

struct SScrob {
  int mDepth = 0;
  int mBitmap = 0;
  float mAlpha = 1.0f;
  float mTransform[6] = {1, 0, 0, 1, 0, 0};
  float mWidth = 0;
  float mHeight = 0;
  int mPoolIndex = 0;  // ties of equal depth draw by pool position
};

struct TScrobOrder {
  bool operator()(const SScrob* a, const SScrob* b) const {
    return a->mDepth != b->mDepth ? a->mDepth < b->mDepth : a->mPoolIndex < b->mPoolIndex;
  }
};

class TLayerInfo {
 public:
  std::map<str, TAnimatedTextureRef> mReferences;
  std::vector<TAnimatedTextureRef> mLayers;
  std::vector<int> mLayerFrames;
  std::vector<float> mLayerAlphas;
  std::map<int, SScrob*> mScrobsById;
  std::set<SScrob*, TScrobOrder> mDrawOrder;
  // A deque: growing it never moves the records the maps point to.
  std::deque<SScrob> mScrobs;
  std::vector<SScrob*> mFreeScrobs;
  std::map<int, TTextureRef> mBitmaps;

  // Grows the three layer lists to hold the layer; false for a layer
  // number that cannot be one.
  bool GrowTo(int layer);
  void Draw(float x, float y, float alpha, float scale, float rotation, int flags);
  void AddRect(TRect& out);
};

struct TAnimChild {
  int mId;
  float mX, mY;
  TAnimation* mAnimation;
};

class TAnimationData {
 public:
  int mCurrentFrame = 0;
  TAnimatedTextureRef mTexture;
  TClock* mClock = nullptr;
  TAnimScript* mScript = nullptr;
  boost::shared_ptr<TScriptCode> mScriptCode;
  str mScriptFolder;
  TAnimScript* mRetiredScript = nullptr;
  float mAlpha = 1.0f;
  std::list<TAnimChild> mChildren;
  TLayerInfo* mLayerInfo = nullptr;
  int mNextChildId = 1;
  TSprite* mSprite = nullptr;
  // Expires with the animation: code that runs the script can tell whether
  // the script destroyed its own animation.
  boost::shared_ptr<int> mLife{new int(0)};

  TLayerInfo* LayerInfo() {
    if (!mLayerInfo) mLayerInfo = new TLayerInfo;
    return mLayerInfo;
  }
  // Takes the script out of service; it is deleted at the next
  // retirement or with the animation.
  void RetireScript();
  void DestroyChildren();
  void Done();
  str GetScript() const { return mTexture ? mTexture->GetScript() : str(); }
};

// Hands a script to the task list for deletion (or deletes it when no
// list holds it).
void DisposeAnimScript(TAnimScript* script);
// Binds the layered mode's functions into the animation's script state.
void RegisterLayeredFunctions(lua_State* L);
// The animation a bound function works on: null once it is gone.
TAnimation* BoundAnimation(lua_State* L);

// A bound function: the argument list A... is checked and converted as
// every binding does; a call whose animation is gone does nothing.
template <typename... A, typename F>
inline int CallBound(lua_State* L, F fn) {
  TAnimation* a = BoundAnimation(L);
  if (!a) return 0;
  auto call = [a, &fn](A... args) { return fn(a, args...); };
  return luabind::Invoke<decltype(call), A...>(L, 1, call, std::index_sequence_for<A...>{});
}
