// What the machine's OpenGL costs on its own: the frame benchmark's scene
// drawn straight through GL with the least state it needs (no engine, one
// draw call per texture), at 800 x 600, for comparison with bench_frame;
// and the least a frame costs on this renderer: an empty one, one that
// covers the screen with one picture, and one composed in memory, sent and
// drawn. Runs under an X server (Xvfb will do).
//
//   gl_floor [--frames F]
// prints, per scene, "<scene>_ms=" (mean wall-clock milliseconds per frame,
// the swap included) and "<scene>_cpu_ms=" (process CPU time per frame,
// every thread counted). The scenes:
//   present    an empty frame: clear and swap
//   backdrop   an opaque 800 x 600 texture
//   sprites200, sprites1000
//              the backdrop and 200 or 1,000 rotated, alpha-blended
//              64 x 64 sprites
//   upload     an 800 x 600 picture sent to a texture and drawn: what
//              showing a frame composed in memory costs at the least
//   textpage   a cleared frame and bench_glyph's page as the game's GL
//              display draws it: one 780 x 284 alpha picture, about a
//              third of it inked, tinted and blended (less present: what
//              the renderer's threads spend on the page)
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {
const int kW = 800, kH = 600;

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

GLuint MakeTexture(int w, int h, const void* pixels, GLint filter, GLint internal = GL_RGBA8,
                   GLenum format = GL_RGBA) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return t;
}

// Vertices: x, y, u, v, every quad white (the texture as it is). Drawn as
// indexed triangles: the cheapest form of a quad list.
struct TQuads {
  std::vector<float> xyuv;
  void Add(const float corners[4][2]) {
    static const float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) xyuv.insert(xyuv.end(), {corners[k][0], corners[k][1], kUv[k][0], kUv[k][1]});
  }
  void Draw() const {
    static std::vector<GLushort> indices;  // 16-bit, as the engine's quad lists
    const size_t quads = xyuv.size() / 16;
    for (size_t q = indices.size() / 6; q < quads; ++q) {
      const GLushort b = (GLushort)(q * 4);
      indices.insert(indices.end(), {b, (GLushort)(b + 1), (GLushort)(b + 2), b, (GLushort)(b + 2), (GLushort)(b + 3)});
    }
    glVertexPointer(2, GL_FLOAT, 16, xyuv.data());
    glTexCoordPointer(2, GL_FLOAT, 16, xyuv.data() + 2);
    glDrawElements(GL_TRIANGLES, (GLsizei)(quads * 6), GL_UNSIGNED_SHORT, indices.data());
  }
};

void Measure(SDL_Window* window, const char* name, int frames, const std::function<void(int)>& frame) {
  frame(0);  // the renderer builds its code for the scene's state once
  SDL_GL_SwapWindow(window);
  glFinish();
  double cpu0 = ProcessCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 1; f <= frames; ++f) {
    frame(f);
    SDL_GL_SwapWindow(window);
  }
  glFinish();
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  double cpu = (ProcessCpuSeconds() - cpu0) * 1e3;
  std::printf("%s_ms=%.3f %s_cpu_ms=%.3f\n", name, wall / frames, name, cpu / frames);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  if (argc == 3 && std::strcmp(argv[1], "--frames") == 0 && std::atoi(argv[2]) > 0) {
    frames = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: gl_floor [--frames F]\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "gl_floor: no video (%s); run it under an X server\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("gl_floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kW, kH,
                                        SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    std::fprintf(stderr, "gl_floor: no GL context (%s)\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_GL_SetSwapInterval(0);
  std::printf("renderer=%s\n", (const char*)glGetString(GL_RENDERER));

  std::vector<uint32_t> backdropPixels((size_t)kW * kH), spritePixels(64 * 64);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      backdropPixels[(size_t)y * kW + x] = 0xff000000u | (uint32_t)(y * 255 / kH) << 8 | (uint32_t)(x * 255 / kW);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      float dx = x - 31.5f, dy = y - 31.5f, r = std::sqrt(dx * dx + dy * dy) / 32.0f;
      uint32_t a = r >= 1 ? 0 : (uint32_t)((1 - r * r) * 255);
      spritePixels[(size_t)y * 64 + x] = a << 24 | 0x40d0ffu;
    }

  const GLuint backdrop = MakeTexture(kW, kH, backdropPixels.data(), GL_NEAREST);
  const GLuint sprite = MakeTexture(64, 64, spritePixels.data(), GL_LINEAR);
  // Ink in runs of a few pixels, about a third of the picture, as text has.
  const int kPageW = 780, kPageH = 284;
  std::vector<uint8_t> pageAlpha((size_t)kPageW * kPageH);
  uint32_t seed = 1;
  for (uint8_t& a : pageAlpha) {
    seed = seed * 1103515245u + 12345u;
    a = (seed >> 16) % 3 == 0 ? (uint8_t)(seed >> 8) | 1 : 0;
  }
  const GLuint page = MakeTexture(kPageW, kPageH, pageAlpha.data(), GL_NEAREST, GL_ALPHA8, GL_ALPHA);
  const GLuint pictures[2] = {MakeTexture(kW, kH, nullptr, GL_NEAREST),
                              MakeTexture(kW, kH, nullptr, GL_NEAREST)};

  glViewport(0, 0, kW, kH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kW, kH, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_DITHER);
  glShadeModel(GL_FLAT);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);

  TQuads full;
  const float screen[4][2] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
  full.Add(screen);
  auto drawBackdrop = [&] {
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, backdrop);
    full.Draw();
  };
  auto spritesScene = [&](int n) {
    return [&, n](int f) {
      drawBackdrop();
      TQuads q;
      for (int i = 0; i < n; ++i) {
        float cx = 32 + (float)(i * 97 % 736), cy = 32 + (float)(i * 61 % 536), a = 0.1f * (float)i + 0.02f * (float)f;
        float c = std::cos(a) * 32, s = std::sin(a) * 32;
        const float corners[4][2] = {
            {cx - c + s, cy - s - c}, {cx + c + s, cy + s - c}, {cx + c - s, cy + s + c}, {cx - c - s, cy - s + c}};
        q.Add(corners);
      }
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glBindTexture(GL_TEXTURE_2D, sprite);
      q.Draw();
    };
  };

  Measure(window, "present", frames, [](int) { glClear(GL_COLOR_BUFFER_BIT); });
  Measure(window, "backdrop", frames, [&](int) { drawBackdrop(); });
  Measure(window, "sprites200", frames, spritesScene(200));
  Measure(window, "sprites1000", frames, spritesScene(1000));
  Measure(window, "upload", frames, [&](int f) {
    backdropPixels[(size_t)f % backdropPixels.size()] ^= 0xffu;  // a new picture each frame
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, pictures[f & 1]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, backdropPixels.data());
    full.Draw();
  });

  TQuads pageQuad;
  const float pageCorners[4][2] = {{10, 10}, {10.0f + kPageW, 10}, {10.0f + kPageW, 10.0f + kPageH}, {10, 10.0f + kPageH}};
  pageQuad.Add(pageCorners);
  Measure(window, "textpage", frames, [&](int) {
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, page);
    glColor4ub(0, 0, 0, 255);  // an alpha picture takes its colour from here
    pageQuad.Draw();
    glColor4ub(255, 255, 255, 255);
  });

  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
