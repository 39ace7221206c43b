// Draws: sprites and lines gathered into batches of one draw call each,
// particle quads sorted out before the device sees them, and every other
// draw sent as it comes.
#include <algorithm>
#include <climits>
#include <cstring>

#include "host/dx/drawrecord.h"
#include "impl.h"

namespace host::dx {
namespace {

GLenum Primitive(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// The alpha test's verdict on an alpha, compared in the device's own units
// (its compare functions numbered as D3DCMP_ numbers them).
bool AlphaPasses(DWORD func, uint32_t a, uint32_t ref) {
  switch (func) {
    case 1: return false;
    case 2: return a < ref;
    case 3: return a == ref;
    case 4: return a <= ref;
    case 5: return a > ref;
    case 6: return a != ref;
    case 7: return a >= ref;
    default: return true;
  }
}

}  // namespace

void TGlBackend::TImpl::Pointers(DWORD fvf, const uint8_t* base, TArrays arrays) {
  int stride = 0;
  int pos = 0, posSize = (fvf & D3DFVF_XYZRHW) ? 16 : 12;
  stride += posSize;
  if (fvf & D3DFVF_RESERVED1) stride += 4;
  int normal = -1, diffuse = -1, specular = -1, tex = -1;
  if (fvf & D3DFVF_NORMAL) {
    normal = stride;
    stride += 12;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    diffuse = stride;
    stride += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    specular = stride;
    stride += 4;
  }
  if (fvf & D3DFVF_TEX1) {
    tex = stride;
    stride += 8;
  }
  stride = 32;  // every vertex kind of the engine is 32 bytes
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, base + pos);
  if (normal >= 0) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base + normal);
  } else {
    glDisableClientState(GL_NORMAL_ARRAY);
  }
  if (!arrays.colour) diffuse = -1;
  if (!arrays.specular) specular = -1;
  if (!arrays.texture) tex = -1;
  if (diffuse >= 0) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + diffuse);
  } else {
    glDisableClientState(GL_COLOR_ARRAY);
    uint32_t c = arrays.colourValue;
    glColor4ub((GLubyte)(c >> 16), (GLubyte)(c >> 8), (GLubyte)c, (GLubyte)(c >> 24));
  }
  if (specular >= 0) {
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    gl.SecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + specular);
  } else {
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
  }
  if (tex >= 0) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, base + tex);
  } else {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

void TGlBackend::TImpl::Flush() {
  if (batchSpans) {
    batchSpans = false;
    TGlSurface* target = Find(batchTarget);
    if (target && EnsureFramebuffer(batchTarget, *target)) {
      DrawSpans(*target);
      Drawn(*target);
    }
    lineSpans.Clear();
    lineColour = ~0u;
    batchTarget = nullptr;
    batchVersion = ~0ull;
    return;
  }
  if (batch.empty()) return;
  TGlSurface* target = Find(batchTarget);
  if (target && EnsureFramebuffer(batchTarget, *target)) {
    TArrays arrays = ApplyState(batchState, batchFvf, batchTarget, batchTexture, batchTraits);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)batch.size(), batch.data(), GL_STREAM_DRAW);
    Pointers(batchFvf, nullptr, arrays);
    glDrawArrays(batchLines ? GL_LINES : GL_TRIANGLES, 0, (GLsizei)(batch.size() / 32));
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    ++drawCalls;
    Drawn(*target);
  }
  batch.clear();
  batchTarget = nullptr;
  batchVersion = ~0ull;
}

void TGlBackend::TImpl::DrawNow(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count,
                                const WORD* indices, DWORD indexCount, const TDxDrawState& state) {
  TGlSurface* target = Find(state.target);
  if (!target || !EnsureFramebuffer(state.target, *target)) return;
  const uint8_t* v = static_cast<const uint8_t*>(vertices);
  TVertexTraits traits;
  traits.exact = false;
  traits.flat = false;
  ScanColours(fvf, v, count, traits);
  TArrays arrays = ApplyState(state, fvf, state.target, state.texture, traits);
  Pointers(fvf, v, arrays);
  if (indices)
    glDrawElements(Primitive(type), (GLsizei)indexCount, GL_UNSIGNED_SHORT, indices);
  else
    glDrawArrays(Primitive(type), 0, (GLsizei)count);
  ++drawCalls;
  Drawn(*target);
}

