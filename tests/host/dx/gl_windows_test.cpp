// The window system and the text engine on the GL back end under a virtual
// X server: the real window manager and window script in the platform's
// slots, a screen built from a script table with the pack's pictures and
// fonts, its frame read back pixel by pixel, a click through the event pump
// closing it; and text drawn into a texture target read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dx/gl/gl.h"
#include "host/win32/backend.h"
#include "engine/window/layeredwindow.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/window/slider.h"
#include "support/gl_frame.h"
#include "support/platform_fixture.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

using namespace skvtest;
using namespace gltest;

namespace {

bool Near(const TRgb& a, const TRgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Show(const TRgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The grey level each pixel gets from white runs blended in order over black.
std::map<std::pair<int, int>, int> RunsCoverage(const std::vector<TMiniVecRun>& runs) {
  std::map<std::pair<int, int>, int> want;
  for (const TMiniVecRun& r : runs)
    for (int x = r.x1; x < r.x2; ++x) {
      int a = (255 * (r.coverage <= 16 ? 16 * r.coverage : 255)) >> 8;
      int& v = want[{x, r.y}];
      v = (255 * a + v * (255 - a)) / 255;
    }
  return want;
}

// White text drawn at its place.
struct TTextItem {
  const char* text;
  int size;
  TRect place;
};

// One frame: black, then the texts drawn one after another (after
// `beforeText`, inside the 2-D bracket); the rasteriser's runs of them.
std::vector<TMiniVecRun> DrawTextFrame(TPlatform* p, const std::vector<TTextItem>& items,
                                       const std::function<void()>& beforeText = {}) {
  std::vector<TMiniVecRun> runs;
  TMiniVecDraw* draw = TMiniVecDraw::Get();
  draw->SetRunObserver(&runs);
  EXPECT_TRUE(p->BeginDraw(true));
  Handler()->FillRect(0, 0, -1, -1, TColor(0, 0, 0, 1), TTextureRef());
  EXPECT_TRUE(p->Begin2d());
  if (beforeText) beforeText();
  for (const TTextItem& item : items) {
    TTextGraphic* text = TTextGraphic::Create(item.text, item.place.Width(), item.place.Height(), 0,
                                              kDefaultFontName, item.size, TColor(1, 1, 1, 1));
    EXPECT_NE(text, nullptr) << item.text;
    if (!text) continue;
    text->Draw(item.place, 1.0f, 0, 1.0f, TTextureRef());
    TTextGraphic::Delete(text);
  }
  draw->End();
  p->End2d();
  p->EndDraw(true);
  draw->SetRunObserver(nullptr);
  return runs;
}

// One frame: the background, then the lines in one batch; the frame read
// back (800 pixels wide).
std::vector<uint32_t> DrawLinesFrame(TPlatform* p, std::vector<TMiniVecDraw::TVertex> v, const TColor& background) {
  EXPECT_TRUE(p->BeginDraw(true));
  Handler()->FillRect(0, 0, -1, -1, background, TTextureRef());
  EXPECT_TRUE(p->Begin2d());
  TVertexBatch batch(TVertexBatch::Kind3(), v.data(), (int)v.size());
  p->DrawVertices(2, batch);
  p->End2d();
  p->EndDraw(true);
  int w = 0, h = 0;
  std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
  EXPECT_EQ(800, w);
  return frame;
}

// Every pixel of the frame's top left 400 x 200 is the runs' grey (within
// the rounding of the blend steps) and black where they have none; the
// count of lit pixels.
int ExpectFrameShowsRuns(const std::vector<TMiniVecRun>& runs, const std::vector<uint32_t>& frame, int w) {
  std::map<std::pair<int, int>, int> want = RunsCoverage(runs);
  int lit = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) {
      auto it = want.find({x, y});
      int v = it == want.end() ? 0 : it->second;
      TRgb c = At(frame, w, x, y);
      // Rounding of the blend steps: one or two levels.
      EXPECT_TRUE(Near(c, TRgb{v, v, v}, it == want.end() ? 0 : 2))
          << "at " << x << "," << y << ": " << Show(c) << ", the runs give " << v;
      if (!Near(c, TRgb{v, v, v}, it == want.end() ? 0 : 2)) return lit;
      lit += v > 0;
    }
  return lit;
}

// A pixel of one of the pack's pictures, as the converter wrote it.
struct TPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  bool Load(const std::string& name) {
    return ReadPngRgba(std::string(SKV_BINARY_DIR) + "/assets/" + name + ".png", &w, &h, &rgba);
  }
  TRgb Pixel(int x, int y) const {
    const uint8_t* p = &rgba[((size_t)y * w + x) * 4];
    return {p[0], p[1], p[2]};
  }
  int Alpha(int x, int y) const { return rgba[((size_t)y * w + x) * 4 + 3]; }
};

// The test screen: the widgets apart from each other, so that a probe sees
// only its own widget and the empty frame between them.
const char kScreen[] =
    "MakeDialog{"
    "  Bitmap{ name='pic', image='common/dialog_small', x=40, y=40 },"
    "  Text{ name='title', label='#Skyvolt', x=40, y=300, w=300, h=40,"
    "        font={ 'fonts/sansbold.mvec', 32, Color(255, 255, 0) } },"
    "  Button{ name='ok', x=400, y=300, w=%d, h=%d, close=true, label='#Close',"
    "          graphics={ 'common/button_normal', 'common/button_pressed', 'common/button_rollover' },"
    "          font={ 'fonts/default.mvec', 16, Color(255, 255, 255) } },"
    "  Slider{ name='vol', x=700, y=300, w=%d, h=200, railtop='common/slider/rail_top',"
    "          railmid='common/slider/rail_vmid', railbot='common/slider/rail_bottom',"
    "          sliderimage='common/slider/knob', sliderrollimage='common/slider/knob_rollover' },"
    "  TextEdit{ name='edit', label='#typed', x=40, y=450, w=300, h=30, length=20,"
    "            font={ 'fonts/default.mvec', 20, Color(255, 255, 255) } },"
    "}";

class GlWindowsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    host::InstallBackend(host::MakeSdlBackend());
    // The pack's pictures, fonts and string table (which turns the label
    // lookup on), as the program finds them beside it.
    for (const char* name : {"common", "fonts", "strings.xml"})
      std::filesystem::create_symlink(std::filesystem::path(SKV_BINARY_DIR) / "assets" / name,
                                      mProgramDir / "assets" / name);
    TPlatformFactories f = AllFakes();
    f.display = &CreatePlatformDisplay;
    f.windowManager = &CreatePlatformWindowManager;
    f.windowScript = &CreatePlatformWindowScript;
    f.fontRasteriser = &CreatePlatformFontRasteriser;
    f.fontCache = &CreatePlatformFontCache;
    SetPlatformFactories(f);
    host::UseFakeClock(false);
  }

  // Turns of the program's loop: events to the window manager, which
  // draws the frame on the idle ones; with nothing on the root, the loop
  // clears the frame itself, as the program's does.
  static void Pump(TPlatform* p, int turns) {
    TEvent e;
    for (int i = 0; i < turns; ++i) {
      p->GetEvent(&e);
      TWindowManager* wm = TWindowManager::Get();
      bool empty = wm->GetTopModal() == wm->GetRoot() && wm->GetRoot()->GetChildren().empty();
      if (e.mType == kEventIdle && empty) {
        if (p->BeginDraw(true)) {
          p->FillRect(0, 0, -1, -1, TColor(0, 1, 0, 1), nullptr);
          p->EndDraw(true);
        }
      } else {
        p->GetWindowManager()->HandleEvent(e);
      }
    }
  }

  // Mouse input as the window layer delivers it to the event pump.
  static void Mouse(TPlatform* p, UINT message, int x, int y) {
    WPARAM buttons = message == WM_LBUTTONDOWN ? (WPARAM)MK_LBUTTON : (WPARAM)0;
    PostMessageA(p->GetWindow(), message, buttons, MAKELPARAM(x, y));
  }
};

}  // namespace

