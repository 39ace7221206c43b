// The display handler on DirectDraw 7 and Direct3D 7: frame brackets, 2-D
// states, texture binding, blend modes, viewport and render-target stacks,
// colour fills, the display set-up with its fall-backs, device-loss
// recovery and the software cursor. Its 3-D operations are stubs that the
// 3-D handler overrides.
#pragma once

#include <list>

#include "engine/display/displayhandler.h"
#include "engine/display/drawcontext.h"

struct TDxDisplayHandlerData {
  struct SRenderTarget {
    IDirectDrawSurface7* surface;  // referenced
    TRect rect;
    // A target begun inside a frame draws within the frame's scene; what the
    // frame had set comes back when the target ends.
    bool inFrame = false;
    TRect frameViewport = {}, frameTargetRect = {};
    TMatrix frameWorld = {}, frameView = {}, frameProjection = {}, frameHandlerProjection = {};
    ~SRenderTarget() {
      if (surface) surface->Release();
    }
  };
  typedef boost::shared_ptr<SRenderTarget> TRenderTargetRef;

  TDxDisplayHandlerData();
  ~TDxDisplayHandlerData();

  IDirectDraw7* mDirectDraw = nullptr;
  IDirect3D7* mDirect3D = nullptr;
  IDirect3DDevice7* mDevice = nullptr;
  TDXContext* mDxContext;
  std::list<TRenderTargetRef>* mRenderTargetData;
  std::list<TRect>* mViewportStack;
  TRect mViewport;
  TRect mTargetRect;
  TTextureRef mTexture;
  bool mFullscreen = false;
  bool mBroken = false;
  int32_t mBrokenTime = 0;
  bool mLowVideoMemory = false;
  bool mFallbackTried = false;
  bool mDisplayFailed = false;
  bool mSeparateTextureMemories = false;
  bool mNoSpecular = false;
  bool mSquareTexturesOnly = false;
  uint32_t mWorkingCount = 0;
  bool mLowMemoryVideo = false;
  bool mInDraw = false;
  TMatrix mProjection;
  float mNear = 0.1f, mFar = 1000.0f;
  TMatrix mSavedProjection;
  // Bytes of texture surfaces, kept by the texture data.
  int64_t mTextureBytes = 0;
};

class TDxDisplayHandler : public TDisplayHandler {
 public:
  ~TDxDisplayHandler() override;

  bool IntersectTriangle(const TVec3& origin, const TVec3& dir, const TVec3& a, const TVec3& b, const TVec3& c,
                         float* distance, TVec3* hit) override;
  void SetTexture(const TTextureRef& texture) override;
  void SetMaterial(const TMaterial& material) override;
  void SetLight(int index, const TLight* light) override;
  bool Begin2d() override;
  void End2d() override;
  bool Begin3d() override;
  void End3d() override;
  void SetDisplay(int width, int height, bool fullscreen, bool force, bool quiet, bool hosted) override;
  void GetDisplay(int* width, int* height, bool* fullscreen) override;
  bool SetFullscreen(bool fullscreen) override;
  bool IsFullscreen() override { return mData->mFullscreen; }
  bool BeginDraw(bool prepare) override;
  void EndDraw(bool present) override;
  HRESULT BltRect(const TRect& dest, const TRect& src) override;
  void FillRect(int x1, int y1, int x2, int y2, const TColor& color, const TTextureRef& target) override;
  void SetViewport(int x1, int y1, int x2, int y2) override;
  void GetViewport(int* x1, int* y1, int* x2, int* y2) override;
  void SetClipRect(int x1, int y1, int x2, int y2) override;
  void ResetViewport() override;
  bool BeginRenderTarget(const TTextureRef& texture) override;
  void EndRenderTarget() override;
  bool IsRenderTargetStackEmpty() override;
  bool IsDeviceReady() override;
  bool IsFlipDone() override;
  void MarkDeviceLost() override;
  void OnLowVideoMemory() override;
  void UpdateDesktopMode() override;
  void ResetWorkingCount() override { mData->mWorkingCount = 0; }
  void Restore() override;
  void SetShadeMode(int mode) override;
  void SetWorldTransform(const TMatrix& m) override;
  void SetViewTransform(const TMatrix& m) override;
  void SetProjectionTransform(const TMatrix& m) override;
  void SetBlendMode(int mode) override;
  void SetTextureFilter(int filter) override;
  void SetZWrite(bool on) override;
  void SetZEnable(bool on) override;
  void LookAt(const TVec3& eye, const TVec3& target, const TVec3& up) override;
  void SetPerspective(float nearPlane, float farPlane, float fov, float aspect) override;
  void SetOrtho(float nearPlane, float farPlane) override;
  void GetWorldTransform(TMatrix* m) override;
  void GetViewTransform(TMatrix* m) override;
  void GetProjectionTransform(TMatrix* m) override;
  void SetCullMode(int mode) override;
  void SetAmbientLight(const TColor& color) override;
  void HideCursor() override;
  TPoint DrawCursor(int x, int y) override;
  void PresentCursor() override;
  void UpdateCursorClip() override;
  TPoint GetCursorPos() override;
  bool HasCursorImage() override;
  bool SetCursor(const TTextureRef& texture, int hotX, int hotY) override;
  bool NeedsSquareTextures() override { return mData->mSquareTexturesOnly; }
  TTextureData* CreateTextureData() override;

