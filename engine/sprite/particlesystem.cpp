// TParticleSystem: the record pool, the layer lists and the quad drawing.
#include "engine/sprite/particlesystem.h"

#include "engine/sprite/drawtarget.h"
#include "engine/base/log.h"

namespace {
// Scratch space for every system's draw: only one draws at a time.
std::vector<TPixelVertex> gVertices;
}  // namespace

// A new system has no records and no layers. InitNumParticles has to fill the pool before
// NewParticle can hand out a record, and AddTextureLayer has to make a layer before AddToLayer can
// use its number.
TParticleSystem::TParticleSystem() {}

TParticleSystem::~TParticleSystem() {}

// Rebuilding the pool makes earlier SParticle pointers and record indices meaningless, so nothing
// held from before this call may be used after it.
void TParticleSystem::InitNumParticles(int count) {
  if (count < 0) count = 0;
  if (count > kMaxParticles) {
    // Past this the 16-bit indices of the quads would wrap around.
    LogMessage("Particle pool of %d records asked; %d is the most", count, kMaxParticles);
    count = kMaxParticles;
  }
  mParticlePool.assign((size_t)count, SParticle());
  for (SParticle& p : mParticlePool) {
    p.mColor = 0;
    p.mSpecular = 0;
  }
  mNext.assign((size_t)count, -1);
  // Pushed 0 first, each to the front: the first birth takes the last record.
  mFreeHead = -1;
  mFreeTail = count > 0 ? 0 : -1;
  // Three records give mNext {-1, 0, 1}, head 2 and tail 0.
  for (int32_t i = 0; i < count; i++) {
    mNext[(size_t)i] = mFreeHead;
    mFreeHead = i;
  }
  mIndices.resize((size_t)count * 6);
  for (int i = 0; i < count; i++) {
    // Record 5 gets 20, 21, 22 and 21, 23, 22: two triangles sharing the edge between corners 1
    // and 2.
    uint16_t b = (uint16_t)(4 * i);
    uint16_t* q = &mIndices[(size_t)i * 6];
    q[0] = b;
    q[1] = (uint16_t)(b + 1);
    q[2] = (uint16_t)(b + 2);
    q[3] = (uint16_t)(b + 1);
    q[4] = (uint16_t)(b + 3);
    q[5] = (uint16_t)(b + 2);
  }
  mParticlePoolSize = count;
  // The old heads are indices into the discarded pool, so the layers restart empty.
  for (size_t i = 0; i < mParticles.size(); i++) {
    mParticles[i] = -1;
    mParticleCounts[i] = 0;
  }
}

// Pops the front free record with its old field values still in it. Until the caller hands it to
// AddToLayer it is on no list, so neither GetFreeCount nor ClearTextureLayers finds it.
SParticle* TParticleSystem::NewParticle() {
  if (mParticlePoolSize == 0)
    AssertFailed("mParticlePoolSize && \"Attempt to call NewParticle before calling InitNumParticles\"", __FILE__,
                 __LINE__);
  if (mFreeHead < 0) return nullptr;
  int32_t i = mFreeHead;
  mFreeHead = mNext[(size_t)i];
  if (mFreeHead < 0) mFreeTail = -1;
  mNext[(size_t)i] = -1;
  return &mParticlePool[(size_t)i];
}

// The layer must exist, as its number is not checked. The record must be on no list, because its
// next index is overwritten here.
void TParticleSystem::AddToLayer(SParticle* p, int layer) {
  int32_t i = IndexOf(p);
  mNext[(size_t)i] = mParticles[(size_t)layer];
  mParticles[(size_t)layer] = i;
  mParticleCounts[(size_t)layer]++;
}

SParticle* TParticleSystem::FreeParticle(int layer, SParticle* prev) {
  // A reference to whichever index leads to the record lets the head and a later record be
  // unlinked alike. In a list 7, 4, 2 with prev 7, record 4 is freed, 7 then leads to 2, and 2 is
  // returned; the walk keeps 7 as prev.
  int32_t& link = prev ? mNext[(size_t)IndexOf(prev)] : mParticles[(size_t)layer];
  int32_t i = link;
  if (i < 0) return nullptr;
  link = mNext[(size_t)i];
  mNext[(size_t)i] = mFreeHead;
  mFreeHead = i;
  if (mFreeTail < 0) mFreeTail = i;
  mParticleCounts[(size_t)layer]--;
  return link < 0 ? nullptr : &mParticlePool[(size_t)link];
}