TEST_F(GlWindowsTest, ScriptScreenShowsItsWidgetsAndItsButtonClosesIt) {
  TPicture button, knob, picture;
  ASSERT_TRUE(button.Load("common/button_normal"));
  ASSERT_TRUE(knob.Load("common/slider/knob"));
  ASSERT_TRUE(picture.Load("common/dialog_small"));
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TWindowManager* wm = TWindowManager::Get();
    ASSERT_NE(wm, nullptr);
    ASSERT_TRUE(wm->HasRoot());
    ASSERT_NE(TMiniVecDraw::Get(), nullptr);
    // The slider is a window type the program registers for its screens.
    Slider::Register();
    TModalWindow* screen = new TModalWindow();
    screen->SetName("test screen");
    wm->PushModal(screen);
    std::string code(sizeof kScreen + 32, '\0');
    code.resize((size_t)std::snprintf(code.data(), code.size(), kScreen, button.w, button.h, knob.w));
    ASSERT_TRUE(wm->RunScriptString(screen, str(code.c_str()))) << LogText();
    ASSERT_EQ(wm->GetTopModal(), screen);
    TButton* ok = CastToButton(screen->FindChild("ok"));
    TText* title = CastToText(screen->FindChild("title"));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(CastTo<Slider>(screen->FindChild("vol")), nullptr);
    ASSERT_NE(CastToTextEdit(screen->FindChild("edit")), nullptr);
    TRect okRect, titleRect;
    ok->GetScreenRect(&okRect);
    title->GetScreenRect(&titleRect);
    TRect textBounds;
    title->GetTextBounds(&textBounds);

    // The pointer far from every widget, so no rollover shows: the X
    // server's own pointer too, which hover reads.
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow())), 780, 20);
    Mouse(p, WM_MOUSEMOVE, 780, 20);
    Pump(p, 10);
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    ASSERT_EQ(800, w);
    ASSERT_EQ(600, h);
    SaveFrame(frame, w, h, "gl_windows_screen.png");

    const int kTolerance = 12;
    // What the frame shows where no widget is.
    const TRgb empty = At(frame, w, 770, 580);
    // Pictures drawn as the pack has them: points where they are opaque.
    struct {
      const TPicture* picture;
      int left, top, px, py;
      const char* what;
    } pictures[] = {
        {&picture, 40, 40, picture.w / 4, picture.h / 4, "bitmap"},
        {&picture, 40, 40, picture.w * 3 / 4, picture.h * 3 / 4, "bitmap, far corner"},
        {&button, okRect.mX1, okRect.mY1, 40, button.h / 2, "button face left of its label"},
    };
    for (auto& c : pictures) {
      ASSERT_EQ(255, c.picture->Alpha(c.px, c.py)) << c.what;
      TRgb got = At(frame, w, c.left + c.px, c.top + c.py);
      EXPECT_TRUE(Near(got, c.picture->Pixel(c.px, c.py), kTolerance))
          << c.what << " at " << c.left + c.px << "," << c.top + c.py << " is " << Show(got) << ", the picture has "
          << Show(c.picture->Pixel(c.px, c.py));
    }
    // The title: yellow glyph pixels inside its text bounds, the empty frame
    // right of them inside its box.
    bool yellow = false;
    for (int y = titleRect.mY1 + textBounds.mY1; y < titleRect.mY1 + textBounds.mY2; ++y)
      for (int x = titleRect.mX1 + textBounds.mX1; x < titleRect.mX1 + textBounds.mX2; ++x) {
        TRgb c = At(frame, w, x, y);
        yellow = yellow || (c.r > 200 && c.g > 200 && c.b < 60);
      }
    EXPECT_TRUE(yellow) << "no glyph pixels in the title's text bounds";
    for (int y = titleRect.mY1; y < titleRect.mY2; ++y)
      for (int x = titleRect.mX1 + textBounds.mX2 + 2; x < titleRect.mX2; ++x)
        ASSERT_TRUE(Near(At(frame, w, x, y), empty, 0)) << "title box right of its text at " << x << "," << y;
    // The slider shows its knob and its rail.
    bool slider = false;
    for (int y = 300; y < 500; ++y)
      for (int x = 700; x < 700 + knob.w; ++x) slider = slider || !Near(At(frame, w, x, y), empty, 8);
    EXPECT_TRUE(slider) << "nothing drawn where the slider is";
    EXPECT_TRUE(Near(At(frame, w, 760, 250), empty, 0)) << "empty frame between the widgets";

    // A click on the button, through the event pump, closes
    // the screen: the root is the top modal again, and the frame is empty.
    int cx = (okRect.mX1 + okRect.mX2) / 2, cy = (okRect.mY1 + okRect.mY2) / 2;
    // The button asks where the pointer is when released: the X server's
    // pointer goes there too, as a player's hand moves it.
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow())), cx, cy);
    Mouse(p, WM_MOUSEMOVE, cx, cy);
    Pump(p, 6);
    Mouse(p, WM_LBUTTONDOWN, cx, cy);
    Pump(p, 6);
    Mouse(p, WM_LBUTTONUP, cx, cy);
    for (int i = 0; i < 40 && wm->GetTopModal() != wm->GetRoot(); ++i) Pump(p, 1);
    ASSERT_EQ(wm->GetTopModal(), wm->GetRoot()) << "the screen is still up";
    EXPECT_EQ(wm->GetRoot()->FindChild("ok"), nullptr);
    EXPECT_EQ(wm->GetScript()->GetGlobalString("gReturnValue"), "ok");
    Pump(p, 6);
    frame = ReadBackBuffer(&w, &h);
    ASSERT_EQ(800, w);
    SaveFrame(frame, w, h, "gl_windows_closed.png");
    const TRgb green{0, 255, 0};
    EXPECT_TRUE(Near(At(frame, w, 40 + picture.w / 4, 40 + picture.h / 4), green, 0)) << "the bitmap is still shown";
    EXPECT_TRUE(Near(At(frame, w, okRect.mX1 + 40, okRect.mY1 + button.h / 2), green, 0))
        << "the button is still shown";
  });
}