// Each quad (corners 0, 1, 2, 3 as indices 4i, 4i + 1, 4i + 2, 4i + 1,
// 4i + 3, 4i + 2 give them) is one colour, so flat shading draws the same
// pixels as smooth, with nothing to interpolate for every pixel. Where the
// alpha test sees only that colour's alpha, it is decided for each quad
// here: the quads that fail it are left out, and the device runs no test
// for every pixel. Quads wholly outside the viewport, which the device
// would clip away, are left out too.
bool TGlBackend::TImpl::DrawQuadList(DWORD fvf, const uint8_t* v, DWORD count, const WORD* indices,
                                     DWORD indexCount, const TDxDrawState& state) {
  const auto& rs = state.renderStates;
  if (!(fvf & D3DFVF_XYZRHW) || DiffuseOffset(fvf) != 16 || indexCount == 0 || indexCount % 6 != 0) return false;
  if (StateOr(rs, D3DRENDERSTATE_SPECULARENABLE, FALSE) && (fvf & D3DFVF_SPECULAR)) return false;
  const DWORD quads = indexCount / 6;
  if (count < quads * 4) return false;
  for (DWORD q = 0; q < quads; ++q) {
    const WORD* i = indices + (size_t)q * 6;
    const WORD b = (WORD)(q * 4);
    if (i[0] != b || i[1] != b + 1 || i[2] != b + 2 || i[3] != b + 1 || i[4] != b + 3 || i[5] != b + 2) return false;
    const uint8_t* c = v + (size_t)b * 32 + 16;
    if (std::memcmp(c, c + 32, 4) != 0 || std::memcmp(c, c + 64, 4) != 0 || std::memcmp(c, c + 96, 4) != 0)
      return false;
  }
  TGlSurface* target = Find(state.target);
  if (!target || !EnsureFramebuffer(state.target, *target)) return true;
  TVertexTraits traits;
  traits.exact = false;
  ScanColours(fvf, v, quads * 4, traits);
  TArrays arrays = ApplyState(state, fvf, state.target, state.texture, traits);
  // Untextured, the alpha reaching the test is the quad's own.
  const bool alphaDecided = arrays.alphaTest && !arrays.texture;
  const DWORD func = StateOr(rs, D3DRENDERSTATE_ALPHAFUNC, 8);
  const uint32_t ref = StateOr(rs, D3DRENDERSTATE_ALPHAREF, 0) & 0xff;
  // Textured and modulated, a quad of alpha 0 gives alpha 0 at every pixel.
  DWORD alphaOp = StateOr(state.stageStates, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  DWORD alphaArg2 = StateOr(state.stageStates, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  const bool zeroStaysZero = arrays.alphaTest && arrays.texture && alphaOp == D3DTOP_MODULATE &&
                             (alphaArg2 == D3DTA_DIFFUSE || alphaArg2 == D3DTA_CURRENT) &&
                             !AlphaPasses(func, 0, ref);
  bool testStillNeeded = false;
  const D3DVIEWPORT7& vp = state.viewport;
  const float left = (float)vp.dwX - 1, top = (float)vp.dwY - 1;
  const float right = (float)(vp.dwX + vp.dwWidth) + 1, bottom = (float)(vp.dwY + vp.dwHeight) + 1;
  // The quads kept, moved up over those left out (none moved while none is).
  DWORD kept = 0;
  for (DWORD q = 0; q < quads; ++q) {
    const uint8_t* c = v + (size_t)q * 128;
    const uint32_t a = c[16 + 3];
    if (alphaDecided) {
      if (!AlphaPasses(func, a, ref)) continue;
      // At the reference itself the device's rounding has the last word.
      if (a == ref) testStillNeeded = true;
    } else if (zeroStaysZero && a == 0) {
      continue;
    }
    float x[4], y[4];
    for (int k = 0; k < 4; ++k) {
      std::memcpy(&x[k], c + k * 32, 4);
      std::memcpy(&y[k], c + k * 32 + 4, 4);
    }
    if (std::max({x[0], x[1], x[2], x[3]}) < left || std::min({x[0], x[1], x[2], x[3]}) > right ||
        std::max({y[0], y[1], y[2], y[3]}) < top || std::min({y[0], y[1], y[2], y[3]}) > bottom)
      continue;
    if (kept != q) {
      if (quadVertices.empty()) {
        quadVertices.reserve((size_t)quads * 128);
        quadVertices.assign(v, v + (size_t)kept * 128);
      }
      quadVertices.insert(quadVertices.end(), c, c + 128);
    }
    ++kept;
  }
  const uint8_t* drawn = quadVertices.empty() ? v : quadVertices.data();
  if (kept > 0) {
    if (alphaDecided && !testStillNeeded) glDisable(GL_ALPHA_TEST);
    glShadeModel(GL_FLAT);
    Pointers(fvf, drawn, arrays);
    // The first quads' indices are the same for any number of quads.
    glDrawElements(GL_TRIANGLES, (GLsizei)(kept * 6), GL_UNSIGNED_SHORT, indices);
    ++drawCalls;
    Drawn(*target);
  }
  quadVertices.clear();
  return true;
}

void TGlBackend::OnDraw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
                        DWORD indexCount, const TDxDrawState& state) {
  TImpl& m = *mImpl;
  if (journal) journal->push_back(MakeDrawRecord(type, fvf, vertices, count, indices, indexCount, state));
  if (!m.Ready() || !state.target || count == 0) return;
  // Lists and four-corner fans and strips (the sprites) join the batch.
  bool quad = !indices && count == 4 && (type == D3DPT_TRIANGLEFAN || type == D3DPT_TRIANGLESTRIP);
  bool list = !indices && type == D3DPT_TRIANGLELIST && count % 3 == 0;
  // Line lists (text) join one another.
  bool lines = !indices && type == D3DPT_LINELIST && count % 2 == 0;
  if (!quad && !list && !lines) {
    m.Flush();
    if (indices && type == D3DPT_TRIANGLELIST && m.quadListsAllowed &&
        m.DrawQuadList(fvf, static_cast<const uint8_t*>(vertices), count, indices, indexCount, state))
      return;
    m.DrawNow(type, fvf, vertices, count, indices, indexCount, state);
    return;
  }
  if ((m.batch.empty() && !m.batchSpans) || m.batchTarget != state.target || m.batchTexture != state.texture ||
      m.batchVersion != state.version || m.batchFvf != fvf || m.batchLines != lines) {
    m.Flush();
    m.batchLines = lines;
    m.batchTarget = state.target;
    m.batchTexture = state.texture;
    m.batchVersion = state.version;
    m.batchFvf = fvf;
    // The states (maps of them) are copied only when they changed: a new
    // texture under the same states costs no allocation.
    if (m.batchStateVersion != state.version || !m.batchStateValid) {
      m.batchState = state;
      m.batchStateVersion = state.version;
      m.batchStateValid = true;
    }
    m.batchTraits = TVertexTraits();
    if (lines) {
      TGlSurface* tg = m.Find(state.target);
      // Its framebuffer first: whether it has depth is known from then on.
      // Spans keep 16-bit coordinates. The draw's own states decide: the
      // batch's copy may still hold the texture of an earlier batch.
      m.batchSpans = tg && tg->w <= INT16_MAX && tg->h <= INT16_MAX && m.EnsureFramebuffer(state.target, *tg) &&
                     PlainLineState(state, fvf, state.target, *tg);
      m.lineSpans.Clear();
      m.lineColour = ~0u;
    }
  }
  const uint8_t* v = static_cast<const uint8_t*>(vertices);
  if (m.batchSpans) {
    DWORD taken = m.AddSpans(v, count, state.viewport, *m.Find(state.target));
    if (taken == count) return;
    // The lines after the spans so far go to GL as they are.
    IDirectDrawSurface7* target = m.batchTarget;
    m.Flush();
    m.batchTarget = target;
    m.batchVersion = state.version;
    v += (size_t)taken * 32;
    count -= taken;
  }
  ScanColours(fvf, v, count, m.batchTraits);
  ScanPrimitiveColours(fvf, v, count, quad ? 4 : list ? 3 : 2, m.batchTraits);
  if (list || lines) {
    m.batchTraits.exact = false;
    m.batch.insert(m.batch.end(), v, v + (size_t)count * 32);
    return;
  }
  if (m.batchTraits.exact) {
    TGlSurface* tg = state.texture ? m.Find(state.texture) : nullptr;
    m.batchTraits.exact = tg && TexelExactQuad(fvf, v, tg->w, tg->h);
  }
  static const int kFan[6] = {0, 1, 2, 0, 2, 3};
  static const int kStrip[6] = {0, 1, 2, 2, 1, 3};
  const int* order = type == D3DPT_TRIANGLEFAN ? kFan : kStrip;
  size_t at = m.batch.size();
  m.batch.resize(at + 6 * 32);
  for (int i = 0; i < 6; ++i) std::memcpy(m.batch.data() + at + (size_t)i * 32, v + (size_t)order[i] * 32, 32);
}

void TGlBackend::AllowQuadLists(bool allow) { mImpl->quadListsAllowed = allow; }

}  // namespace host::dx
