// The frame on the window: copied into its back buffer, or drawn there
// from the start when the driver keeps that buffer between frames.
#include <algorithm>
#include <cmath>

#include "impl.h"
#include "host/win32/window.h"

namespace host::dx {

// Whether the window's back buffer still holds what was drawn into it
// after a swap (a driver that copies the back buffer out, as software ones
// do): three swaps of three shades, each read back after its swap.
bool TGlBackend::TImpl::ProbeKeptBackBuffer() {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glReadBuffer(GL_BACK);
  bool kept = true;
  for (int i = 1; i <= 3 && kept; ++i) {
    glClearColor(0, 0, (float)i / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    uint8_t px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, px);
    kept = px[0] == i && px[1] == 0 && px[2] == 0;
  }
  return kept;
}

void TGlBackend::TImpl::TextureToWindow(TGlSurface& g) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  DrawQuad(g, RECT{0, 0, g.w, g.h}, RECT{0, 0, g.w, g.h}, g.w, g.h, true, false, false);
}

void TGlBackend::TImpl::LeaveWindow() {
  IDirectDrawSurface7* s = windowSurface;
  windowSurface = nullptr;
  TGlSurface* g = s ? Find(s) : nullptr;
  if (!g || !g->onWindow) return;
  g->onWindow = false;
  g->depthDirty = true;
  // Pixels newer in memory are uploaded when next used; else the window's
  // are copied into the texture, rows turned over.
  if (!g->deviceValid || !EnsureFramebuffer(s, *g)) return;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->framebuffer);
  glDisable(GL_SCISSOR_TEST);
  gl.BlitFramebuffer(0, 0, g->w, g->h, 0, g->h, g->w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  ++drawCalls;
}

// The frame on the window: letterboxed into whatever size the window has.
// A frame the size of the window moves into it (when the driver keeps the
// back buffer) and is drawn there from then on.
void TGlBackend::TImpl::PresentToWindow(IDirectDrawSurface7* s) {
  TGlSurface* g = Find(s);
  if (!g) return;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  if (dw <= 0 || dh <= 0) return;
  // The driver makes a new back buffer when the window changes size; a
  // frame moves into it once a swap has been made at this size.
  bool steady = dw == drawableW && dh == drawableH;
  drawableW = dw;
  drawableH = dh;
  // Flip chains trade their buffers every frame: they keep to textures.
  bool flipped = (s->mDesc.ddsCaps.dwCaps & DDSCAPS_FLIP) != 0;
  bool direct = windowKeepsBack && windowAllowed && !flipped && dw == g->w && dh == g->h && (steady || g->onWindow);
  if (g->onWindow && direct) {
    if (!EnsureFramebuffer(s, *g)) return;
  } else {
    // Another surface, or a window of another size, takes the window.
    if (windowSurface) LeaveWindow();
    g = Find(s);
    if (!g || !EnsureDevice(s, *g)) return;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    double scale = std::min((double)dw / g->w, (double)dh / g->h);
    int w = (int)std::lround(g->w * scale), h = (int)std::lround(g->h * scale);
    int x = (dw - w) / 2, y = (dh - h) / 2;
    bool scaled = w != g->w || h != g->h;
    if (w != dw || h != dh) {
      glDisable(GL_SCISSOR_TEST);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    if (gl.BlitFramebuffer && EnsureFramebuffer(s, *g)) {
      // The window shows the bottom row first: the copy turns the rows over.
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g->framebuffer);
      gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDisable(GL_SCISSOR_TEST);
      gl.BlitFramebuffer(0, 0, g->w, g->h, x, dh - y, x + w, dh - y - h, GL_COLOR_BUFFER_BIT,
                         scaled ? GL_LINEAR : GL_NEAREST);
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      ++drawCalls;
    } else {
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      DrawQuad(*g, RECT{0, 0, g->w, g->h}, RECT{x, y, x + w, y + h}, dw, dh, true, false, scaled);
    }
    if (direct) {
      g->onWindow = true;
      g->windowDepth = (s->mDesc.ddsCaps.dwCaps & DDSCAPS_3DDEVICE) && windowDepthBits > 0;
      g->depthDirty = true;
      windowSurface = s;
    }
  }
  windowDrawn = true;
  presentedW = g->w;
  presentedH = g->h;
}

void TGlBackend::OnPresent(IDirectDrawSurface7* front) {
  TImpl& m = *mImpl;
  if (!m.Ready()) return;
  m.Flush();
  // A flipped chain shows its front; a window was drawn by the blit into it.
  if (!m.windowDrawn && front && !IsWindowSurface(front)) m.PresentToWindow(front);
  // Pointer positions are mapped back into the picture's own size.
  host::SetLogicalSize(m.hwnd, m.presentedW, m.presentedH);
  SDL_GL_SwapWindow(m.window);
  m.windowDrawn = false;
  // State versions count per device, and a device can be made again
  // between frames: the copy of the states lasts one frame.
  m.batchStateValid = false;
}

void TGlBackend::AllowWindowFramebuffer(bool allow) {
  TImpl& m = *mImpl;
  m.Flush();
  if (!allow && m.Ready()) m.LeaveWindow();
  m.windowAllowed = allow;
}

bool TGlBackend::DrawsIntoWindow() const {
  const TImpl& m = *mImpl;
  auto it = m.windowSurface ? m.surfaces.find(m.windowSurface) : m.surfaces.end();
  return it != m.surfaces.end() && it->second.onWindow;
}

}  // namespace host::dx