TEST_F(GlWindowsTest, TextDrawnIntoATextureTargetReadsBackAndDraws) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_NE(TMiniVecDraw::Get(), nullptr);
    TDx3DDisplayHandler* h = Handler();
    ASSERT_TRUE(h);
    const int kW = 160, kH = 64;
    TTextureRef target = TTexture::CreateRenderTarget(kW, kH);
    ASSERT_TRUE(target);
    // Blue from the device, then white text blended into it.
    ASSERT_TRUE(h->BeginRenderTarget(target));
    h->FillRect(0, 0, kW, kH, TColor(0, 0, 1, 1), target);
    h->EndRenderTarget();
    TTextGraphic* text = TTextGraphic::Create("Wave", kW, kH, 0, kDefaultFontName, 32, TColor(1, 1, 1, 1));
    ASSERT_NE(text, nullptr);
    text->Draw(TRect(0, 0, kW, kH), 1.0f, 0, 1.0f, target);
    TRect bounds;
    text->GetBounds(&bounds);
    TTextGraphic::Delete(text);
    ASSERT_GT(bounds.mX2, bounds.mX1);

    // Read back: glyph pixels inside the bounds, the device's blue outside.
    uint8_t* px = nullptr;
    int tw = 0, th = 0, pitch = 0;
    ASSERT_TRUE(target->Lock(&px, &tw, &th, &pitch));
    std::vector<uint32_t> pixels((size_t)kW * kH);
    for (int y = 0; y < kH; ++y) std::memcpy(&pixels[(size_t)y * kW], px + (size_t)y * pitch, (size_t)kW * 4);
    target->Unlock();
    const TRgb blue{0, 0, 255}, white{255, 255, 255};
    bool glyph = false;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        TRgb c = At(pixels, kW, x, y);
        bool inside = x >= bounds.mX1 - 1 && x <= bounds.mX2 && y >= bounds.mY1 - 1 && y <= bounds.mY2;
        if (inside) glyph = glyph || Near(c, white, 40);
        else ASSERT_TRUE(Near(c, blue, 2)) << "outside the text at " << x << "," << y << ": " << Show(c);
      }
    EXPECT_TRUE(glyph) << "no glyph pixels read back";

    // The texture drawn on the frame shows what was read back.
    ASSERT_TRUE(p->BeginDraw(true));
    h->FillRect(0, 0, -1, -1, TColor(0, 0, 0, 1), TTextureRef());
    ASSERT_TRUE(p->Begin2d());
    target->DrawSprite(100.0f + kW / 2.0f, 100.0f + kH / 2.0f, 1, 1, 0, 0);
    p->End2d();
    p->EndDraw(true);
    int fw = 0, fh = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&fw, &fh);
    ASSERT_EQ(800, fw);
    SaveFrame(frame, fw, fh, "gl_text_target.png");
    for (int y = 0; y < kH; y += 3)
      for (int x = 0; x < kW; x += 3) {
        TRgb want = At(pixels, kW, x, y), got = At(frame, fw, 100 + x, 100 + y);
        ASSERT_TRUE(Near(got, want, 24)) << "texture pixel " << x << "," << y << " is " << Show(want)
                                         << " but the frame shows " << Show(got);
      }
  });
}

