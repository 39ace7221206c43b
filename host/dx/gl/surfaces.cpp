// Surfaces as GL textures, with framebuffer objects for those drawn into:
// made on first use, and kept in step with the memory pixels lazily.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "impl.h"

namespace host::dx {

HRESULT TGlBackend::TImpl::Allocate(IDirectDrawSurface7* s, TGlSurface& g) {
  g.w = s->Width();
  g.h = s->Height();
  if (TakeFault(TGlFault::kTextureUpload)) return DDERR_OUTOFVIDEOMEMORY;
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &g.texture);
  glBindTexture(GL_TEXTURE_2D, g.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, textureFormat, g.w, g.h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    std::fprintf(stderr, "GL display: a %dx%d texture could not be made (GL error 0x%x)\n", g.w, g.h, err);
    Release(g);
    return err == GL_OUT_OF_MEMORY ? DDERR_OUTOFVIDEOMEMORY : DDERR_GENERIC;
  }
  return DD_OK;
}

void TGlBackend::TImpl::Release(TGlSurface& g) {
  if (g.framebuffer) gl.DeleteFramebuffers(1, &g.framebuffer);
  if (g.depth) gl.DeleteRenderbuffers(1, &g.depth);
  if (g.texture) glDeleteTextures(1, &g.texture);
  g.framebuffer = g.depth = g.texture = 0;
  g.onWindow = false;
  g.deviceValid = false;
  g.opaqueTexels = false;
  g.depthDirty = true;
}

bool TGlBackend::TImpl::EnsureDevice(IDirectDrawSurface7* s, TGlSurface& g) {
  // Read as a texture: the pixels go back from the window first.
  if (g.onWindow) LeaveWindow();
  if (!g.texture && Allocate(s, g) != DD_OK) {
    // The device cannot hold it: the surface is gone, as a lost one is.
    s->mLost = true;
    return false;
  }
  if (!g.deviceValid) Upload(s, g);
  return true;
}

bool TGlBackend::TImpl::EnsureFramebuffer(IDirectDrawSurface7* s, TGlSurface& g) {
  if (g.onWindow) {
    if (!g.deviceValid) {
      // Written in memory since: uploaded, then shown in the window again.
      g.onWindow = false;
      if (!EnsureDevice(s, g)) return false;
      TextureToWindow(g);
      g.onWindow = true;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  }
  if (!EnsureDevice(s, g)) return false;
  if (!g.framebuffer) {
    gl.GenFramebuffers(1, &g.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.texture, 0);
    if (s->mDesc.ddsCaps.dwCaps & DDSCAPS_3DDEVICE) {
      gl.GenRenderbuffers(1, &g.depth);
      gl.BindRenderbuffer(GL_RENDERBUFFER, g.depth);
      gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, g.w, g.h);
      gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
    }
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      std::fprintf(stderr, "GL display: a %dx%d surface cannot be drawn into\n", g.w, g.h);
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.DeleteFramebuffers(1, &g.framebuffer);
      g.framebuffer = 0;
      return false;
    }
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
  return true;
}

void TGlBackend::TImpl::Upload(IDirectDrawSurface7* s, TGlSurface& g) {
  const DDPIXELFORMAT& pf = s->mDesc.ddpfPixelFormat;
  size_t n = (size_t)g.w * g.h;
  scratch.resize(n);
  bool keyed = s->mHasSrcKey;
  DWORD keyLo = s->mSrcKey.dwColorSpaceLowValue, keyHi = s->mSrcKey.dwColorSpaceHighValue;
  uint32_t alphaAnd = 0xff000000u;  // the AND of every texel's alpha
  if (IsArgb8888(pf) && !keyed) {
    bool alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) && pf.dwRGBAlphaBitMask == 0xff000000u;
    for (int y = 0; y < g.h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(s->Row(y));
      uint32_t* out = scratch.data() + (size_t)y * g.w;
      if (alpha) {
        std::memcpy(out, row, (size_t)g.w * 4);
        for (int x = 0; x < g.w; ++x) alphaAnd &= row[x];
      } else {
        for (int x = 0; x < g.w; ++x) out[x] = row[x] | 0xff000000u;
      }
    }
  } else {
    TFormat f(pf);
    const PALETTEENTRY* pal = s->mPalette ? s->mPalette->mEntries : nullptr;
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        DWORD v = s->ReadPixel(x, y);
        uint32_t c;
        if (f.bpp == 8) {
          PALETTEENTRY e = pal ? pal[v & 0xff] : PALETTEENTRY{(BYTE)v, (BYTE)v, (BYTE)v, 0};
          c = 0xff000000u | ((uint32_t)e.peRed << 16) | ((uint32_t)e.peGreen << 8) | e.peBlue;
        } else {
          c = (f.r.To8(v) << 16) | (f.g.To8(v) << 8) | f.b.To8(v) | ((f.a.bits ? f.a.To8(v) : 255u) << 24);
        }
        // A colour-keyed surface carries its key as transparency.
        if (keyed && v >= keyLo && v <= keyHi) c &= 0x00ffffffu;
        else if (keyed) c |= 0xff000000u;
        alphaAnd &= c;
        scratch[(size_t)y * g.w + x] = c;
      }
  }
  glBindTexture(GL_TEXTURE_2D, g.texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.w, g.h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, scratch.data());
  if (glGetError() == GL_OUT_OF_MEMORY) {
    std::fprintf(stderr, "GL display: out of memory uploading a %dx%d texture\n", g.w, g.h);
    s->mLost = true;
    return;
  }
  g.deviceValid = true;
  g.opaqueTexels = alphaAnd == 0xff000000u;
}

