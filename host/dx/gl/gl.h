// The display back end of the game: the surface model's surfaces live as
// OpenGL 2.1 textures (render targets and the back buffer with framebuffer
// objects) in an SDL2 GL context on the game window. Memory pixels and
// device pixels are kept in step lazily: a lock reads back what the device
// drew, an unlock uploads what changed. Consecutive draws under one state
// and texture go to the device as one draw call.
//
// Every GL call is made on the thread that made the context (the main
// thread); calls from other threads leave the device alone.
#pragma once

#include <memory>
#include <vector>

#include "host/dx/backend.h"
#include "host/dx/drawrecord.h"

namespace host::dx {

// Points where a test can make the device fail.
enum class TGlFault {
  kContext,        // the context cannot be made (the set-up fails)
  kTextureUpload,  // the next texture allocation runs out of memory
  kModeChange,     // the next switch between windowed and full screen fails
};

class TGlBackend : public TBackend {
 public:
  TGlBackend();
  ~TGlBackend() override;

  const TAdapterInfo& Adapter() override;
  HRESULT Fault(TDxCall) override { return DD_OK; }
  HRESULT CooperativeLevel() override;
  void OnCall(const char*, const std::string&) override {}
  void OnDraw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
              DWORD indexCount, const TDxDrawState& state) override;
  void OnPresent(IDirectDrawSurface7* front) override;

  HRESULT OnSurfaceCreated(IDirectDrawSurface7* s) override;
  void OnSurfaceDestroyed(IDirectDrawSurface7* s) override;
  void SyncToMemory(IDirectDrawSurface7* s) override;
  void MemoryWritten(IDirectDrawSurface7* s) override;
  HRESULT Blit(IDirectDrawSurface7* dest, const RECT& d, IDirectDrawSurface7* src, const RECT& s,
               bool keyed) override;
  HRESULT Fill(IDirectDrawSurface7* dest, const RECT& d, DWORD value) override;
  void OnFlip(IDirectDrawSurface7* front, IDirectDrawSurface7* back) override;
  HRESULT Clear(IDirectDrawSurface7* target, const D3DVIEWPORT7& vp, DWORD flags, D3DCOLOR color,
                float z) override;
  HRESULT OnCooperativeLevel(HWND window, DWORD flags) override;
  bool FrontBufferFromAnyThread() override { return false; }

  // ---- for tests and the benchmark ----
  // The next use of the point fails once.
  void FailNext(TGlFault point);
  // What a lost context does: every device resource is gone and every
  // surface reports itself lost until restored.
  void LoseDevice();
  // Draws are also recorded here (drawrecord.h) while set.
  std::vector<TDrawRecord>* journal = nullptr;
  // GL draw calls made so far (sprites batched together count once).
  long long DeviceDrawCalls() const;
  // Frames the size of the window are drawn straight into its back buffer
  // when the driver keeps that between frames; off, every frame is drawn
  // into its texture and copied to the window.
  void AllowWindowFramebuffer(bool allow);
  bool DrawsIntoWindow() const;
  // Indexed lists of one-coloured quads (particles) go to the device as
  // quads, with what the alpha test and the viewport would drop left out;
  // off, they are drawn as the triangles they are given as.
  void AllowQuadLists(bool allow);
  // 0: present as fast as possible; 1: wait for the display.
  void SetSwapInterval(int interval);
  // Waits until the device has finished everything asked of it.
  void Finish();

  struct TImpl;

 private:
  std::unique_ptr<TImpl> mImpl;
};

// The back end in use when it is the GL one, else null.
TGlBackend* GetGlBackend();

}  // namespace host::dx
