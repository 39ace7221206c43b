// The GL context on the game window, the adapter it stands for, and the
// switch between windowed and full screen.
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/dx/adapter.h"
#include "impl.h"
#include "host/win32/window.h"

namespace host::dx {
namespace {

template <class F>
bool Load(F& f, const char* name) {
  f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return f != nullptr;
}

}  // namespace

HRESULT TGlBackend::TImpl::MakeContext(HWND gameWindow) {
  if (context) {
    // A new game window (a second engine start in one process) takes over
    // the context and everything in it. Made current every time: a new
    // window may sit where a destroyed one was, and the destroyed one took
    // the context with it.
    SDL_Window* now = static_cast<SDL_Window*>(host::NativeWindow(gameWindow));
    if (!now) return DD_OK;
    if (SDL_GL_MakeCurrent(now, context) != 0) {
      std::fprintf(stderr, "GL display: the context cannot move to the new window: %s\n", SDL_GetError());
      return DDERR_GENERIC;
    }
    window = now;
    hwnd = gameWindow;
    // A new window has a new back buffer: nothing lives in it yet (what
    // lived in the old one went with it).
    if (TGlSurface* g = windowSurface ? Find(windowSurface) : nullptr) g->onWindow = false;
    windowSurface = nullptr;
    drawableW = drawableH = 0;
    return DD_OK;
  }
  if (TakeFault(TGlFault::kContext)) return DDERR_GENERIC;
  hwnd = gameWindow;
  window = static_cast<SDL_Window*>(host::NativeWindow(hwnd));
  if (!window) {
    std::fprintf(stderr, "GL display: the game window has no native window\n");
    return DDERR_GENERIC;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Frames may be drawn straight into the window, 3-D ones with depth.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  context = SDL_GL_CreateContext(window);
  if (!context) {
    std::fprintf(stderr, "GL display: no GL context: %s\n", SDL_GetError());
    return DDERR_GENERIC;
  }
  main = std::this_thread::get_id();
  bool ok = Load(gl.GenFramebuffers, "glGenFramebuffers") && Load(gl.DeleteFramebuffers, "glDeleteFramebuffers") &&
            Load(gl.BindFramebuffer, "glBindFramebuffer") &&
            Load(gl.FramebufferTexture2D, "glFramebufferTexture2D") &&
            Load(gl.CheckFramebufferStatus, "glCheckFramebufferStatus") &&
            Load(gl.GenRenderbuffers, "glGenRenderbuffers") &&
            Load(gl.DeleteRenderbuffers, "glDeleteRenderbuffers") &&
            Load(gl.BindRenderbuffer, "glBindRenderbuffer") &&
            Load(gl.RenderbufferStorage, "glRenderbufferStorage") &&
            Load(gl.FramebufferRenderbuffer, "glFramebufferRenderbuffer") && Load(gl.GenBuffers, "glGenBuffers") &&
            Load(gl.DeleteBuffers, "glDeleteBuffers") && Load(gl.BindBuffer, "glBindBuffer") &&
            Load(gl.BufferData, "glBufferData") && Load(gl.SecondaryColorPointer, "glSecondaryColorPointer");
  if (!ok) {
    std::fprintf(stderr, "GL display: the driver lacks framebuffer objects or vertex buffers\n");
    SDL_GL_DeleteContext(context);
    context = nullptr;
    return DDERR_GENERIC;
  }
  Load(gl.BlitFramebuffer, "glBlitFramebuffer");
  SDL_GL_SetSwapInterval(0);
  windowKeepsBack = gl.BlitFramebuffer && ProbeKeptBackBuffer();
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &windowDepthBits);
  SDL_GL_SetSwapInterval(1);
  glGenTextures(1, &white);
  glBindTexture(GL_TEXTURE_2D, white);
  uint32_t one = 0xffffffffu;
  // Left to choose, a driver may store textures in the order of the pixels
  // given (B, G, R, A), which spares converting every upload, read-back
  // and copy; kept when it still gives eight bits a channel.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &one);
  GLint bits[4] = {};
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &bits[0]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_GREEN_SIZE, &bits[1]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_BLUE_SIZE, &bits[2]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &bits[3]);
  bool eight = bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && bits[3] == 8;
  textureFormat = eight ? GL_RGBA : GL_RGBA8;
  if (!eight) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &one);
  gl.GenBuffers(1, &vertexBuffer);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::fprintf(stderr, "GL display: %s, %s\n", (const char*)glGetString(GL_RENDERER),
               (const char*)glGetString(GL_VERSION));
  return DD_OK;
}