void TGlBackend::TImpl::ReadBack(IDirectDrawSurface7* s, TGlSurface& g) {
  scratch.resize((size_t)g.w * g.h);
  if (g.onWindow) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, g.w, g.h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, scratch.data());
    // The window keeps the bottom row first.
    for (int y = 0; y < g.h / 2; ++y)
      std::swap_ranges(scratch.begin() + (ptrdiff_t)y * g.w, scratch.begin() + (ptrdiff_t)(y + 1) * g.w,
                       scratch.begin() + (ptrdiff_t)(g.h - 1 - y) * g.w);
  } else {
    if (!g.framebuffer && !EnsureFramebuffer(s, g)) return;
    gl.BindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
    glReadPixels(0, 0, g.w, g.h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, scratch.data());
  }
  const DDPIXELFORMAT& pf = s->mDesc.ddpfPixelFormat;
  if (IsArgb8888(pf)) {
    for (int y = 0; y < g.h; ++y) std::memcpy(s->Row(y), scratch.data() + (size_t)y * g.w, (size_t)g.w * 4);
  } else if (pf.dwRGBBitCount != 8) {
    TFormat f(pf);
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        uint32_t c = scratch[(size_t)y * g.w + x];
        s->WritePixel(x, y, f.r.From8((c >> 16) & 0xff) | f.g.From8((c >> 8) & 0xff) | f.b.From8(c & 0xff) |
                                f.a.From8(c >> 24));
      }
  }
  g.memoryValid = true;
}

// Copies of source rectangles onto destination rectangles (the bound
// framebuffer, destW x destH), by textured quads.
void TGlBackend::TImpl::DrawQuads(TGlSurface& src, const RECT* sr, const RECT* dr, size_t n, int destW, int destH,
                                  bool toWindow, bool keyed, bool linear, bool over, const uint32_t* tint) {
  glViewport(0, 0, destW, destH);
  glDisable(GL_SCISSOR_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Framebuffers keep rows top first; the window shows the bottom row first.
  if (toWindow)
    glOrtho(0, destW, destH, 0, -1, 1);
  else
    glOrtho(0, destW, 0, destH, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  if (tint) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else if (over) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_COLOR_SUM);
  if (keyed) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
  } else {
    glDisable(GL_ALPHA_TEST);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, src.texture);
  GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (tint) {
    // An alpha texture replaces only the alpha: the colour is the tint.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4ub((GLubyte)(*tint >> 16), (GLubyte)(*tint >> 8), (GLubyte)*tint, 255);
  } else {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
  }
  glBegin(GL_QUADS);
  for (size_t i = 0; i < n; ++i) {
    float u0 = (float)sr[i].left / src.w, u1 = (float)sr[i].right / src.w;
    float v0 = (float)sr[i].top / src.h, v1 = (float)sr[i].bottom / src.h;
    glTexCoord2f(u0, v0);
    glVertex2f((float)dr[i].left, (float)dr[i].top);
    glTexCoord2f(u1, v0);
    glVertex2f((float)dr[i].right, (float)dr[i].top);
    glTexCoord2f(u1, v1);
    glVertex2f((float)dr[i].right, (float)dr[i].bottom);
    glTexCoord2f(u0, v1);
    glVertex2f((float)dr[i].left, (float)dr[i].bottom);
  }
  glEnd();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  ++drawCalls;
}

HRESULT TGlBackend::OnSurfaceCreated(IDirectDrawSurface7* s) {
  TImpl& m = *mImpl;
  if (IsWindowSurface(s) || IsDepthSurface(s)) return DD_OK;
  TGlSurface& g = m.surfaces[s];
  g.w = s->Width();
  g.h = s->Height();
  if (!m.Ready()) return DD_OK;  // made on first use
  HRESULT hr = m.Allocate(s, g);
  if (hr) m.surfaces.erase(s);
  return hr;
}

void TGlBackend::OnSurfaceDestroyed(IDirectDrawSurface7* s) {
  TImpl& m = *mImpl;
  auto it = m.surfaces.find(s);
  if (it == m.surfaces.end()) return;
  if (m.batchTarget == s || m.batchTexture == s) m.Flush();
  if (m.windowSurface == s) m.windowSurface = nullptr;
  if (m.Ready()) m.Release(it->second);
  m.surfaces.erase(it);
}