// Text on the frame itself (drawn into the window or into the frame's
// texture): every pixel reads back as the coverage of the rasteriser's own
// runs, white over black, the runs blended in order, and nothing else moves.
TEST_F(GlWindowsTest, TextOnTheFrameReadsBackAsItsRunsCoverage) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    TMiniVecDraw* draw = TMiniVecDraw::Get();
    ASSERT_NE(draw, nullptr);
    host::dx::TGlBackend* gl = host::dx::GetGlBackend();
    ASSERT_NE(gl, nullptr);
    for (bool intoWindow : {false, true}) {
      SCOPED_TRACE(intoWindow ? "into the window" : "into the frame's texture");
      gl->AllowWindowFramebuffer(intoWindow);
      std::vector<TMiniVecRun> runs;
      for (int frame = 0; frame < 3; ++frame)
        runs = DrawTextFrame(p, {{"Wy<b>g</b> <i>Wave</i> ff", 24, TRect(30, 40, 330, 120)}});
      EXPECT_EQ(intoWindow, gl->DrawsIntoWindow());
      ASSERT_FALSE(runs.empty());
      int w = 0, hh = 0;
      std::vector<uint32_t> frame = ReadBackBuffer(&w, &hh);
      ASSERT_EQ(800, w);
      EXPECT_GT(ExpectFrameShowsRuns(runs, frame, w), 200);
    }
    gl->AllowWindowFramebuffer(true);
  });
}