int TParticleSystem::AddTextureLayer(const TTextureRef& texture) {
  mTextures.push_back(texture);
  mBlendMode.push_back(2);
  mParticles.push_back(-1);
  mParticleCounts.push_back(0);
  return (int)mTextures.size() - 1;
}

// Appends the layers' records behind the free ones: free 5, 3 and a layer 7, 4 become free 5, 3,
// 7, 4.
void TParticleSystem::ClearTextureLayers() {
  for (int32_t head : mParticles) {
    for (int32_t i = head; i >= 0;) {
      int32_t next = mNext[(size_t)i];
      mNext[(size_t)i] = -1;
      if (mFreeTail >= 0)
        mNext[(size_t)mFreeTail] = i;
      else
        mFreeHead = i;
      mFreeTail = i;
      i = next;
    }
  }
  mParticles.clear();
  mParticleCounts.clear();
  mTextures.clear();
  mBlendMode.clear();
}

void TParticleSystem::SetBlendMode(int mode, int layer) {
  if (layer < 0 || (int)mBlendMode.size() <= layer) {
    AssertFailed("(int)mBlendMode.size()>layer", __FILE__, __LINE__);
    return;
  }
  mBlendMode[(size_t)layer] = mode;
}

int TParticleSystem::GetParticleCount(int layer) const {
  return layer >= 0 && layer < (int)mParticleCounts.size() ? mParticleCounts[(size_t)layer] : 0;
}

int TParticleSystem::GetFreeCount() const {
  int n = 0;
  for (int32_t i = mFreeHead; i >= 0; i = mNext[(size_t)i]) n++;
  return n;
}

SParticle* TParticleSystem::FirstParticle(int layer) const {
  int32_t i = mParticles[(size_t)layer];
  return i < 0 ? nullptr : const_cast<SParticle*>(&mParticlePool[(size_t)i]);
}

// Not for a record just freed: its next index now runs through the free list.
SParticle* TParticleSystem::NextParticle(const SParticle* p) const {
  int32_t i = mNext[(size_t)IndexOf(p)];
  return i < 0 ? nullptr : const_cast<SParticle*>(&mParticlePool[(size_t)i]);
}

void TParticleSystem::Draw(const TVec2& offset) {
  int most = 0;
  for (int c : mParticleCounts)
    if (c > most) most = c;
  if (mTextures.empty() || most == 0) return;
  // Four vertices per particle are used; the rest is headroom. A peak of 10 allocates 120, which
  // lasts until a layer holds more than 20. Growing must come before the batch takes the data
  // pointer.
  if (gVertices.size() < (size_t)most * 6) gVertices.assign((size_t)most * 12, TPixelVertex());
  TVertexBatch batch(TVertexBatch::Kind2(), gVertices.data(), 0);
  static const float kCorner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (size_t layer = 0; layer < mTextures.size(); layer++) {
    if (mParticleCounts[layer] == 0) continue;
    drawtarget::SetTexture(mTextures[layer]);
    drawtarget::SetBlendMode(mBlendMode[layer]);
    TPixelVertex* v = gVertices.data();
    int drawn = 0;
    for (int32_t i = mParticles[layer]; i >= 0; i = mNext[(size_t)i], drawn++) {
      const SParticle& p = mParticlePool[(size_t)i];
      float w = mBaseWidth * p.mScale, h = mBaseHeight * p.mScale;
      float ux = p.mUp.x, uy = p.mUp.y;
      for (int c = 0; c < 4; c++, v++) {
        float cx = kCorner[c][0] - 0.5f, cy = kCorner[c][1] - 0.5f;
        // With up (0, -1), width 10, height 20, position (100, 50) and no offset, corner 0 lands
        // at (94.5, 39.5).
        v->x = p.mPosition.x - w * uy * cx - h * ux * cy + offset.x - 0.5f;
        v->y = p.mPosition.y + w * ux * cx - h * uy * cy + offset.y - 0.5f;
        v->z = 0.1f;
        v->w = 0.5f;
        v->diffuse = p.mColor;
        v->specular = p.mSpecular;
        v->u = kCorner[c][0];
        v->v = kCorner[c][1];
      }
    }
    batch.SetCount(drawn * 4);
    drawtarget::DrawIndexedVertices(4, batch, mIndices.data(), drawn * 6);
  }
  drawtarget::SetBlendMode(0);
}