void TGlBackend::SyncToMemory(IDirectDrawSurface7* s) {
  TImpl& m = *mImpl;
  TGlSurface* g = m.Find(s);
  if (!g || g->memoryValid || !m.Ready()) return;
  m.Flush();
  m.ReadBack(s, *g);
}

void TGlBackend::MemoryWritten(IDirectDrawSurface7* s) {
  TImpl& m = *mImpl;
  TGlSurface* g = m.Find(s);
  if (!g) return;
  if (m.batchTexture == s || m.batchTarget == s) m.Flush();
  g->deviceValid = false;
  g->memoryValid = true;
}

HRESULT TGlBackend::Blit(IDirectDrawSurface7* dest, const RECT& d, IDirectDrawSurface7* src, const RECT& s,
                         bool keyed) {
  TImpl& m = *mImpl;
  if (!m.Ready()) return kNotHandled;
  if (IsWindowSurface(dest)) {
    m.Flush();
    m.PresentToWindow(src);
    return DD_OK;
  }
  TGlSurface* sg = m.Find(src);
  TGlSurface* dg = m.Find(dest);
  if (!sg || !dg || src == dest) return kNotHandled;
  m.Flush();
  if (!m.EnsureDevice(src, *sg) || !m.EnsureFramebuffer(dest, *dg)) return DDERR_SURFACELOST;
  m.DrawQuad(*sg, s, d, dg->w, dg->h, dg->onWindow, keyed, false);
  m.Drawn(*dg);
  return DD_OK;
}

HRESULT TGlBackend::Fill(IDirectDrawSurface7* dest, const RECT& d, DWORD value) {
  TImpl& m = *mImpl;
  TGlSurface* g = m.Find(dest);
  if (!m.Ready() || !g) return kNotHandled;
  m.Flush();
  if (!m.EnsureFramebuffer(dest, *g)) return DDERR_SURFACELOST;
  TFormat f(dest->mDesc.ddpfPixelFormat);
  glEnable(GL_SCISSOR_TEST);
  glScissor(d.left, g->GlRow(d.top, d.bottom - d.top), d.right - d.left, d.bottom - d.top);
  glClearColor(f.r.To8(value) / 255.0f, f.g.To8(value) / 255.0f, f.b.To8(value) / 255.0f,
               f.a.bits ? f.a.To8(value) / 255.0f : 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  m.Drawn(*g);
  return DD_OK;
}

void TGlBackend::OnFlip(IDirectDrawSurface7* front, IDirectDrawSurface7* back) {
  TImpl& m = *mImpl;
  TGlSurface* fg = m.Find(front);
  TGlSurface* bg = m.Find(back);
  if (!fg || !bg) return;
  m.Flush();
  if (m.Ready() && (fg->onWindow || bg->onWindow)) m.LeaveWindow();
  std::swap(*fg, *bg);
}

HRESULT TGlBackend::Clear(IDirectDrawSurface7* target, const D3DVIEWPORT7& vp, DWORD flags, D3DCOLOR color,
                          float z) {
  TImpl& m = *mImpl;
  TGlSurface* g = m.Find(target);
  if (!m.Ready() || !g) return DD_OK;
  m.Flush();
  if (!m.EnsureFramebuffer(target, *g)) return DDERR_SURFACELOST;
  glEnable(GL_SCISSOR_TEST);
  glScissor((GLint)vp.dwX, g->GlRow((int)vp.dwY, (int)vp.dwHeight), (GLsizei)vp.dwWidth, (GLsizei)vp.dwHeight);
  GLbitfield bits = 0;
  // Every frame clears depth, which 2-D frames never touch: a buffer still
  // as its last clear left it is not cleared again.
  bool whole = vp.dwX == 0 && vp.dwY == 0 && (int)vp.dwWidth >= g->w && (int)vp.dwHeight >= g->h;
  if (flags & D3DCLEAR_ZBUFFER && g->HasDepth() && (g->depthDirty || g->depthCleared != z || !whole)) {
    glDepthMask(GL_TRUE);
    glClearDepth(z);
    bits |= GL_DEPTH_BUFFER_BIT;
    if (whole) {
      g->depthDirty = false;
      g->depthCleared = z;
    }
  }
  if (flags & D3DCLEAR_TARGET) {
    glClearColor(((color >> 16) & 0xff) / 255.0f, ((color >> 8) & 0xff) / 255.0f, (color & 0xff) / 255.0f,
                 (color >> 24) / 255.0f);
    bits |= GL_COLOR_BUFFER_BIT;
    m.Drawn(*g);
  }
  if (bits) glClear(bits);
  return DD_OK;
}

}  // namespace host::dx