// The display keeps the pictures of recent text and draws them again while
// the same lines come: text that repeats, changes at the same place, comes
// back after another, or cannot have a picture (the texture refused) reads
// back as its own runs in every frame, never as an earlier text's.
TEST_F(GlWindowsTest, TextThatRepeatsOrChangesReadsBackAsItsOwnRunsEveryFrame) {
  struct TFrame {
    const char* text;
    bool refusePicture;
    const char* second = nullptr;  // a second text further right and down, in the same frame
  };
  const TFrame kFrames[] = {
      {"Wave", false}, {"Wave", false},       {"Wavy", false}, {"Wave", false},
      {"Wove", true},  {"W<b>ave</b>", false}, {"Wave", false}, {"Back", false, "Next game"},
      {"Back", false, "Next game"},
  };
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_NE(TMiniVecDraw::Get(), nullptr);
    host::dx::TGlBackend* gl = host::dx::GetGlBackend();
    ASSERT_NE(gl, nullptr);
    for (const TFrame& f : kFrames) {
      SCOPED_TRACE(std::string(f.text) + (f.refusePicture ? ", its picture refused" : ""));
      std::vector<TTextItem> items = {{f.text, 24, TRect(30, 40, 330, 120)}};
      if (f.second) items.push_back({f.second, 16, TRect(203, 131, 353, 171)});
      // A new text asks for a new picture; the refusal hits that one.
      std::vector<TMiniVecRun> runs = DrawTextFrame(p, items, [&] {
        if (f.refusePicture) gl->FailNext(host::dx::TGlFault::kTextureUpload);
      });
      ASSERT_FALSE(runs.empty());
      int w = 0, hh = 0;
      std::vector<uint32_t> frame = ReadBackBuffer(&w, &hh);
      ASSERT_EQ(800, w);
      EXPECT_GT(ExpectFrameShowsRuns(runs, frame, w), 100);
    }
  });
}

