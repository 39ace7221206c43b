// The DirectDraw/Direct3D 7 drawing context: the display (CDisplay: the
// DirectDraw object, front and back buffers), the Direct3D device with its
// depth buffer, the desktop mode and the software cursor, which is blitted
// with the screen under it saved so it can move between frames.
#pragma once

#include <atomic>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "host/dx/d3d.h"
#include "engine/base/str.h"

class TTexture;
class TTask;
typedef boost::shared_ptr<TTexture> TTextureRef;

class CDisplaySurface {
 public:
  CDisplaySurface() {}
  ~CDisplaySurface() { Release(); }
  CDisplaySurface(const CDisplaySurface&) = delete;
  CDisplaySurface& operator=(const CDisplaySurface&) = delete;
  void Attach(IDirectDrawSurface7* surface);
  HRESULT Create(IDirectDraw7* dd, DDSURFACEDESC2* desc);
  void Release();
  IDirectDrawSurface7* GetSurface() const { return mSurface; }
  const DDSURFACEDESC2& GetDesc() const { return mDesc; }

 private:
  IDirectDrawSurface7* mSurface = nullptr;
  DDSURFACEDESC2 mDesc = {};
  bool mColorKeyed = false;
};

class CDisplay {
 public:
  CDisplay() {}
  virtual ~CDisplay() { ReleaseObjects(); }
  virtual HRESULT ReleaseObjects();
  void RestoreDisplayMode();
  HRESULT CreateFullScreenDisplay(HWND window, DWORD width, DWORD height, DWORD bpp, DWORD flags);
  HRESULT CreateWindowedDisplay(HWND window, HWND clipWindow, DWORD width, DWORD height, bool videoMemory,
                                bool child);
  HRESULT CreateSurface(CDisplaySurface** out, DWORD width, DWORD height, DDPIXELFORMAT* format,
                        DDSCAPS2* caps);
  HRESULT UpdateBounds();
  HRESULT Present();
  HRESULT BltRect(const RECT& dest, const RECT& src);
  IDirectDraw7* GetDirectDraw() const { return m_pDirectDraw; }
  IDirectDrawSurface7* GetFrontBuffer() const { return m_pddsFrontBuffer; }
  IDirectDrawSurface7* GetBackBuffer() const { return m_pddsBackBuffer; }
  const RECT& GetScreenBounds() const { return m_rcScreenBounds; }
  bool IsWindowed() const { return m_bWindowedMode; }
  static bool CreatedOnce() { return m_bCreatedOnce; }
  static void ResetCreatedOnce() { m_bCreatedOnce = false; }  // tests: a fresh run

 private:
  IDirectDraw7* m_pDirectDraw = nullptr;
  IDirectDrawSurface7* m_pddsFrontBuffer = nullptr;
  IDirectDrawSurface7* m_pddsBackBuffer = nullptr;
  HWND m_hGameWindow = nullptr;
  RECT m_rcScreenBounds = {};
  bool m_bWindowedMode = false;
  // Once a display was made in this run, later failures show no "Sorry" box.
  static bool m_bCreatedOnce;
};

class TDXContext {
 public:
  TDXContext();
  virtual ~TDXContext();
  TDXContext(const TDXContext&) = delete;
  TDXContext& operator=(const TDXContext&) = delete;

  bool Create(HWND window, bool fullscreen, int width, int height, int depth, DWORD flags);
  void Release();
  bool IsDesktopTooSmall(int w, int h) const;
  void SetDesktopMode(int colors, int width, int height);
  void ReadDesktopMode();
  void ClearZBuffer();
  bool PrepareBackBuffer();
  void EraseCursorFromBackBuffer();
  HRESULT UpdateFrame();
  HRESULT BltRect(const RECT& dest, const RECT& src) { return mDisplay.BltRect(dest, src); }

  // Cursor.
  TPoint DrawCursor(int x, int y, bool presenting);
  // Presents the last frame again with the cursor where the pointer is now,
  // when it moved and only the drawing thread may present; true when done.
  bool PresentCursor();
  void HideCursor();
  void UpdateCursorClip();
  TPoint GetCursorPos();
  bool SetCursor(const TTextureRef& texture, int hotX, int hotY);
  TTextureRef GetCursorTexture() const;
  void ResetCursorState();
  void RestoreMouseImage();
  bool HasCursorImage() const { return mCursorImage.GetSurface() && mCursorW > 0 && mCursorH > 0; }

  void SetChildWindow(HWND w) { mChildWindow = w; }
  IDirectDraw7* GetDirectDraw() const { return mDisplay.GetDirectDraw(); }
  IDirect3D7* GetDirect3D() const { return mD3D; }
  IDirect3DDevice7* GetDevice() const { return mDevice; }
  IDirectDrawSurface7* GetBackBuffer() const { return mDisplay.GetBackBuffer(); }
  IDirectDrawSurface7* GetFrontBuffer() const { return mDisplay.GetFrontBuffer(); }
  CDisplay& GetDisplay() { return mDisplay; }
  const D3DDEVICEDESC7& GetDeviceDesc() const { return mDeviceDesc; }
  const str& GetMutexName() const { return mMutexName; }
  // The cursor lock (recursive: cursor operations call each other).
  std::recursive_timed_mutex& GetMutex() { return mMutex; }
  void DetachRestoreTask() { mRestoreTask = nullptr; }

  // Flags read by the set-up and the texture code.
  bool mHardwareDevice = false;
  bool mLowColourDesktop = false;
  bool mWindowOutOfMemory = false;
  bool mVideoMemoryBackBuffer = false;
  bool mRenderTarget32 = false;
  int mDesktopColors = -1;
  int mDesktopWidth = 0;
  int mDesktopHeight = 0;
  bool mLowColourDesktopForced = false;

  // Cursor state (public for the tests that check it).
  bool mSaved = false;
  bool mNoCursorSurfaces = false;
  std::atomic<bool> mSurfaceLost{false};
  bool mPositionKnown = false;
  // Cursor-thread turns given up because the lock was busy.
  std::atomic<int> mSkippedTicks{0};

 private:
  friend class TCursorRestoreTask;
  struct TGeometry {
    RECT dest, src;
    bool visible;
  };
  TGeometry Geometry(TPoint p, const RECT& target, bool fromImage) const;
  RECT TargetRect(bool front) const;
  bool PutBack(IDirectDrawSurface7* target, const RECT& targetRect);
  // The pointer in game coordinates.
  TPoint PointerPosition();
  void UpdatePosition();
  float Scale() const;

  HWND mChildWindow = nullptr;
  CDisplay mDisplay;
  IDirect3D7* mD3D = nullptr;
  IDirect3DDevice7* mDevice = nullptr;
  D3DDEVICEDESC7 mDeviceDesc = {};
  DDSURFACEDESC2 mDisplayMode = {};
  DDPIXELFORMAT mZFormat = {};
  TTask* mRestoreTask = nullptr;
  int mSaveIndex = 0;
  CDisplaySurface mSave[2];
  CDisplaySurface mCursorImage;
  TPoint mPos{-1, -1};
  TPoint mLastPos{-1, -1};
  TPoint mHotOffset{0, 0};
  int mCursorW = 0, mCursorH = 0;
  DWORD mColorKey = 0;
  TTextureRef mCursorTexture;
  int mHotX = 0, mHotY = 0;
  str mMutexName;
  std::recursive_timed_mutex mMutex;
};