  // Internal operations, also used by the texture data and the 3-D handler.
  HRESULT SetViewportScaled(const TRect& r, const TRect& target, IDirect3DDevice7* device);
  bool SwitchRenderTarget(IDirectDrawSurface7* oldSurface, IDirectDrawSurface7* newSurface);
  DWORD InitDrawVertices(int kind);
  void EndDrawVertices(int kind);
  TDxDisplayHandlerData* GetData() const { return mData; }
  TDXContext* GetContext() const { return mData->mDxContext; }
  // Where sprites are shifted to (none here).
  TVec2 GetDrawOffset() const { return TVec2(); }
  // Reads "display.xml" again (a fresh run in tests).
  static bool ReadLowMemoryVideoSetting();
  static str DisplaySettingsPath();
  // Flags: 1 centres in the area, 2 uses the work area; the size never changes.
  static TRect PlaceWindowOnMonitor(const TRect& r, unsigned flags);
  static void MoveWindowOnMonitor(unsigned flags);

 protected:
  TDxDisplayHandler();
  void MarkBroken();
  // The set-up after a successful context creation (default states).
  virtual void AfterSetDisplay();

 private:
  // The steps of SetDisplay.
  bool ArrangeHostedWindow(bool fullscreen, bool* hosted);
  bool AllowPalettized(bool hostWindow, bool* fullscreen);
  bool ChooseMode(int width, int height, bool hostWindow, bool* fullscreen);
  void ReleaseDisplay(int width, int height, bool fullscreen, bool hostWindow);
  void OnCreateFailed(int width, int height, bool fullscreen, bool force, bool quiet, bool hostWindow);
  void OnCreated(bool fullscreen, bool hosted);
  void ApplyViewport();
  TDxDisplayHandlerData* mData;
};

// A display handler for the 2-D engine; the 3-D handler replaces it later.
TDxDisplayHandler* CreateDxDisplayHandler();
TDxDisplayHandler* GetDxDisplayHandler();

// The one "display.xml" routine pair.
bool WriteDisplaySettings(const str& path, bool lowMemoryVideo);
bool ReadDisplaySettings(const str& path, bool* lowMemoryVideo);

// Windows style bits the set-up uses.
constexpr unsigned kWsPopup = 0x80000000u;
constexpr unsigned kWsChild = 0x40000000u;
constexpr unsigned kWsVisible = 0x10000000u;
constexpr unsigned kWsCaption = 0x00C00000u;
constexpr unsigned kWsSysMenu = 0x00080000u;
constexpr unsigned kWsThickFrame = 0x00040000u;
constexpr unsigned kWsMinimizeBox = 0x00020000u;
constexpr unsigned kWsExTopmost = 0x00000008u;
constexpr unsigned kWsExAppWindow = 0x00040000u;