// One batch of lines where a sloped line comes between plain ones: the
// plain lines before it and after it land on their pixels, the sloped one
// is drawn as GL draws lines, and all in their order.
TEST_F(GlWindowsTest, ASlopedLineAmongTextLinesIsDrawnInItsPlace) {
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    const uint32_t white = 0xffffffffu, red = 0xffff0000u;
    // Pixel centres are on whole coordinates: a line at y covers row y.
    std::vector<TMiniVecDraw::TVertex> v = {
        {20, 10, 0.1f, 0.5f, white, 0, 0, 0}, {60, 10, 0.1f, 0.5f, white, 0, 0, 0},  // row 10, x 20 to 59
        {20, 30, 0.1f, 0.5f, red, 0, 0, 0},   {60, 70, 0.1f, 0.5f, red, 0, 0, 0},    // sloped
        {10, 50, 0.1f, 0.5f, white, 0, 0, 0}, {90, 50, 0.1f, 0.5f, white, 0, 0, 0},  // row 50 over it
    };
    std::vector<uint32_t> frame = DrawLinesFrame(p, v, TColor(0, 0, 0, 1));
    ASSERT_EQ(frame.size(), 800u * 600u);
    const int w = 800;
    const TRgb black{0, 0, 0}, whiteRgb{255, 255, 255};
    for (int x = 0; x < 100; ++x) {
      SCOPED_TRACE("column " + std::to_string(x));
      EXPECT_TRUE(Near(At(frame, w, x, 10), x >= 20 && x < 60 ? whiteRgb : black, 0)) << Show(At(frame, w, x, 10));
      EXPECT_TRUE(Near(At(frame, w, x, 50), x >= 10 && x < 90 ? whiteRgb : black, 0)) << Show(At(frame, w, x, 50));
    }
    // The sloped line crossed rows 30 to 69 (red), apart from where the
    // plain line drawn after it lies.
    int red1 = 0;
    for (int y = 30; y < 70; ++y)
      for (int x = 15; x < 65; ++x) {
        TRgb c = At(frame, w, x, y);
        red1 += c.r > 200 && c.g < 40 && c.b < 40;
      }
    EXPECT_GE(red1, 35);
    EXPECT_TRUE(Near(At(frame, w, 40, 50), whiteRgb, 0));
  });
}

