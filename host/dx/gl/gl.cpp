#include "host/dx/gl/gl.h"

#include <SDL.h>
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "host/dx/adapter.h"
#include "host/win32/window.h"

namespace host::dx {
namespace {

// The GL entry points past 1.1, looked up once the context exists.
struct TGlEntry {
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer;
  PFNGLGENBUFFERSPROC GenBuffers;
  PFNGLDELETEBUFFERSPROC DeleteBuffers;
  PFNGLBINDBUFFERPROC BindBuffer;
  PFNGLBUFFERDATAPROC BufferData;
  PFNGLSECONDARYCOLORPOINTERPROC SecondaryColorPointer;
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;  // optional: a quad does without
};

template <class F>
bool Load(F& f, const char* name) {
  f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return f != nullptr;
}

// A channel of a pixel format: where it sits and how many bits it has.
struct TChannel {
  int shift = 0, bits = 0;
  explicit TChannel(DWORD mask) {
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    while (bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
  }
  uint32_t To8(DWORD v) const {
    if (!bits) return 0;
    uint32_t c = (v >> shift) & ((1u << bits) - 1);
    if (bits >= 8) return c >> (bits - 8);
    return (c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
  }
  DWORD From8(uint32_t c) const {
    if (!bits) return 0;
    uint32_t v = bits >= 8 ? c << (bits - 8) : (c * ((1u << bits) - 1) + 127) / 255;
    return (DWORD)v << shift;
  }
};

struct TFormat {
  TChannel r, g, b, a;
  int bpp;
  explicit TFormat(const DDPIXELFORMAT& pf)
      : r(pf.dwRBitMask), g(pf.dwGBitMask), b(pf.dwBBitMask),
        a((pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0), bpp((int)pf.dwRGBBitCount) {}
};

bool IsArgb8888(const DDPIXELFORMAT& pf) {
  return pf.dwRGBBitCount == 32 && pf.dwRBitMask == 0xff0000 && pf.dwGBitMask == 0xff00 && pf.dwBBitMask == 0xff;
}

// The window itself (a windowed primary surface): it has no texture.
bool IsWindowSurface(const IDirectDrawSurface7* s) {
  DWORD caps = s->mDesc.ddsCaps.dwCaps;
  return (caps & DDSCAPS_PRIMARYSURFACE) && !(caps & DDSCAPS_FLIP);
}

bool IsDepthSurface(const IDirectDrawSurface7* s) { return s->mDesc.ddsCaps.dwCaps & DDSCAPS_ZBUFFER; }

DWORD StateOr(const std::map<int, DWORD>& m, int key, DWORD fallback) {
  auto it = m.find(key);
  return it == m.end() ? fallback : it->second;
}

// Row-vector matrices as the device takes them.
D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// From the device's clip space to GL's, for a viewport of w x h pixels:
// depth goes from 0..1 to -1..1, and everything moves half a pixel right
// and down, since the device puts pixel centres on whole coordinates and GL
// on halves. A texture keeps rows top first, which turns y over; the
// window keeps them bottom first, as the device's clip space does.
D3DMATRIX DeviceToGl(float w, float h, bool topFirst) {
  D3DMATRIX c = {};
  c.m[0][0] = 1.0f;
  c.m[3][0] = 1.0f / w;
  c.m[1][1] = topFirst ? -1.0f : 1.0f;
  c.m[3][1] = topFirst ? 1.0f / h : -1.0f / h;
  c.m[2][2] = 2.0f;
  c.m[3][2] = -1.0f;
  c.m[3][3] = 1.0f;
  return c;
}

GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    default: return GL_ONE;
  }
}

GLenum CompareFunc(DWORD f) {
  static const GLenum kFuncs[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f < 9 ? kFuncs[f] : GL_ALWAYS;
}

GLenum Source(DWORD arg) {
  switch (arg & 0xf) {
    case D3DTA_TEXTURE: return GL_TEXTURE;
    case D3DTA_TFACTOR: return GL_CONSTANT;
    default: return GL_PRIMARY_COLOR;  // the diffuse colour (current, at stage 0)
  }
}

bool OnMainThread(std::thread::id main) { return std::this_thread::get_id() == main; }

}  // namespace

// The vertex arrays a draw reads; the others are left off, which spares a
// software renderer interpolating them for every pixel.
struct TArrays {
  bool colour = true, specular = true, texture = true;
  uint32_t colourValue = 0xffffffffu;  // A8R8G8B8, taken by every vertex when there is no colour array
  bool alphaTest = false;  // the alpha test is on
};

// The device copy of one surface.
struct TGlSurface {
  GLuint texture = 0, framebuffer = 0, depth = 0;
  int w = 0, h = 0;
  bool deviceValid = false;  // the texture holds the surface's pixels
  bool memoryValid = true;   // the memory pixels are up to date
  bool opaqueTexels = false;  // every texel uploaded has alpha 255 (nothing drawn into it since)
  bool depthDirty = true;     // the depth buffer may differ from its last clear
  float depthCleared = 0;
  // The pixels live in the window's own back buffer (which the driver keeps
  // between frames) instead of the texture: drawn there, the frame is
  // presented by the swap alone, with no copy.
  bool onWindow = false;
  bool windowDepth = false;  // ... which then has the depth buffer
  bool HasDepth() const { return onWindow ? windowDepth : depth != 0; }
  // The GL row of the lowest of `height` rows from `top` (GL counts rows
  // from the bottom of the window, and from the first stored row of a texture).
  int GlRow(int top, int height) const { return onWindow ? h - top - height : top; }
};

// What the vertices of a draw have in common, found as they arrive.
struct TVertexTraits {
  bool opaque = true;   // every diffuse alpha is 255
  bool white = true;    // every diffuse colour is opaque white
  bool uniform = true;  // every diffuse colour is `colour`
  bool exact = true;    // quads that copy texels one to one onto pixel centres
  bool any = false;     // a colour has been seen
  bool flat = true;     // the corners of each primitive share one colour
  uint32_t colour = 0xffffffffu;
};

// The diffuse colour's offset in a 32-byte vertex, or -1.
int DiffuseOffset(DWORD fvf) {
  if (!(fvf & D3DFVF_DIFFUSE)) return -1;
  return (fvf & D3DFVF_NORMAL) ? 24 : 16;
}

void ScanColours(DWORD fvf, const uint8_t* v, DWORD count, TVertexTraits& t) {
  int at = DiffuseOffset(fvf);
  if (at < 0) return;  // no colour: the device takes opaque white
  for (DWORD i = 0; i < count && (t.opaque || t.white || t.uniform); ++i) {
    uint32_t c;
    std::memcpy(&c, v + (size_t)i * 32 + at, 4);
    if (!t.any) {
      t.any = true;
      t.colour = c;
    }
    t.opaque = t.opaque && (c >> 24) == 0xff;
    t.white = t.white && c == 0xffffffffu;
    t.uniform = t.uniform && c == t.colour;
  }
}

// Whether each run of `corners` vertices (a primitive) has one colour.
void ScanPrimitiveColours(DWORD fvf, const uint8_t* v, DWORD count, DWORD corners, TVertexTraits& t) {
  int at = DiffuseOffset(fvf);
  if (at < 0 || !t.flat) return;
  if (corners == 0 || count % corners) {
    t.flat = false;
    return;
  }
  for (DWORD first = 0; first < count && t.flat; first += corners) {
    uint32_t c0;
    std::memcpy(&c0, v + (size_t)first * 32 + at, 4);
    for (DWORD i = 1; i < corners && t.flat; ++i) {
      uint32_t c;
      std::memcpy(&c, v + (size_t)(first + i) * 32 + at, 4);
      t.flat = c == c0;
    }
  }
}

// Whether a pre-transformed quad shows its texture unscaled, unturned and
// unmirrored with texel centres on pixel centres: linear filtering then
// reads exactly the texel nearest filtering does.
bool TexelExactQuad(DWORD fvf, const uint8_t* v, int texW, int texH) {
  if (!(fvf & D3DFVF_XYZRHW) || !(fvf & D3DFVF_TEX1) || texW <= 0 || texH <= 0) return false;
  const int tex = 16 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + ((fvf & D3DFVF_SPECULAR) ? 4 : 0);
  float ox = 0, oy = 0;
  for (int i = 0; i < 4; ++i) {
    float xy[2], uv[2];
    std::memcpy(xy, v + (size_t)i * 32, 8);
    std::memcpy(uv, v + (size_t)i * 32 + tex, 8);
    float dx = xy[0] - uv[0] * (float)texW, dy = xy[1] - uv[1] * (float)texH;
    if (i == 0) {
      // Device pixel centres sit on whole coordinates, texel centres on halves.
      ox = dx;
      oy = dy;
      if (std::fabs(dx + 0.5f - std::round(dx + 0.5f)) > 1e-3f || std::fabs(dy + 0.5f - std::round(dy + 0.5f)) > 1e-3f)
        return false;
    } else if (std::fabs(dx - ox) > 1e-3f || std::fabs(dy - oy) > 1e-3f) {
      return false;
    }
  }
  return true;
}

// One line of a composed picture: pixels x1 up to x2 of row y, its alpha
// and the index of its colour in its list's colours.
struct TSpan {
  int16_t x1, x2, y;
  uint8_t alpha, colour;
};

// Spans in a buffer that grows without clearing what it adds, and the
// colours (without alpha) they name.
struct TSpanList {
  std::unique_ptr<TSpan[]> spans;
  size_t size = 0, capacity = 0;
  std::vector<uint32_t> colours;
  const TSpan* begin() const { return spans.get(); }
  const TSpan* end() const { return spans.get() + size; }
  void Clear() {
    size = 0;
    colours.clear();
  }
  // Room for n more after the ones kept.
  TSpan* Room(size_t n) {
    if (size + n > capacity) {
      size_t c = std::max(size + n, capacity * 2);
      std::unique_ptr<TSpan[]> bigger(new TSpan[c]);
      if (size) std::memcpy(bigger.get(), spans.get(), size * sizeof(TSpan));
      spans = std::move(bigger);
      capacity = c;
    }
    return spans.get();
  }
  bool operator==(const TSpanList& o) const {
    return size == o.size && colours == o.colours &&
           (size == 0 || std::memcmp(spans.get(), o.spans.get(), size * sizeof(TSpan)) == 0);
  }
};

// A composed picture kept as a texture: drawn again as it is while a batch
// brings exactly its spans (the same text at the same place, frame after
// frame), composed and uploaded again only when they change.
struct TTextPicture {
  TGlSurface layer;  // the texture, at least w x h
  TSpanList spans;
  int left = 0, top = 0, w = 0, h = 0;
  // Lines all of one colour keep only their alpha, drawn in that colour:
  // a quarter of the bytes to send and for the display to read.
  bool alphaOnly = false;
  uint32_t colour = 0;
  GLint format = 0;         // of the texture
  std::vector<RECT> quads;  // the parts with ink, in picture pixels
  uint64_t used = 0;        // when it was last drawn (0: holds nothing)
};

struct TGlBackend::TImpl {
  TAdapterInfo adapter;
  bool adapterRead = false;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::thread::id main;
  TGlEntry gl = {};
  GLuint white = 0, vertexBuffer = 0;
  GLint textureFormat = GL_RGBA8;  // the internal format of every texture
  std::unordered_map<IDirectDrawSurface7*, TGlSurface> surfaces;
  std::vector<uint32_t> scratch;
  bool fail[3] = {};
  bool windowDrawn = false;
  int presentedW = 0, presentedH = 0;
  // Whether the window's back buffer keeps its pixels over a swap (probed
  // when the context is made), and the surface living in it, if any.
  bool windowKeepsBack = false;
  bool windowAllowed = true;
  int windowDepthBits = 0;
  int drawableW = 0, drawableH = 0;  // the window's size at the last present
  IDirectDrawSurface7* windowSurface = nullptr;
  HWND hwnd = nullptr;
  long long drawCalls = 0;

