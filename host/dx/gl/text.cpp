// Text: horizontal lines laid into a picture on the CPU, kept as a
// texture and drawn as the quads of it that hold ink.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "impl.h"

namespace host::dx {
namespace {

// x / 255 rounded, for x up to 255 * 255.
uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// The whole number at or below a value within a few million of zero.
int FloorInt(float v) {
  int i = (int)v;
  return (float)i > v ? i - 1 : i;
}

}  // namespace

bool PlainLineState(const TDxDrawState& st, DWORD fvf, IDirectDrawSurface7* target, const TGlSurface& tg) {
  const auto& rs = st.renderStates;
  const auto& ts = st.stageStates;
  if (st.texture || !(fvf & D3DFVF_XYZRHW) || DiffuseOffset(fvf) != 16) return false;
  if (target->mDesc.ddpfPixelFormat.dwFlags & DDPF_ALPHAPIXELS) return false;
  auto isDiffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
  bool modulate = StateOr(ts, D3DTSS_COLOROP, D3DTOP_MODULATE) == D3DTOP_MODULATE &&
                  StateOr(ts, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1) == D3DTOP_MODULATE &&
                  StateOr(ts, D3DTSS_COLORARG1, D3DTA_TEXTURE) == D3DTA_TEXTURE &&
                  StateOr(ts, D3DTSS_ALPHAARG1, D3DTA_TEXTURE) == D3DTA_TEXTURE &&
                  isDiffuse(StateOr(ts, D3DTSS_COLORARG2, D3DTA_CURRENT)) &&
                  isDiffuse(StateOr(ts, D3DTSS_ALPHAARG2, D3DTA_CURRENT));
  bool blend = StateOr(rs, D3DRENDERSTATE_ALPHABLENDENABLE, FALSE) &&
               StateOr(rs, D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE) == D3DBLEND_SRCALPHA &&
               StateOr(rs, D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO) == D3DBLEND_INVSRCALPHA;
  bool alphaTest = !StateOr(rs, D3DRENDERSTATE_ALPHATESTENABLE, FALSE) ||
                   (StateOr(rs, D3DRENDERSTATE_ALPHAFUNC, 8) == D3DCMP_GREATEREQUAL &&
                    StateOr(rs, D3DRENDERSTATE_ALPHAREF, 0) <= 1);
  bool depth = StateOr(rs, D3DRENDERSTATE_ZENABLE, TRUE) && tg.HasDepth();
  bool specular = StateOr(rs, D3DRENDERSTATE_SPECULARENABLE, FALSE) != 0;
  return modulate && blend && alphaTest && !depth && !specular;
}

DWORD TGlBackend::TImpl::AddSpans(const uint8_t* v, DWORD count, const D3DVIEWPORT7& vp, const TGlSurface& target) {
  // A line covers the pixels of the row nearest to it whose centres lie
  // from its start up to (not including) its end, cut to the viewport.
  const int clipL = (int)vp.dwX, clipT = (int)vp.dwY;
  const int clipR = std::min<int>(target.w, (int)(vp.dwX + vp.dwWidth));
  const int clipB = std::min<int>(target.h, (int)(vp.dwY + vp.dwHeight));
  // Room for every line, so that each is written and then kept or not
  // without a branch.
  TSpanList& list = lineSpans;
  TSpan* out = list.Room(count / 2);
  size_t n = list.size;
  // Locals: the byte stores of the spans could otherwise alias the members.
  uint32_t colour = lineColour;
  uint8_t index = lineColourIndex;
  DWORD i = 0;
  for (; i + 1 < count; i += 2) {
    const uint8_t* a = v + (size_t)i * 32;
    float pa[2], pb[2];
    uint32_t ca, cb;
    std::memcpy(pa, a, 8);
    std::memcpy(pb, a + 32, 8);
    std::memcpy(&ca, a + 16, 4);
    std::memcpy(&cb, a + 48, 4);
    // Anything else is drawn as GL draws lines (a number out of range or
    // not a number fails these too).
    bool plain = (pa[1] == pb[1]) & (ca == cb) & (pa[0] <= pb[0]) & (pa[1] >= -1e6f) & (pa[1] <= 1e6f) &
                 (pa[0] >= -1e6f) & (pb[0] <= 1e6f);
    if (!plain) break;
    uint32_t rgb = ca & 0xffffff;
    if (rgb != colour) {
      auto at = std::find(list.colours.begin(), list.colours.end(), rgb);
      if (at == list.colours.end()) {
        if (list.colours.size() == 256) break;
        at = list.colours.insert(at, rgb);
      }
      colour = rgb;
      index = (uint8_t)(at - list.colours.begin());
    }
    // Coordinates outside the clip (and the target) are dropped, so those
    // kept fit in 16 bits.
    int y = FloorInt(pa[1] + 0.5f);
    int x1 = std::max(clipL, -FloorInt(-pa[0])), x2 = std::min(clipR, -FloorInt(-pb[0]));
    out[n] = TSpan{(int16_t)x1, (int16_t)x2, (int16_t)y, (uint8_t)(ca >> 24), index};
    n += (y >= clipT) & (y < clipB) & (x1 < x2) & ((ca >> 24) != 0);
  }
  list.size = n;
  lineColour = colour;
  lineColourIndex = index;
  return i;
}

void TGlBackend::TImpl::DrawSpans(TGlSurface& target) {
  TSpanList& spans = lineSpans;
  if (spans.size == 0) return;
  TTextPicture* picture = nullptr;
  for (TTextPicture& p : pictures)
    if (p.used && p.spans == spans) {
      picture = &p;
      break;
    }
  if (!picture) {
    // The texts of a screen drawn between other things are kept (a screen
    // has a dozen or so); the one drawn longest ago makes room.
    const size_t kPictures = 32;
    if (pictures.size() < kPictures) {
      pictures.emplace_back();
      picture = &pictures.back();
    } else {
      picture = &pictures[0];
      for (TTextPicture& p : pictures)
        if (p.used < picture->used) picture = &p;
    }
    std::swap(picture->spans, spans);
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const TSpan& sp : picture->spans) {
      left = std::min(left, (int)sp.x1);
      right = std::max(right, (int)sp.x2);
      top = std::min(top, (int)sp.y);
      bottom = std::max(bottom, sp.y + 1);
    }
    picture->left = left;
    picture->top = top;
    picture->w = right - left;
    picture->h = bottom - top;
    if (!ComposePicture(*picture)) {
      picture->used = 0;
      DrawSpansUntextured(picture->spans, target);
      return;
    }
  }
  picture->used = ++pictureClock;
  DrawPicture(*picture, target);
}