// Plain lines (as text makes them) blended over the frame in their order,
// in one colour (kept as alpha alone) or in several, overlapping or not:
// each pixel reads back as the lines laid over the background one by one.
TEST_F(GlWindowsTest, PlainLinesOfOneOrManyColoursBlendInTheirOrder) {
  struct TLine {
    float x1, x2, y;
    uint32_t argb;
  };
  struct TCase {
    const char* name;
    std::vector<TLine> lines;
  };
  const std::vector<TCase> kCases = {
      {"one colour, overlapping alphas",
       {{10, 50, 5, 0x80ffcc00u}, {30, 70, 5, 0x40ffcc00u}, {20, 40, 5, 0xffffcc00u}, {15, 25, 6, 0x11ffcc00u}}},
      {"two colours over each other",
       {{10, 50, 5, 0x80ff0000u}, {30, 70, 5, 0x800000ffu}, {40, 60, 6, 0xff00ff00u}, {45, 55, 6, 0x20ffffffu}}},
  };
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    const TRgb background{64, 128, 192};
    for (const TCase& c : kCases) {
      SCOPED_TRACE(c.name);
      std::vector<TMiniVecDraw::TVertex> v;
      for (const TLine& l : c.lines) {
        v.push_back({l.x1, l.y, 0.1f, 0.5f, l.argb, 0, 0, 0});
        v.push_back({l.x2, l.y, 0.1f, 0.5f, l.argb, 0, 0, 0});
      }
      std::vector<uint32_t> frame =
          DrawLinesFrame(p, v, TColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1));
      ASSERT_EQ(frame.size(), 800u * 600u);
      const int w = 800;
      for (int y = 4; y <= 7; ++y)
        for (int x = 0; x < 80; ++x) {
          int want[3] = {background.r, background.g, background.b};
          for (const TLine& l : c.lines) {
            if ((int)l.y != y || x < (int)l.x1 || x >= (int)l.x2) continue;
            int a = (int)(l.argb >> 24), rgb[3] = {(int)(l.argb >> 16 & 255), (int)(l.argb >> 8 & 255), (int)(l.argb & 255)};
            for (int k = 0; k < 3; ++k) want[k] = (rgb[k] * a + want[k] * (255 - a) + 127) / 255;
          }
          TRgb got = At(frame, w, x, y);
          ASSERT_TRUE(Near(got, TRgb{want[0], want[1], want[2]}, 2))
              << "at " << x << "," << y << ": " << Show(got) << ", the lines give " << want[0] << "," << want[1]
              << "," << want[2];
        }
    }
  });
}

namespace {
// The rail pieces the shipped options screen names for its volume sliders.
std::vector<std::string> OptionsRailPieces() {
  std::ifstream f(std::string(SKV_BINARY_DIR) + "/assets/menu/options.lua");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  std::vector<std::string> names;
  for (const char* key : {"railtop", "railmid", "railbot"}) {
    size_t at = text.find(std::string(key) + " = '");
    if (at == std::string::npos) return {};
    at = text.find('\'', at) + 1;
    names.push_back(text.substr(at, text.find('\'', at) - at));
  }
  return names;
}
}  // namespace

// A horizontal slider lays its rail pieces across transposed (image rows
// along the rail): the shipped pieces must give a whole rail that way, its
// middle band unbroken from end cap to end cap, rounded at both ends.
TEST_F(GlWindowsTest, TheOptionsVolumeRailIsWholeFromEndToEnd) {
  std::vector<std::string> pieces = OptionsRailPieces();
  ASSERT_EQ(pieces.size(), 3u) << "no rail pieces in the shipped options screen";
  TPicture mid;
  ASSERT_TRUE(mid.Load(pieces[1]));
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TWindowManager* wm = TWindowManager::Get();
    Slider::Register();
    TModalWindow* screen = new TModalWindow();
    wm->PushModal(screen);
    std::string code = "MakeDialog{ Slider{ name='vol', x=100, y=100, w=220, h=26, hslider=true, railtop='" +
                       pieces[0] + "', railmid='" + pieces[1] + "', railbot='" + pieces[2] +
                       "', sliderimage='common/slider/knob', sliderrollimage='common/slider/knob_rollover' } }";
    ASSERT_TRUE(wm->RunScriptString(screen, str(code.c_str()))) << LogText();
    Slider* s = CastTo<Slider>(screen->FindChild("vol"));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->IsHorizontal());
    s->ShowKnob(false);  // the rail alone
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow())), 780, 20);
    Mouse(p, WM_MOUSEMOVE, 780, 20);
    Pump(p, 10);
    int w = 0, h = 0;
    std::vector<uint32_t> frame = ReadBackBuffer(&w, &h);
    ASSERT_EQ(800, w);
    SaveFrame(frame, w, h, "gl_options_rail.png");
    TRect r;
    s->GetScreenRect(&r);
    const TRgb empty = At(frame, w, 780, 580);
    const TRgb inset = mid.Pixel(mid.w / 2, mid.h / 2);
    int centre = r.mY1 + r.Height() / 2;
    // Along the middle: the inset colour from just inside one cap to just
    // inside the other.
    for (int x = r.mX1 + 4; x < r.mX2 - 4; ++x)
      ASSERT_TRUE(Near(At(frame, w, x, centre), inset, 12))
          << "the rail is broken at " << x << "," << centre << ": " << Show(At(frame, w, x, centre)) << ", not "
          << Show(inset);
    // Rounded caps: the rail's corners stay empty, its very ends too.
    for (int x : {r.mX1, r.mX2 - 1})
      for (int y : {centre - 5, centre + 5})
        EXPECT_TRUE(Near(At(frame, w, x, y), empty, 8)) << "a square corner at " << x << "," << y;
    // Across: the band is thinner than the slider, centred on it.
    EXPECT_TRUE(Near(At(frame, w, r.mX1 + r.Width() / 2, r.mY1), empty, 8)) << "the rail fills the slider's top";
    EXPECT_TRUE(Near(At(frame, w, r.mX1 + r.Width() / 2, r.mY2 - 1), empty, 8)) << "the rail fills its bottom";
  });
}

