// The state of the GL back end, shared by its files: the context, the
// device copy of every surface, the batch of draws waiting for one draw
// call and the pictures that text is kept in.
#pragma once

#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/dx/gl/gl.h"
#include "api.h"
#include "spans.h"
#include "surface.h"
#include "vertices.h"

namespace host::dx {

inline DWORD StateOr(const std::map<int, DWORD>& m, int key, DWORD fallback) {
  auto it = m.find(key);
  return it == m.end() ? fallback : it->second;
}

inline bool OnMainThread(std::thread::id main) { return std::this_thread::get_id() == main; }

// The vertex arrays a draw reads; the others are left off, which spares a
// software renderer interpolating them for every pixel.
struct TArrays {
  bool colour = true, specular = true, texture = true;
  uint32_t colourValue = 0xffffffffu;  // A8R8G8B8, taken by every vertex when there is no colour array
  bool alphaTest = false;  // the alpha test is on
};

// Whether lines under these states come out as their diffuse colour laid
// over the target by its alpha, touching nothing else: no texture, no
// specular, no depth, the usual blend, an alpha test dropping only what
// blends to nothing, and a target whose own alpha nobody reads (text.cpp).
bool PlainLineState(const TDxDrawState& st, DWORD fvf, IDirectDrawSurface7* target, const TGlSurface& tg);

struct TGlBackend::TImpl {
  // ---- the context and the game window (context.cpp) ----
  TAdapterInfo adapter;
  bool adapterRead = false;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::thread::id main;
  HWND hwnd = nullptr;
  TGlEntry gl = {};
  GLuint white = 0, vertexBuffer = 0;
  GLint textureFormat = GL_RGBA8;  // the internal format of every texture
  bool fail[3] = {};
  long long drawCalls = 0;

  bool Ready() const { return context && OnMainThread(main); }
  bool TakeFault(TGlFault f) {
    bool& b = fail[(int)f];
    bool was = b;
    b = false;
    return was;
  }
  HRESULT MakeContext(HWND gameWindow);

  // ---- textures and render targets (surfaces.cpp) ----
  std::unordered_map<IDirectDrawSurface7*, TGlSurface> surfaces;
  std::vector<uint32_t> scratch;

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
  // The device drew into g: its memory copy is stale and its texels unknown.
  static void Drawn(TGlSurface& g) {
    g.memoryValid = false;
    g.opaqueTexels = false;
  }

  // ---- the frame on the window (present.cpp) ----
  bool windowDrawn = false;
  int presentedW = 0, presentedH = 0;
  // Whether the window's back buffer keeps its pixels over a swap (probed
  // when the context is made), and the surface living in it, if any.
  bool windowKeepsBack = false;
  bool windowAllowed = true;
  int windowDepthBits = 0;
  int drawableW = 0, drawableH = 0;  // the window's size at the last present
  IDirectDrawSurface7* windowSurface = nullptr;

  void PresentToWindow(IDirectDrawSurface7* s);
  bool ProbeKeptBackBuffer();
  // Moves the surface living in the window back into its texture.
  void LeaveWindow();
  // Copies a surface's texture into the window (rows turned over).
  void TextureToWindow(TGlSurface& g);

  // ---- draws (draw.cpp) and their states (state.cpp) ----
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
  bool quadListsAllowed = true;
  std::vector<uint8_t> quadVertices;

  void Flush();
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

  // ---- text (text.cpp) ----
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
};

}  // namespace host::dx