  // The batch: triangles (or lines) waiting for one draw call.
  std::vector<uint8_t> batch;
  bool batchLines = false;
  DWORD batchFvf = 0;
  IDirectDrawSurface7* batchTarget = nullptr;
  IDirectDrawSurface7* batchTexture = nullptr;
  uint64_t batchVersion = ~0ull;
  TDxDrawState batchState;  // texture and target are the batch's own fields
  uint64_t batchStateVersion = 0;
  bool batchStateValid = false;
  TVertexTraits batchTraits;

  bool Ready() const { return context && OnMainThread(main); }
  bool TakeFault(TGlFault f) {
    bool& b = fail[(int)f];
    bool was = b;
    b = false;
    return was;
  }

  HRESULT MakeContext(HWND gameWindow);
  TGlSurface* Find(IDirectDrawSurface7* s) {
    auto it = surfaces.find(s);
    return it == surfaces.end() ? nullptr : &it->second;
  }
  HRESULT Allocate(IDirectDrawSurface7* s, TGlSurface& g);
  void Release(TGlSurface& g);
  bool EnsureDevice(IDirectDrawSurface7* s, TGlSurface& g);
  bool EnsureFramebuffer(IDirectDrawSurface7* s, TGlSurface& g);
  void Upload(IDirectDrawSurface7* s, TGlSurface& g);
  void ReadBack(IDirectDrawSurface7* s, TGlSurface& g);
  // `over`: the source holds premultiplied colours laid over the target.
  void DrawQuad(TGlSurface& src, const RECT& sr, const RECT& dr, int destW, int destH, bool toWindow, bool keyed,
                bool linear, bool over = false) {
    DrawQuads(src, &sr, &dr, 1, destW, destH, toWindow, keyed, linear, over);
  }
  // Rectangles of one source, each onto its own destination, in one draw.
  // With a tint, the source's alpha is laid over in that colour.
  void DrawQuads(TGlSurface& src, const RECT* sr, const RECT* dr, size_t n, int destW, int destH, bool toWindow,
                 bool keyed, bool linear, bool over, const uint32_t* tint = nullptr);
  std::vector<RECT> quadTargets;
  void PresentToWindow(IDirectDrawSurface7* s);
  bool ProbeKeptBackBuffer();
  // Moves the surface living in the window back into its texture.
  void LeaveWindow();
  // Copies a surface's texture into the window (rows turned over).
  void TextureToWindow(TGlSurface& g);
  void Flush();
  // Horizontal lines under the plain 2-D state (text) are laid into one
  // picture on the CPU as they arrive and drawn as the quads of it that
  // hold ink. The spans of the lines taken so far: the vertices before the
  // count returned (a line that is not a plain span ends the run).
  DWORD AddSpans(const uint8_t* v, DWORD count, const D3DVIEWPORT7& vp, const TGlSurface& target);
  void DrawSpans(TGlSurface& target);
  bool ComposePicture(TTextPicture& picture);
  void DrawPicture(TTextPicture& picture, TGlSurface& target);
  // Each span as a quad of its colour, when no picture can be made.
  void DrawSpansUntextured(const TSpanList& spans, TGlSurface& target);
  bool batchSpans = false;  // the batch is lines kept as lineSpans
  TSpanList lineSpans;
  uint32_t lineColour = ~0u;  // the colour of the last span, at lineColourIndex
  uint8_t lineColourIndex = 0;
  std::vector<TTextPicture> pictures;
  uint64_t pictureClock = 0;
  std::vector<uint32_t> layerPixels;
  std::vector<uint8_t> layerAlpha;
  std::vector<uint8_t> layerRows;
  std::vector<int> layerBands, bandColumns;
  // Rows y0 up to y1 of a picture, with ink from column left up to right.
  struct TRows {
    int y0, y1, left, right;
  };
  std::vector<TRows> layerBandRows;
  bool pictureFailed = false;  // said once
  // The device drew into g: its memory copy is stale and its texels unknown.
  static void Drawn(TGlSurface& g) {
    g.memoryValid = false;
    g.opaqueTexels = false;
  }
  // Sets the device up for a draw; answers which vertex arrays it reads.
  TArrays ApplyState(const TDxDrawState& st, DWORD fvf, IDirectDrawSurface7* target, IDirectDrawSurface7* texture,
                     const TVertexTraits& traits);
  void Pointers(DWORD fvf, const uint8_t* base, TArrays arrays);
  void DrawNow(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
               DWORD indexCount, const TDxDrawState& state);
  // Indexed lists of one-coloured quads (particles): false when the draw is
  // not one, and nothing was drawn.
  bool DrawQuadList(DWORD fvf, const uint8_t* v, DWORD count, const WORD* indices, DWORD indexCount,
                    const TDxDrawState& state);
  bool quadListsAllowed = true;
  std::vector<uint8_t> quadVertices;
};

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

// Whether blending by source alpha changes nothing: an opaque texture under
// opaque vertex colours. Full-screen backdrops then skip reading the target.
bool OpaqueSource(const TDxDrawState& st, IDirectDrawSurface7* texture, const TGlSurface* texels,
                  bool opaqueVertices) {
  const auto& ts = st.stageStates;
  if (!opaqueVertices || !texture || texture->mHasSrcKey) return false;
  // An alpha format counts when every texel came up opaque.
  bool alphaFormat = texture->mDesc.ddpfPixelFormat.dwFlags & DDPF_ALPHAPIXELS;
  if (alphaFormat && !(texels && texels->deviceValid && texels->opaqueTexels)) return false;
  DWORD op = StateOr(ts, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  DWORD a1 = StateOr(ts, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), a2 = StateOr(ts, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  bool fromTexOrDiffuse = [](DWORD a) { return a == D3DTA_TEXTURE || a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; }(a1);
  if (op == D3DTOP_MODULATE) return fromTexOrDiffuse && (a2 == D3DTA_TEXTURE || a2 == D3DTA_DIFFUSE || a2 == D3DTA_CURRENT);
  if (op == D3DTOP_SELECTARG1) return fromTexOrDiffuse;
  return false;
}

TArrays TGlBackend::TImpl::ApplyState(const TDxDrawState& st, DWORD fvf, IDirectDrawSurface7* target,
                                      IDirectDrawSurface7* texture, const TVertexTraits& traits) {
  TArrays arrays;
  const auto& rs = st.renderStates;
  const auto& ts = st.stageStates;
  const D3DVIEWPORT7& vp = st.viewport;
  float vw = (float)std::max<DWORD>(vp.dwWidth, 1), vh = (float)std::max<DWORD>(vp.dwHeight, 1);
  TGlSurface* targetGl = target ? Find(target) : nullptr;
  bool topFirst = !(targetGl && targetGl->onWindow);
  GLint vy = targetGl ? targetGl->GlRow((int)vp.dwY, (int)vp.dwHeight) : (GLint)vp.dwY;
  glViewport((GLint)vp.dwX, vy, (GLsizei)vp.dwWidth, (GLsizei)vp.dwHeight);
  glScissor((GLint)vp.dwX, vy, (GLsizei)vp.dwWidth, (GLsizei)vp.dwHeight);
  glEnable(GL_SCISSOR_TEST);
  glDepthRange(vp.dvMinZ, vp.dvMaxZ);

  bool transformed = !(fvf & D3DFVF_XYZRHW);
  D3DMATRIX projection;
  if (transformed) {
    projection = Mul(st.projection, DeviceToGl(vw, vh, topFirst));
  } else {
    // Screen coordinates of the target, seen through the viewport.
    D3DMATRIX p = {};
    p.m[0][0] = 2.0f / vw;
    p.m[3][0] = -2.0f * (float)vp.dwX / vw - 1.0f;
    p.m[1][1] = -2.0f / vh;
    p.m[3][1] = 2.0f * (float)vp.dwY / vh + 1.0f;
    p.m[2][2] = 1.0f;
    p.m[3][3] = 1.0f;
    projection = Mul(p, DeviceToGl(vw, vh, topFirst));
  }
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&projection.m[0][0]);
  glMatrixMode(GL_MODELVIEW);

  bool lit = transformed && (fvf & D3DFVF_NORMAL) && StateOr(rs, D3DRENDERSTATE_LIGHTING, TRUE);
  bool specularOn = StateOr(rs, D3DRENDERSTATE_SPECULARENABLE, FALSE) != 0;
  if (lit) {
    // Lights are placed in eye space through the view alone.
    glLoadMatrixf(&st.view.m[0][0]);
    glEnable(GL_LIGHTING);
    for (int i = 0; i < 8; ++i) {
      GLenum light = GL_LIGHT0 + i;
      auto on = st.lightOn.find((DWORD)i);
      auto it = st.lights.find((DWORD)i);
      if (on == st.lightOn.end() || !on->second || it == st.lights.end()) {
        glDisable(light);
        continue;
      }
      const D3DLIGHT7& l = it->second;
      glEnable(light);
      glLightfv(light, GL_DIFFUSE, &l.diffuse.r);
      GLfloat black[4] = {0, 0, 0, 1};
      glLightfv(light, GL_SPECULAR, specularOn ? &l.specular.r : black);
      glLightfv(light, GL_AMBIENT, &l.ambient.r);
      if (l.type == D3DLIGHT_DIRECTIONAL) {
        // The device gives the direction the light travels; GL the way to it.
        GLfloat to[4] = {-l.direction.x, -l.direction.y, -l.direction.z, 0};
        glLightfv(light, GL_POSITION, to);
        glLightf(light, GL_SPOT_CUTOFF, 180.0f);
        glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(light, GL_LINEAR_ATTENUATION, 0.0f);
        glLightf(light, GL_QUADRATIC_ATTENUATION, 0.0f);
      } else {
        GLfloat at[4] = {l.position.x, l.position.y, l.position.z, 1};
        glLightfv(light, GL_POSITION, at);
        glLightf(light, GL_CONSTANT_ATTENUATION, l.attenuation0);
        glLightf(light, GL_LINEAR_ATTENUATION, l.attenuation1);
        glLightf(light, GL_QUADRATIC_ATTENUATION, l.attenuation2);
        if (l.type == D3DLIGHT_SPOT) {
          GLfloat dir[3] = {l.direction.x, l.direction.y, l.direction.z};
          glLightfv(light, GL_SPOT_DIRECTION, dir);
          glLightf(light, GL_SPOT_CUTOFF, std::min(90.0f, l.phi * 0.5f * 57.29578f));
          glLightf(light, GL_SPOT_EXPONENT, 1.0f);
        } else {
          glLightf(light, GL_SPOT_CUTOFF, 180.0f);
        }
      }
    }
    DWORD amb = StateOr(rs, D3DRENDERSTATE_AMBIENT, 0);
    GLfloat ambient[4] = {((amb >> 16) & 0xff) / 255.0f, ((amb >> 8) & 0xff) / 255.0f, (amb & 0xff) / 255.0f,
                          (amb >> 24) / 255.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    const D3DMATERIAL7& m = st.material;
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.ambient.r);
    GLfloat none[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specularOn ? &m.specular.r : none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.emissive.r);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
    if (StateOr(rs, D3DRENDERSTATE_NORMALIZENORMALS, FALSE))
      glEnable(GL_NORMALIZE);
    else
      glDisable(GL_NORMALIZE);
  } else {
    glDisable(GL_LIGHTING);
  }
  if (transformed) {
    D3DMATRIX wv = Mul(st.world, st.view);
    glLoadMatrixf(&wv.m[0][0]);
  } else {
    glLoadIdentity();
  }
  // Vertex specular colour is added when specular is on and nothing is lit.
  if (!lit && specularOn && (fvf & D3DFVF_SPECULAR)) {
    glEnable(GL_COLOR_SUM);
  } else {
    glDisable(GL_COLOR_SUM);
    arrays.specular = false;
  }
  // Lighting makes its own colours. Primitives of one colour each are shaded
  // flat from the colour array: a software renderer then neither
  // interpolates the colour for every pixel nor fetches a constant colour
  // from its constant buffer for every pixel (which costs more than either).
  bool flatColour = !lit && (traits.uniform || traits.flat) && arrays.colour && (fvf & D3DFVF_DIFFUSE) &&
                    !arrays.specular;
  if (lit) arrays.colour = false;
  if (!lit && !flatColour && traits.uniform) {
    arrays.colour = false;
    arrays.colourValue = traits.colour;
  }
  bool flatState = StateOr(rs, D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD) == D3DSHADE_FLAT;
  glShadeModel(flatState || flatColour ? GL_FLAT : GL_SMOOTH);
  // Texture stage 0 reads the texture's device copy, made here when missing.
  TGlSurface* tg = texture ? Find(texture) : nullptr;
  if (tg && !EnsureDevice(texture, *tg)) tg = nullptr;
  bool opaque = !(fvf & D3DFVF_NORMAL) && OpaqueSource(st, texture, tg, traits.opaque);
  DWORD srcBlend = StateOr(rs, D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  DWORD destBlend = StateOr(rs, D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  bool blendIsCopy = opaque && srcBlend == D3DBLEND_SRCALPHA && destBlend == D3DBLEND_INVSRCALPHA;
  bool blending = StateOr(rs, D3DRENDERSTATE_ALPHABLENDENABLE, FALSE) && !blendIsCopy;
  if (blending) {
    glEnable(GL_BLEND);
    glBlendFunc(BlendFactor(srcBlend), BlendFactor(destBlend));
  } else {
    glDisable(GL_BLEND);
  }
  // A fragment the alpha test would drop (alpha below 1/255) weighs less
  // than one step of a channel when blending scales the source by its alpha
  // and keeps the target, and writes no depth when depth is not written:
  // without the test a channel moves by one step at most, and the test
  // costs every pixel.
  DWORD alphaFunc = StateOr(rs, D3DRENDERSTATE_ALPHAFUNC, 8), alphaRef = StateOr(rs, D3DRENDERSTATE_ALPHAREF, 0);
  bool dropsOnlyZero = alphaFunc == D3DCMP_GREATEREQUAL && alphaRef <= 1;
  bool blendKeepsTarget = blending && srcBlend == D3DBLEND_SRCALPHA &&
                          (destBlend == D3DBLEND_INVSRCALPHA || destBlend == D3DBLEND_ONE);
  bool writesDepth = StateOr(rs, D3DRENDERSTATE_ZWRITEENABLE, TRUE) && StateOr(rs, D3DRENDERSTATE_ZENABLE, TRUE) &&
                     targetGl && targetGl->HasDepth();
  bool alphaTestIdle = dropsOnlyZero && blendKeepsTarget && !writesDepth;
  if (StateOr(rs, D3DRENDERSTATE_ALPHATESTENABLE, FALSE) && !opaque && !alphaTestIdle) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(CompareFunc(StateOr(rs, D3DRENDERSTATE_ALPHAFUNC, 8)),
                (float)StateOr(rs, D3DRENDERSTATE_ALPHAREF, 0) / 255.0f);
    arrays.alphaTest = true;
  } else {
    glDisable(GL_ALPHA_TEST);
  }
  bool depthBuffer = targetGl && targetGl->HasDepth();
  bool depthWrite = StateOr(rs, D3DRENDERSTATE_ZWRITEENABLE, TRUE) != 0;
  if (depthBuffer && StateOr(rs, D3DRENDERSTATE_ZENABLE, TRUE)) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Depth is written only while the test is on.
    if (depthWrite) targetGl->depthDirty = true;
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
  // Rows stored top first turn every winding over; the window's do not.
  switch (StateOr(rs, D3DRENDERSTATE_CULLMODE, D3DCULL_CCW)) {
    case D3DCULL_CCW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(topFirst ? GL_BACK : GL_FRONT);
      break;
    case D3DCULL_CW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(topFirst ? GL_FRONT : GL_BACK);
      break;
    default: glDisable(GL_CULL_FACE); break;
  }

  // Texture stage 0 as a GL combiner.
  DWORD colorOp = StateOr(ts, D3DTSS_COLOROP, D3DTOP_MODULATE), alphaOp = StateOr(ts, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  DWORD colorArg1 = StateOr(ts, D3DTSS_COLORARG1, D3DTA_TEXTURE), colorArg2 = StateOr(ts, D3DTSS_COLORARG2, D3DTA_CURRENT);
  DWORD alphaArg1 = StateOr(ts, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), alphaArg2 = StateOr(ts, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  auto isDiffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
  bool modulate = colorOp == D3DTOP_MODULATE && alphaOp == D3DTOP_MODULATE && colorArg1 == D3DTA_TEXTURE &&
                  alphaArg1 == D3DTA_TEXTURE && isDiffuse(colorArg2) && isDiffuse(alphaArg2);
  if (modulate && !tg) {
    // Opaque white times the diffuse colour: the colour alone, unsampled.
    glDisable(GL_TEXTURE_2D);
    arrays.texture = false;
    return arrays;
  }
  glEnable(GL_TEXTURE_2D);
  // Without a texture the texture argument is opaque white.
  glBindTexture(GL_TEXTURE_2D, tg ? tg->texture : white);
  // Texels copied one to one read the same either way; nearest is cheaper.
  bool linearAllowed = !(tg && traits.exact);
  GLint mag = linearAllowed && StateOr(ts, D3DTSS_MAGFILTER, D3DTFG_POINT) == D3DTFG_LINEAR ? GL_LINEAR : GL_NEAREST;
  GLint min = linearAllowed && StateOr(ts, D3DTSS_MINFILTER, D3DTFN_POINT) == D3DTFN_LINEAR ? GL_LINEAR : GL_NEAREST;
  GLint wrap = StateOr(ts, D3DTSS_ADDRESS, D3DTADDRESS_WRAP) == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // The usual stages have GL's own modes, which software renderers run
  // much faster than a general combiner. Modulating by opaque white is the
  // texture itself.
  if (modulate && !lit && traits.white) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    arrays.colour = false;
    return arrays;
  }
  if (modulate) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return arrays;
  }
  if (colorOp == D3DTOP_SELECTARG1 && alphaOp == D3DTOP_SELECTARG1 && colorArg1 == D3DTA_TEXTURE &&
      alphaArg1 == D3DTA_TEXTURE) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    arrays.colour = false;
    return arrays;
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  DWORD factor = StateOr(rs, D3DRENDERSTATE_TEXTUREFACTOR, 0xffffffffu);
  GLfloat fc[4] = {((factor >> 16) & 0xff) / 255.0f, ((factor >> 8) & 0xff) / 255.0f, (factor & 0xff) / 255.0f,
                   (factor >> 24) / 255.0f};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fc);
  auto stage = [&](DWORD op, DWORD arg1, DWORD arg2, GLenum combine, GLenum src0, GLenum src1) {
    switch (op) {
      case D3DTOP_MODULATE:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, src0, (GLint)Source(arg1));
        glTexEnvi(GL_TEXTURE_ENV, src1, (GLint)Source(arg2));
        break;
      case D3DTOP_SELECTARG1:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, src0, (GLint)Source(arg1));
        break;
      case D3DTOP_SELECTARG2:
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, src0, (GLint)Source(arg2));
        break;
      default:  // disabled: the diffuse colour goes through
        glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, src0, GL_PRIMARY_COLOR);
        break;
    }
  };
  stage(colorOp, colorArg1, colorArg2, GL_COMBINE_RGB, GL_SRC0_RGB, GL_SRC1_RGB);
  stage(alphaOp, alphaArg1, alphaArg2, GL_COMBINE_ALPHA, GL_SRC0_ALPHA, GL_SRC1_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
  return arrays;
}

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

// Whether lines under these states come out as their diffuse colour laid
// over the target by its alpha, touching nothing else: no texture, no
// specular, no depth, the usual blend, an alpha test dropping only what
// blends to nothing, and a target whose own alpha nobody reads.
// x / 255 rounded, for x up to 255 * 255.
inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// The whole number at or below a value within a few million of zero.
inline int FloorInt(float v) {
  int i = (int)v;
  return (float)i > v ? i - 1 : i;
}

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

namespace {
// The alpha test's verdict on an alpha, compared in the device's own units
// (the functions numbered as CompareFunc takes them).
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

// ---- the back end --------------------------------------------------------------
TGlBackend* GetGlBackend() { return dynamic_cast<TGlBackend*>(GetBackend()); }

TGlBackend::TGlBackend() : mImpl(new TImpl) {}

TGlBackend::~TGlBackend() {
  if (mImpl->context && OnMainThread(mImpl->main)) SDL_GL_DeleteContext(mImpl->context);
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
    if (refused || SDL_SetWindowFullscreen(m.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
      std::fprintf(stderr, "GL display: cannot switch to %s: %s\n", full ? "full screen" : "a window",
                   refused ? "refused" : SDL_GetError());
      return DDERR_GENERIC;
    }
  }
  return DD_OK;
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

void TGlBackend::FailNext(TGlFault point) { mImpl->fail[(int)point] = true; }

void TGlBackend::LoseDevice() {
  TImpl& m = *mImpl;
  m.Flush();
  m.batchStateValid = false;
  m.windowSurface = nullptr;
  for (TTextPicture& picture : m.pictures)
    if (m.Ready()) m.Release(picture.layer);
  m.pictures.clear();
  for (auto& [s, g] : m.surfaces) {
    if (m.Ready()) m.Release(g);
    g.onWindow = false;
    g.memoryValid = true;
  }
  LoseAllSurfaces();
}

long long TGlBackend::DeviceDrawCalls() const { return mImpl->drawCalls; }

void TGlBackend::AllowWindowFramebuffer(bool allow) {
  TImpl& m = *mImpl;
  m.Flush();
  if (!allow && m.Ready()) m.LeaveWindow();
  m.windowAllowed = allow;
}

void TGlBackend::AllowQuadLists(bool allow) { mImpl->quadListsAllowed = allow; }

bool TGlBackend::DrawsIntoWindow() const {
  const TImpl& m = *mImpl;
  auto it = m.windowSurface ? m.surfaces.find(m.windowSurface) : m.surfaces.end();
  return it != m.surfaces.end() && it->second.onWindow;
}

void TGlBackend::SetSwapInterval(int interval) {
  if (mImpl->Ready()) SDL_GL_SetSwapInterval(interval);
}

void TGlBackend::Finish() {
  if (!mImpl->Ready()) return;
  mImpl->Flush();
  glFinish();
}

}  // namespace host::dx
