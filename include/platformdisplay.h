// The engine's display handler in the platform's display slot.
//
// The window layer's and the display device's plain Windows records cannot
// meet in one source file, so the slot has two halves: the platform side
// (the slot and the display host over the platform) and the device side
// (TDxDisplayBridge, which owns the display handler). This header names
// neither layer's types.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

class TDisplayHost;
class TDxDisplayHandler;
class TPlatformDisplay;
class TTexture;
class TVertexBatch;
struct TColor;

// A new display handler for the platform's factory. It installs a display
// host over the running platform (window, boxes, activation, time, files,
// asset passes) and becomes the process's display handler.
TPlatformDisplay* CreatePlatformDisplay();
// The handler behind the platform's slot, or null.
TDxDisplayHandler* GetPlatformDisplayHandler();
// The display host the slot installed, or null.
TDisplayHost* GetPlatformDisplayHost();

// The device side of the slot: the display handler on the installed host.
class TDxDisplayBridge {
 public:
  explicit TDxDisplayBridge(TDisplayHost* host);
  ~TDxDisplayBridge();
  TDxDisplayBridge(const TDxDisplayBridge&) = delete;
  TDxDisplayBridge& operator=(const TDxDisplayBridge&) = delete;

  TDxDisplayHandler* GetHandler() const { return mHandler; }
  TDisplayHost* GetHost() const { return mHost; }
  // The desktop of the device's adapter (the one monitor).
  static void GetDesktopSize(int* width, int* height);

  void SetDisplay(int width, int height, bool fullscreen, bool force, bool quiet, bool hosted);
  bool IsDeviceReady();
  void Restore();
  void ResetWorkingCount();
  bool IsFullscreen();
  bool SetFullscreen(bool on);
  void GetDisplay(int* width, int* height, bool* fullscreen);
  void UpdateDesktopMode();
  void OnLowVideoMemory();
  bool IsFlipDone();
  bool BeginDraw(bool flag);
  void EndDraw(bool flag);
  bool Begin2d();
  void End2d();
  bool HasCursorImage();
  void DrawCursor(int x, int y, int* drawnX, int* drawnY);
  void HideCursor();
  void UpdateCursorClip();
  void SetCursor(const boost::shared_ptr<TTexture>& texture, int hotX, int hotY);
  void GetCursorPos(int* x, int* y);
  void GetViewport(int* x1, int* y1, int* x2, int* y2);
  void SetClipRect(int x1, int y1, int x2, int y2);
  void ResetViewport();
  void SetCullMode(int mode);
  void SetTextureFilter(int mode);
  void SetBlendMode(int mode);
  void SetTexture(const boost::shared_ptr<TTexture>& texture);
  void FillRect(int x1, int y1, int x2, int y2, const TColor& color, const boost::shared_ptr<TTexture>& target);
  bool BeginRenderTarget(const boost::shared_ptr<TTexture>& target);
  void EndRenderTarget();
  void DrawVertices(int primitive, const TVertexBatch& batch);
  void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count);

 private:
  TDisplayHost* mHost;
  TDxDisplayHandler* mHandler = nullptr;
};