bool TGlBackend::TImpl::ComposePicture(TTextPicture& picture) {
  const int w = picture.w, h = picture.h, left = picture.left, top = picture.top;
  const TSpanList& spans = picture.spans;
  picture.alphaOnly = spans.colours.size() == 1;
  picture.colour = spans.colours[0];
  const GLint format = picture.alphaOnly ? GL_ALPHA8 : textureFormat;
  TGlSurface& layer = picture.layer;
  if (layer.w < w || layer.h < h || picture.format != format) {
    // Grown to the largest picture this one held, in steps, never per frame.
    int lw = std::max({layer.w, w, 256}), lh = std::max({layer.h, h, 64});
    if (!layer.texture) glGenTextures(1, &layer.texture);
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    bool refused = TakeFault(TGlFault::kTextureUpload);
    if (!refused && picture.alphaOnly)
      glTexImage2D(GL_TEXTURE_2D, 0, format, lw, lh, 0, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    else if (!refused)
      glTexImage2D(GL_TEXTURE_2D, 0, format, lw, lh, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    if (refused || glGetError() != GL_NO_ERROR) {
      if (!pictureFailed)
        std::fprintf(stderr, "GL display: no %dx%d texture for text; its lines are drawn one by one\n", lw, lh);
      pictureFailed = true;
      Release(layer);
      layer = TGlSurface();
      picture.format = 0;
      return false;
    }
    layer.w = lw;
    layer.h = lh;
    picture.format = format;
  }
  // Rows with lines in them, gathered into bands (a gap of a few empty rows
  // taken in). Each band is cleared, sent and drawn only across the columns
  // its lines reach, and split where a wide stretch of columns has no ink.
  // Every quad costs the display a set-up worth a few hundred pixels of
  // fill, so quads are few and large rather than tight.
  layerRows.assign((size_t)h, 0);
  for (const TSpan& sp : spans) layerRows[(size_t)(sp.y - top)] = 1;
  layerBands.assign((size_t)h, -1);
  std::vector<TRows>& bands = layerBandRows;
  bands.clear();
  const int kGap = 3;
  for (int y0 = 0; y0 < h;) {
    if (!layerRows[(size_t)y0]) {
      ++y0;
      continue;
    }
    int y1 = y0 + 1, empty = 0;
    for (; y1 < h && empty <= kGap; ++y1) empty = layerRows[(size_t)y1] ? 0 : empty + 1;
    y1 -= empty;
    for (int y = y0; y < y1; ++y) layerBands[(size_t)y] = (int)bands.size();
    bands.push_back({y0, y1, w, 0});
    y0 = y1;
  }
  // Per band, how many lines cover each column (as differences).
  const size_t stride = (size_t)w + 1;
  bandColumns.assign(bands.size() * stride, 0);
  for (const TSpan& sp : spans) {
    int* d = bandColumns.data() + (size_t)layerBands[(size_t)(sp.y - top)] * stride;
    ++d[sp.x1 - left];
    --d[sp.x2 - left];
  }
  picture.quads.clear();
  for (size_t b = 0; b < bands.size(); ++b) {
    TRows& band = bands[b];
    const int* d = bandColumns.data() + b * stride;
    // Empty columns worth about a thousand pixels of fill split the band.
    const int split = std::max(8, 1024 / (band.y1 - band.y0));
    int run = 0, x0 = -1, lastInk = -1;
    for (int x = 0; x < w; ++x) {
      run += d[x];
      if (run <= 0) continue;
      if (x0 < 0) {
        x0 = band.left = x;
      } else if (x - lastInk - 1 > split) {
        picture.quads.push_back(RECT{x0, band.y0, lastInk + 1, band.y1});
        x0 = x;
      }
      lastInk = x;
    }
    // Every band has ink: its rows were found from the lines.
    picture.quads.push_back(RECT{x0, band.y0, lastInk + 1, band.y1});
    band.right = lastInk + 1;
  }
  glBindTexture(GL_TEXTURE_2D, layer.texture);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
  if (picture.alphaOnly) {
    layerAlpha.resize((size_t)w * h);
    for (const TRows& band : bands)
      for (int y = band.y0; y < band.y1; ++y)
        std::memset(layerAlpha.data() + (size_t)y * w + band.left, 0, (size_t)(band.right - band.left));
    // Each line's alpha laid over those before it.
    for (const TSpan& sp : spans) {
      uint32_t a = sp.alpha, keep = 255 - a;
      uint8_t* row = layerAlpha.data() + (size_t)(sp.y - top) * w - left;
      for (int x = sp.x1; x < sp.x2; ++x) row[x] = row[x] ? (uint8_t)Div255(a * 255 + row[x] * keep) : (uint8_t)a;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const TRows& band : bands)
      glTexSubImage2D(GL_TEXTURE_2D, 0, band.left, band.y0, band.right - band.left, band.y1 - band.y0, GL_ALPHA,
                      GL_UNSIGNED_BYTE, layerAlpha.data() + (size_t)band.y0 * w + band.left);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
  }
  layerPixels.resize((size_t)w * h);
  for (const TRows& band : bands)
    for (int y = band.y0; y < band.y1; ++y)
      std::memset(layerPixels.data() + (size_t)y * w + band.left, 0, (size_t)(band.right - band.left) * 4);
  // Premultiplied colours, each line laid over those before it.
  for (const TSpan& sp : spans) {
    const uint32_t a = sp.alpha, keep = 255 - a, colour = spans.colours[sp.colour];
    uint32_t r = ((colour >> 16) & 0xff) * a, g = ((colour >> 8) & 0xff) * a, bl = (colour & 0xff) * a;
    uint32_t* row = layerPixels.data() + (size_t)(sp.y - top) * w - left;
    const uint32_t alone = a << 24 | Div255(r) << 16 | Div255(g) << 8 | Div255(bl);
    for (int x = sp.x1; x < sp.x2; ++x) {
      uint32_t d = row[x];
      if (d == 0) {
        row[x] = alone;
        continue;
      }
      auto mix = [keep](uint32_t src, uint32_t dst) { return Div255(src + dst * keep); };
      row[x] = mix(a * 255, d >> 24) << 24 | mix(r, (d >> 16) & 0xff) << 16 | mix(g, (d >> 8) & 0xff) << 8 |
               mix(bl, d & 0xff);
    }
  }
  // Each band sent across its columns with ink.
  for (const TRows& band : bands)
    glTexSubImage2D(GL_TEXTURE_2D, 0, band.left, band.y0, band.right - band.left, band.y1 - band.y0, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, layerPixels.data() + (size_t)band.y0 * w + band.left);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return true;
}

void TGlBackend::TImpl::DrawPicture(TTextPicture& picture, TGlSurface& target) {
  quadTargets.resize(picture.quads.size());
  for (size_t i = 0; i < picture.quads.size(); ++i) {
    const RECT& r = picture.quads[i];
    quadTargets[i] = RECT{r.left + picture.left, r.top + picture.top, r.right + picture.left, r.bottom + picture.top};
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, target.onWindow ? 0 : target.framebuffer);
  DrawQuads(picture.layer, picture.quads.data(), quadTargets.data(), picture.quads.size(), target.w, target.h,
            target.onWindow, false, false, true, picture.alphaOnly ? &picture.colour : nullptr);
}

void TGlBackend::TImpl::DrawSpansUntextured(const TSpanList& spans, TGlSurface& target) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, target.onWindow ? 0 : target.framebuffer);
  glViewport(0, 0, target.w, target.h);
  glDisable(GL_SCISSOR_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (target.onWindow)
    glOrtho(0, target.w, target.h, 0, -1, 1);
  else
    glOrtho(0, target.w, 0, target.h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_COLOR_SUM);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_QUADS);
  for (const TSpan& sp : spans) {
    uint32_t c = spans.colours[sp.colour];
    glColor4ub((GLubyte)(c >> 16), (GLubyte)(c >> 8), (GLubyte)c, sp.alpha);
    glVertex2f((float)sp.x1, (float)sp.y);
    glVertex2f((float)sp.x2, (float)sp.y);
    glVertex2f((float)sp.x2, (float)(sp.y + 1));
    glVertex2f((float)sp.x1, (float)(sp.y + 1));
  }
  glEnd();
  ++drawCalls;
}

}  // namespace host::dx