namespace {
// The pictures of the shipped options screen's check boxes, in layer order.
std::vector<std::string> OptionsBoxPictures() {
  std::ifstream f(std::string(SKV_BINARY_DIR) + "/assets/menu/options.lua");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  size_t at = text.find("local box = {");
  if (at == std::string::npos) return {};
  std::string list = text.substr(at, text.find('}', at) - at);
  std::vector<std::string> names;
  for (size_t q = list.find('\''); q != std::string::npos; q = list.find('\'', q)) {
    size_t end = list.find('\'', q + 1);
    names.push_back(list.substr(q + 1, end - q - 1));
    q = end + 1;
  }
  return names;
}
}  // namespace

// A check box at rest shows at a glance whether it is on: the shipped
// options box, as a toggle button draws it, differs plainly between off
// and on.
TEST_F(GlWindowsTest, TheOptionsCheckBoxLooksPlainlyDifferentOnAndOff) {
  std::vector<std::string> pictures = OptionsBoxPictures();
  ASSERT_EQ(pictures.size(), 4u) << "no check box pictures in the shipped options screen";
  Run("", [&](TPlatform* p, const char*) {
    p->SetDisplay(800, 600, false);
    ASSERT_TRUE(p->GetDisplayHandler()->IsDeviceReady());
    TWindowManager* wm = TWindowManager::Get();
    TModalWindow* screen = new TModalWindow();
    wm->PushModal(screen);
    std::string code = "MakeDialog{ Button{ name='box', type=kToggle, x=100, y=100, w=36, h=36, graphics={ '" +
                       pictures[0] + "', '" + pictures[1] + "', '" + pictures[2] + "', '" + pictures[3] + "' } } }";
    ASSERT_TRUE(wm->RunScriptString(screen, str(code.c_str()))) << LogText();
    TButton* box = CastToButton(screen->FindChild("box"));
    ASSERT_NE(box, nullptr);
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(host::NativeWindow(p->GetWindow())), 780, 20);
    Mouse(p, WM_MOUSEMOVE, 780, 20);
    std::vector<uint32_t> looks[2];
    int w = 0, h = 0;
    for (int on = 0; on < 2; ++on) {
      box->SetChecked(on == 1);
      Pump(p, 10);
      looks[on] = ReadBackBuffer(&w, &h);
      ASSERT_EQ(800, w);
    }
    SaveFrame(looks[1], w, h, "gl_options_box_on.png");
    int differ = 0;
    for (int y = 100; y < 136; ++y)
      for (int x = 100; x < 136; ++x) {
        TRgb a = At(looks[0], w, x, y), b = At(looks[1], w, x, y);
        differ += !Near(a, b, 80);
      }
    // A quarter of the box at least, far apart: a new fill and a tick, not
    // a shade or an edge.
    RecordProperty("differing", differ);
    EXPECT_GE(differ, 36 * 36 / 4) << "off and on differ in " << differ << " pixels";
  });
}
