// The engine's one drawing device: an abstract class of 57 operations. The
// platform holds the one instance and forwards its drawing calls to it.
//
// Decisions on the drawing API, where the callers' summary of it differs:
// - SetViewport takes the corners (x1, y1, x2, y2) in logical pixels, not a
//   width and height.
// - ResetViewport pops the viewport that the matching SetClipRect saved; on
//   an empty stack (an unpaired call) it selects the whole current target.
// - Lock takes (pixels, width, height, pitch), every one optional, in the
//   texture and the texture data alike.
// - The sprite transform is a pointer to four floats (a, b, c, d): each of
//   the other three corners' offset (dx, dy) from the first corner becomes
//   (a dx + b dy, c dx + d dy). Callers that keep six numbers (an affine
//   form with a translation) pass them; the last two are not read.
// - The full TTexture::DrawSprite ends with a source rectangle (null for
//   the whole image); the further int that some callers pass as 0 is it.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "host/dx/d3d.h"

class TTexture;
class TTextureData;
typedef boost::shared_ptr<TTexture> TTextureRef;

struct TVec3 {
  float x = 0, y = 0, z = 0;
};

// The lights of the 3-D handler: the Direct3D 7 light without falloff.
struct TLight {
  int32_t kind;  // 0 directional, 1 point, 2 spot
  float diffuse[4], specular[4], ambient[4];
  float position[3], direction[3];
  float range, attenuation0, attenuation1, attenuation2, theta, phi;
};
typedef D3DMATERIAL7 TMaterial;
typedef D3DMATRIX TMatrix;

// Blend modes (the particle scripts use the same numbers).
enum {
  kBlendNormal = 0,
  kBlendOpaque = 1,
  kBlendAdditive = 2,
  kBlendAdditiveAlpha = 3,
  kBlendSubtractive = 4,
  kBlendLit = 5,
};

// Vertex kinds; every vertex is 32 bytes.
enum {
  kVertexModel = 0,      // x y z nx ny nz u v
  kVertexPreLit = 1,     // x y z reserved diffuse specular u v
  kVertexPixels = 2,     // x y z(0.1) w(0.5) diffuse specular u v, window pixels
  kVertexScreen = 3,     // x y z rhw diffuse specular u v
};

// {kind, the caller's vertices (not owned), count}.
class TVertexBatch {
 public:
  struct Kind2 {};
  struct Kind3 {};
  TVertexBatch(Kind2, void* vertices, int32_t count) : mRec(new Rec{kVertexPixels, vertices, count}) {}
  TVertexBatch(Kind3, void* vertices, int32_t count) : mRec(new Rec{kVertexScreen, vertices, count}) {}
  TVertexBatch(int32_t kind, void* vertices, int32_t count) : mRec(new Rec{kind, vertices, count}) {}
  ~TVertexBatch() { delete mRec; }
  TVertexBatch(const TVertexBatch&) = delete;
  TVertexBatch& operator=(const TVertexBatch&) = delete;
  void SetCount(int32_t n) { mRec->count = n; }
  int32_t GetKind() const { return mRec->kind; }
  void* GetVertices() const { return mRec->vertices; }
  int32_t GetCount() const { return mRec->count; }

 private:
  struct Rec {
    int32_t kind;
    void* vertices;
    int32_t count;
  };
  Rec* mRec;
};

class TDisplayHandler {
 public:
  virtual ~TDisplayHandler() {}
  virtual bool IntersectTriangle(const TVec3& origin, const TVec3& dir, const TVec3& a, const TVec3& b,
                                 const TVec3& c, float* distance, TVec3* hit) = 0;
  virtual void SetTexture(const TTextureRef& texture) = 0;
  virtual void SetMaterial(const TMaterial& material) = 0;
  virtual void SetLight(int index, const TLight* light) = 0;
  virtual bool Begin2d() = 0;
  virtual void End2d() = 0;
  virtual bool Begin3d() = 0;
  virtual void End3d() = 0;
  virtual void SetDisplay(int width, int height, bool fullscreen, bool force, bool quiet, bool hosted) = 0;
  virtual void GetDisplay(int* width, int* height, bool* fullscreen) = 0;
  virtual bool SetFullscreen(bool fullscreen) = 0;
  virtual bool IsFullscreen() = 0;
  virtual bool BeginDraw(bool prepare) = 0;
  virtual void EndDraw(bool present) = 0;
  virtual HRESULT BltRect(const TRect& dest, const TRect& src) = 0;
  virtual void FillRect(int x1, int y1, int x2, int y2, const TColor& color, const TTextureRef& target) = 0;
  virtual void SetViewport(int x1, int y1, int x2, int y2) = 0;
  virtual void GetViewport(int* x1, int* y1, int* x2, int* y2) = 0;
  virtual void SetClipRect(int x1, int y1, int x2, int y2) = 0;
  virtual void DrawVertices(int primitive, const TVertexBatch& batch) { (void)primitive; (void)batch; }
  virtual void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices,
                                   int count) {
    (void)primitive; (void)batch; (void)indices; (void)count;
  }
  virtual void ResetViewport() = 0;
  virtual bool BeginRenderTarget(const TTextureRef& texture) = 0;
  virtual void EndRenderTarget() = 0;
  virtual bool IsRenderTargetStackEmpty() = 0;
  virtual bool IsDeviceReady() = 0;
  virtual bool IsFlipDone() = 0;
  virtual void MarkDeviceLost() = 0;
  virtual void OnLowVideoMemory() = 0;
  virtual void UpdateDesktopMode() = 0;
  virtual void ResetWorkingCount() = 0;
  virtual void Restore() = 0;
  virtual void SetShadeMode(int mode) = 0;
  virtual void SetWorldTransform(const TMatrix& m) = 0;
  virtual void SetViewTransform(const TMatrix& m) = 0;
  virtual void SetProjectionTransform(const TMatrix& m) = 0;
  virtual void SetBlendMode(int mode) = 0;
  virtual void SetTextureFilter(int filter) = 0;
  virtual void SetZWrite(bool on) = 0;
  virtual void SetZEnable(bool on) = 0;
  virtual void LookAt(const TVec3& eye, const TVec3& target, const TVec3& up) = 0;
  virtual void SetPerspective(float nearPlane, float farPlane, float fov, float aspect) = 0;
  virtual void SetOrtho(float nearPlane, float farPlane) = 0;
  virtual void GetWorldTransform(TMatrix* m) = 0;
  virtual void GetViewTransform(TMatrix* m) = 0;
  virtual void GetProjectionTransform(TMatrix* m) = 0;
  virtual void SetCullMode(int mode) = 0;
  virtual void SetAmbientLight(const TColor& color) = 0;
  virtual void HideCursor() = 0;
  virtual TPoint DrawCursor(int x, int y) = 0;
  // A wait of the main thread: where only the drawing thread may present
  // (GL), the cursor is moved by presenting the last frame again with the
  // cursor at the pointer; elsewhere the cursor thread moves it itself.
  virtual void PresentCursor() {}
  virtual void UpdateCursorClip() = 0;
  virtual TPoint GetCursorPos() = 0;
  virtual bool HasCursorImage() = 0;
  virtual bool SetCursor(const TTextureRef& texture, int hotX, int hotY) = 0;
  virtual bool NeedsSquareTextures() = 0;
  virtual TTextureData* CreateTextureData() = 0;
};

// The platform's display handler (for textures and models); not owned here.
TDisplayHandler* GetDisplayHandler();
void SetDisplayHandler(TDisplayHandler* handler);
