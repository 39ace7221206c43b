// The layered mode of an animation: numbered layers of animated textures
// and a pool of free-placed bitmap quads (scrobs), built by the script.
#include <algorithm>
#include <cstring>

#include "engine/sprite/animationdata.h"
#include "engine/display/displayhandler.h"
#include "engine/base/log.h"
#include "engine/base/numconv.h"
#include "engine/sprite/drawtarget.h"

namespace {
// Far more layers than a scene has; a number past it is a script fault,
// not a reason to allocate without bound.
constexpr int kMostLayers = 4096;
// Likewise for scrob records.
constexpr int kMostScrobs = 65536;

// Makes the layer record on first use, so calling almost any layered function is enough to give
// the animation one.
TLayerInfo* Layers(TAnimation* a) { return a->mData->LayerInfo(); }
str Folder(TAnimation* a) { return a->GetScriptFolder(); }

// The iterator is erased last because both lines before it read the record through it. The record
// itself stays in mScrobs; only its pointer moves to the free list for the next SetScrob.
void ReleaseScrob(TLayerInfo* info, std::map<int, SScrob*>::iterator it) {
  info->mDrawOrder.erase(it->second);
  info->mFreeScrobs.push_back(it->second);
  info->mScrobsById.erase(it);
}

int ReferenceFn(lua_State* L) {
  return CallBound<const char*>(L, [](TAnimation* a, const char* name) {
    // The map holds a reference to the texture, keeping it loaded for later setLayer calls. A
    // failed load leaves the map as it was.
    str full = Folder(a) + name;
    if (TAnimatedTextureRef t = TAnimatedTexture::Get(full, str(), str()))
      Layers(a)->mReferences[TAnimatedTexture::MakeKey(full, str(), str())] = t;
  });
}

int SetLayerFn(lua_State* L) {
  return CallBound<int, const char*>(L, [](TAnimation* a, int layer, const char* name) {
    TLayerInfo* info = Layers(a);
    if (!info->GrowTo(layer)) return;
    // An empty name empties the layer. Its frame and alpha stay as they were, unlike in
    // clearLayer, which resets them too.
    info->mLayers[(size_t)layer] =
        *name ? TAnimatedTexture::Get(Folder(a) + name, str(), str()) : TAnimatedTextureRef();
  });
}

int ClearLayerFn(lua_State* L) {
  return CallBound<int>(L, [](TAnimation* a, int layer) {
    TLayerInfo* info = Layers(a);
    if (!info->GrowTo(layer)) return;
    info->mLayers[(size_t)layer].reset();
    info->mLayerFrames[(size_t)layer] = 0;
    info->mLayerAlphas[(size_t)layer] = 1.0f;
  });
}

int LFrameFn(lua_State* L) {
  return CallBound<int, int>(L, [](TAnimation* a, int layer, int frame) {
    TLayerInfo* info = Layers(a);
    // Does not grow the lists: a number past the layers made so far is ignored.
    if (layer < 0 || layer >= (int)info->mLayers.size()) return;
    if (!info->mLayers[(size_t)layer]) AssertFailed("mData->LayerInfo()->mLayers[layer]", __FILE__, __LINE__);
    // Scripts count frames from 1 and the texture from 0, so lframe(2, 5) stores 4 for layer 2.
    info->mLayerFrames[(size_t)layer] = frame - 1;
  });
}

int LAlphaFn(lua_State* L) {
  return CallBound<int, float>(L, [](TAnimation* a, int layer, float alpha) {
    TLayerInfo* info = Layers(a);
    if (layer < 0 || layer >= (int)info->mLayers.size()) return;
    info->mLayerAlphas[(size_t)layer] = alpha;
  });
}

int AddBitmapFn(lua_State* L) {
  return CallBound<int, str, str>(L, [](TAnimation* a, int id, str image, str mask) {
    str folder = Folder(a);
    // An id used before gets the new bitmap, and scrobs naming that id show it from the next draw,
    // since they look it up each time.
    Layers(a)->mBitmaps[id] = mask.empty() ? TTexture::Get(folder + image, 0)
                                           : TTexture::GetMasked(folder + image, folder + mask, 0);
  });
}

int AllocateScrobsFn(lua_State* L) {
  return CallBound<int>(L, [](TAnimation* a, int count) {
    TLayerInfo* info = Layers(a);
    // A second allocation adds records after the first ones: the records
    // in use keep their place, so nothing that points to them dangles.
    int room = kMostScrobs - (int)info->mScrobs.size();
    // With 65000 records in the pool, 536 more are allowed, so a request for 1000 is logged and
    // cut to 536.
    if (count > room) {
      LogMessage("AllocateScrobs: %d records asked, %d more allowed", count, room);
      count = room;
    }
    for (int i = 0; i < count; i++) {
      info->mScrobs.emplace_back();
      SScrob* s = &info->mScrobs.back();
      // Unique for each record, so TScrobOrder never takes two records for equal and the set
      // cannot drop one of the same depth.
      s->mPoolIndex = (int)info->mScrobs.size() - 1;
      info->mFreeScrobs.push_back(s);
    }
  });
}

int SetScrobFn(lua_State* L) {
  return CallBound<int, int, int, float, float>(L, [](TAnimation* a, int id, int depth, int bitmap, float w, float h) {
    TLayerInfo* info = Layers(a);
    auto it = info->mScrobsById.find(id);
    SScrob* s;
    if (it == info->mScrobsById.end()) {
      if (info->mFreeScrobs.empty()) {
        AssertFailed("!mScrobs.empty()", __FILE__, __LINE__);
        return;
      }
      // The free list is used from its end: after AllocateScrobs(3) the first new scrob gets pool
      // index 2, the next one 1.
      s = info->mFreeScrobs.back();
      info->mFreeScrobs.pop_back();
      info->mScrobsById[id] = s;
    } else {
      s = it->second;
      // The record must leave the set before its depth changes. The set is sorted by depth, and
      // changing that in place would break the order and make a later erase miss the record.
      info->mDrawOrder.erase(s);
    }
    s->mDepth = depth;
    s->mBitmap = bitmap;
    s->mWidth = w;
    s->mHeight = h;
    // Each SetScrob makes the scrob opaque again, so a script has to call SetScrobAlpha after it.
    s->mAlpha = 1.0f;
    info->mDrawOrder.insert(s);
  });
}

int MoveScrobFn(lua_State* L) {
  return CallBound<int, TLuaTable*>(L, [](TAnimation* a, int id, TLuaTable* t) {
    TLayerInfo* info = Layers(a);
    auto it = info->mScrobsById.find(id);
    if (it == info->mScrobsById.end()) return;
    static const float kIdentity[6] = {1, 0, 0, 1, 0, 0};
    // Replaces the transform rather than adding to it. Entries the table lacks come from the
    // identity: {2, 0, 0, 2} doubles the size with no shift.
    for (int i = 0; i < 6; i++) it->second->mTransform[i] = (float)t->GetNumberAt(i + 1, kIdentity[i]);
  });
}

int SetScrobAlphaFn(lua_State* L) {
  return CallBound<int, float>(L, [](TAnimation* a, int id, float alpha) {
    TLayerInfo* info = Layers(a);
    auto it = info->mScrobsById.find(id);
    if (it != info->mScrobsById.end()) it->second->mAlpha = alpha;
  });
}

int RemoveScrobFn(lua_State* L) {
  return CallBound<int>(L, [](TAnimation* a, int id) {
    TLayerInfo* info = Layers(a);
    auto it = info->mScrobsById.find(id);
    if (it != info->mScrobsById.end()) ReleaseScrob(info, it);
  });
}

int RemoveAllFn(lua_State* L) {
  return CallBound<>(L, [](TAnimation* a) {
    // Each release removes the first entry, so the loop ends when the map is empty. Layers and
    // bitmaps stay.
    TLayerInfo* info = Layers(a);
    while (!info->mScrobsById.empty()) ReleaseScrob(info, info->mScrobsById.begin());
  });
}

// The null name at the end stops the loop in RegisterLayeredFunctions, so new entries go before
// it.
const luaL_reg kLayeredFunctions[] = {
    {"reference", ReferenceFn},     {"setLayer", SetLayerFn},         {"clearLayer", ClearLayerFn},
    {"lframe", LFrameFn},           {"lalpha", LAlphaFn},             {"AddBitmap", AddBitmapFn},
    {"AllocateScrobs", AllocateScrobsFn}, {"SetScrob", SetScrobFn},   {"MoveScrob", MoveScrobFn},
    {"SetScrobAlpha", SetScrobAlphaFn},   {"RemoveScrob", RemoveScrobFn}, {"RemoveAll", RemoveAllFn},
    {nullptr, nullptr}};

// The six corners of a scrob's two triangles, in quad units.
const float kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};