const TAdapterInfo& TGlBackend::Adapter() {
  TImpl& m = *mImpl;
  if (m.adapterRead) return m.adapter;
  m.adapterRead = true;
  m.adapter = StandardAdapter();
  TDdDeviceInfo& dev = m.adapter.devices[0];
  dev.description = "OpenGL display";
  std::strcpy(dev.identifier.szDriver, "gl");
  std::strcpy(dev.identifier.szDescription, "OpenGL through SDL");
  dev.caps.dwVidMemTotal = dev.caps.dwVidMemFree = 512u << 20;
  dev.d3dDevices[0].name = "OpenGL";
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    SDL_DisplayMode desk;
    if (SDL_GetDesktopDisplayMode(0, &desk) == 0) {
      m.adapter.desktopWidth = desk.w;
      m.adapter.desktopHeight = desk.h;
    }
    // Full screen is the desktop's own mode with the picture letterboxed, so
    // every size up to the desktop can be offered.
    dev.modes.clear();
    for (int bpp : {16, 32})
      for (auto [w, h] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}})
        if (w <= m.adapter.desktopWidth && h <= m.adapter.desktopHeight) dev.modes.push_back({w, h, bpp});
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
      bool known = false;
      for (const TDisplayModeInfo& k : dev.modes) known |= k.width == mode.w && k.height == mode.h && k.bpp == 32;
      if (!known) dev.modes.push_back({mode.w, mode.h, 32});
    }
  }
  return m.adapter;
}

HRESULT TGlBackend::CooperativeLevel() { return DD_OK; }

HRESULT TGlBackend::OnCooperativeLevel(HWND window, DWORD flags) {
  TImpl& m = *mImpl;
  m.batchStateValid = false;
  if (HRESULT hr = m.MakeContext(window)) return hr;
  if (!m.Ready()) return DD_OK;
  bool full = (flags & DDSCL_FULLSCREEN) != 0;
  bool now = (SDL_GetWindowFlags(m.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (full != now) {
    // The window's back buffer does not outlive a change of its size.
    m.Flush();
    m.LeaveWindow();
    m.drawableW = m.drawableH = 0;
    bool refused = m.TakeFault(TGlFault::kModeChange);
    if (full && !refused) {
      // Full screen is a request to the window manager; on a bare X server
      // nobody grants it and the window keeps its size. Given the desktop's
      // size first, it fills the screen there too (a manager overrides it,
      // and a window set-up sizes it again).
      SDL_DisplayMode desk;
      int display = SDL_GetWindowDisplayIndex(m.window);
      if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desk) == 0) {
        SDL_SetWindowPosition(m.window, 0, 0);
        SDL_SetWindowSize(m.window, desk.w, desk.h);
      }
    }
    if (refused || SDL_SetWindowFullscreen(m.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
      std::fprintf(stderr, "GL display: cannot switch to %s: %s\n", full ? "full screen" : "a window",
                   refused ? "refused" : SDL_GetError());
      return DDERR_GENERIC;
    }
  }
  return DD_OK;
}

void TGlBackend::SetSwapInterval(int interval) {
  if (mImpl->Ready()) SDL_GL_SetSwapInterval(interval);
}

}  // namespace host::dx
