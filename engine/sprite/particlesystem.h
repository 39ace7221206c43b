// Particle systems: a fixed pool of particle records, the live particles in
// one list per texture layer, and each layer drawn as screen-space quads in
// one indexed draw. How particles are born, move and die is the derived
// class's work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/display/displayhandler.h"
#include "engine/display/texture.h"

// One particle. Operators address its fields by byte position, so the
// layout is fixed: the fields follow each other without gaps.
struct SParticle {
  TVec3 mPosition;     // 0: centre of the quad in pixels before the draw offset
  TVec3 mVelocity;     // 12: pixels per second
  uint32_t mColor;     // 24: ARGB of the quad
  uint32_t mSpecular;  // 28
  int32_t mAge;        // 32: milliseconds
  int32_t mFrame;      // 36: the texture layer it is born into
  float mScale;        // 40
  TVec3 mUp;           // 44: where the texture's top edge faces; its length scales too
  float mExtra1;       // 56: free per particle
};
static_assert(sizeof(SParticle) == 60, "operators address particle fields by byte position");
static_assert(offsetof(SParticle, mVelocity) == 12 && offsetof(SParticle, mColor) == 24 &&
                  offsetof(SParticle, mSpecular) == 28 && offsetof(SParticle, mAge) == 32 &&
                  offsetof(SParticle, mFrame) == 36 && offsetof(SParticle, mScale) == 40 &&
                  offsetof(SParticle, mUp) == 44 && offsetof(SParticle, mExtra1) == 56,
              "particle field positions");

class TParticleSystem {
 public:
  // The four vertices of record i take the 16-bit indices 4i to 4i + 3.
  static constexpr int kMaxParticles = 16384;

  TParticleSystem();
  virtual ~TParticleSystem();
  TParticleSystem(const TParticleSystem&) = delete;
  TParticleSystem& operator=(const TParticleSystem&) = delete;

  virtual void Update(int ms) = 0;
  virtual bool Load(const str& name) = 0;

  // Discards every particle and makes a pool of that many records (at
  // most kMaxParticles); the layers stay.
  void InitNumParticles(int count);
  // The front free record, or null.
  SParticle* NewParticle();
  // Puts a record taken by NewParticle at the front of a layer's list.
  void AddToLayer(SParticle* p, int layer);
  // Frees the record after prev in the layer's list (prev null: the head);
  // answers the record that follows, from where a walk goes on.
  SParticle* FreeParticle(int layer, SParticle* prev);
  int AddTextureLayer(const TTextureRef& texture);
  void ClearTextureLayers();
  void SetBlendMode(int mode, int layer);
  void Draw(const TVec2& offset);

  int GetPoolSize() const { return mParticlePoolSize; }
  int GetLayerCount() const { return (int)mTextures.size(); }
  int GetParticleCount(int layer) const;
  int GetBlendMode(int layer) const { return mBlendMode[(size_t)layer]; }
  const TTextureRef& GetLayerTexture(int layer) const { return mTextures[(size_t)layer]; }
  int GetFreeCount() const;
  // A layer's particles, the most recently born first.
  SParticle* FirstParticle(int layer) const;
  SParticle* NextParticle(const SParticle* p) const;
  int IndexOf(const SParticle* p) const { return (int)(p - mParticlePool.data()); }

  float mBaseWidth = 1.0f;
  float mBaseHeight = 1.0f;

 protected:
  // The lists are linked through a next index per record (-1 ends a list).
  std::vector<SParticle> mParticlePool;
  int mParticlePoolSize = 0;
  std::vector<uint16_t> mIndices;
  std::vector<int> mBlendMode;
  std::vector<int32_t> mParticles;  // the head of each layer's list
  std::vector<int> mParticleCounts;
  std::vector<int32_t> mNext;
  int32_t mFreeHead = -1;
  int32_t mFreeTail = -1;
  std::vector<TTextureRef> mTextures;
};