void Corner(const SScrob& s, int i, float ox, float oy, float* x, float* y) {
  float px = (kCorners[i][0] - 0.5f) * s.mWidth, py = (kCorners[i][1] - 0.5f) * s.mHeight;
  const float* m = s.mTransform;
  *x = m[0] * px + m[2] * py + m[4] + ox - 0.5f;
  *y = m[1] * px + m[3] * py + m[5] + oy - 0.5f;
}

// Null both for an id never added and for one whose stored reference is empty.
const TTexture* ScrobBitmap(const TLayerInfo& info, const SScrob& s) {
  auto it = info.mBitmaps.find(s.mBitmap);
  return it == info.mBitmaps.end() ? nullptr : it->second.get();
}

}  // namespace

void RegisterLayeredFunctions(lua_State* L) {
  for (const luaL_reg* f = kLayeredFunctions; f->name; f++) lua_register(L, f->name, f->func);
}

bool TLayerInfo::GrowTo(int layer) {
  if (layer < 0) return false;
  if (layer >= kMostLayers) {
    LogMessage("Animation layer %d is past the last allowed layer %d", layer, kMostLayers - 1);
    return false;
  }
  // The three lists grow together, so an index valid in one is valid in all. Layer 5 on empty
  // lists makes six entries, each without a texture, at frame 0 and alpha 1. They never shrink.
  if (layer >= (int)mLayers.size()) {
    mLayers.resize((size_t)layer + 1);
    mLayerFrames.resize((size_t)layer + 1, 0);
    mLayerAlphas.resize((size_t)layer + 1, 1.0f);
  }
  return true;
}

// Layers are drawn first, in number order, and scrobs over them by depth. The layers take all the
// arguments; the scrobs use only x and y.
void TLayerInfo::Draw(float x, float y, float alpha, float scale, float rotation, int flags) {
  for (size_t i = 0; i < mLayers.size(); i++) {
    const TAnimatedTextureRef& t = mLayers[i];
    if (!t) continue;
    // Set right before each draw, so two layers sharing one texture can still show different
    // frames.
    t->SetCurrentFrame(mLayerFrames[i]);
    t->DrawSprite(x, y, alpha * mLayerAlphas[i], scale, rotation, flags);
  }
  if (mDrawOrder.empty()) return;
  drawtarget::SetTextureFilter(1);
  int vx1 = 0, vy1 = 0, vx2 = 0, vy2 = 0;
  drawtarget::GetViewport(&vx1, &vy1, &vx2, &vy2);
  // Scrob vertices are in window pixels, so the viewport's corner is added to the position.
  float ox = (float)vx1 + x, oy = (float)vy1 + y;
  TPixelVertex v[6];
  // One batch over v serves all scrobs: v is refilled and drawn before the next scrob overwrites
  // it.
  TVertexBatch batch(TVertexBatch::Kind2(), v, 6);
  // A copy of the order: nothing here changes it, but a texture's draw
  // must not see a half-walked set either way.
  std::vector<SScrob*> order(mDrawOrder.begin(), mDrawOrder.end());
  for (SScrob* s : order) {
    auto it = mBitmaps.find(s->mBitmap);
    if (it == mBitmaps.end() || !it->second) continue;
    const TTextureRef& bitmap = it->second;
    TPoint surface = bitmap->GetSurfaceSize();
    // The surface can be larger than the picture, so the far corner must stop at the picture's
    // edge: 100 pixels on a 128 wide surface give su = 1.28 and u = 1 / 1.28 = 100 / 128. Unknown
    // sizes fall back to 1, which avoids dividing by zero.
    float su = bitmap->GetWidth() > 0 && surface.mX > 0 ? (float)surface.mX / (float)bitmap->GetWidth() : 1.0f;
    float sv = bitmap->GetHeight() > 0 && surface.mY > 0 ? (float)surface.mY / (float)bitmap->GetHeight() : 1.0f;
    // The scrob's alpha goes into the top byte over white: 0.5 gives 127, so 0x7FFFFFFF.
    uint32_t diffuse = 0x00FFFFFFu | ((uint32_t)(TruncToInt(s->mAlpha * 255.0f) & 0xFF) << 24);
    for (int i = 0; i < 6; i++) {
      Corner(*s, i, ox, oy, &v[i].x, &v[i].y);
      v[i].z = 0.1f;
      v[i].w = 0.5f;
      v[i].diffuse = diffuse;
      v[i].specular = 0xFF000000u;
      v[i].u = kCorners[i][0] / su;
      v[i].v = kCorners[i][1] / sv;
    }
    drawtarget::SetTexture(bitmap);
    drawtarget::DrawVertices(4, batch);
  }
}

// Only widens out, so the caller must pass a rectangle that is already set up. Only scrobs with a
// bitmap count here, not the layers.
void TLayerInfo::AddRect(TRect& out) {
  for (SScrob* s : mDrawOrder) {
    if (!ScrobBitmap(*this, *s)) continue;
    for (int i = 0; i < 6; i++) {
      float x, y;
      // Origin 0,0 leaves out the viewport and the drawing position, so the result is relative to
      // the animation.
      Corner(*s, i, 0, 0, &x, &y);
      int ix = TruncToInt(x), iy = TruncToInt(y);
      out = TRect(std::min(out.mX1, ix), std::min(out.mY1, iy), std::max(out.mX2, ix), std::max(out.mY2, iy));
    }
  }
}
