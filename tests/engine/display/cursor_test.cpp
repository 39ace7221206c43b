// The software cursor: saved and restored screen under overlapping moves,
// clipping at the window edge, and the cursor thread's bounded wait.
#include <cstring>
#include <future>
#include <thread>

#include "support/display_fixture.h"
#include "engine/display/drawcontext.h"
#include "engine/display/texture.h"

namespace {
constexpr DWORD kKey = 0xFF00FF;  // magenta: the colour key on XRGB
constexpr DWORD kWhite = 0xFFFFFF;

// A 16 x 16 cursor: white with a keyed (transparent) border of 2 pixels.
TTextureRef MakeCursor() {
  TTextureRef t = TTexture::Create(16, 16, false);
  if (!t) return t;
  uint8_t* p = nullptr;
  int pitch = 0;
  if (!t->Lock(&p, nullptr, nullptr, &pitch)) return TTextureRef();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool border = x < 2 || y < 2 || x >= 14 || y >= 14;
      uint8_t* o = p + y * pitch + x * 4;
      o[0] = 255;
      o[1] = border ? 0 : 255;
      o[2] = 255;
      o[3] = 255;
    }
  t->Unlock();
  return t;
}

void Pattern(IDirectDrawSurface7* s) {
  for (int y = 0; y < s->Height(); ++y)
    for (int x = 0; x < s->Width(); ++x) s->WritePixel(x, y, (DWORD)((x * 7 + y * 13) & 0xffff) | 0x200000);
}
}  // namespace

class CursorTest : public DisplayTest {
 protected:
  void SetUpCursor(bool fullscreen) {
    Display(fullscreen);
    ASSERT_TRUE(HasDevice());
    ctx = handler->GetContext();
    front = ctx->GetFrontBuffer();
    Pattern(front);
    Pattern(ctx->GetBackBuffer());
    cursor = MakeCursor();
    ASSERT_TRUE(cursor);
    ASSERT_TRUE(handler->SetCursor(cursor, 3, 2));
    EXPECT_TRUE(handler->HasCursorImage());
    before = front->mPixels;
    host.displayResets = 0;  // the set-up's own
  }
  // The system pointer at a logical position of the window.
  void PointAt(int x, int y) {
    const RECT& r = ctx->GetDisplay().GetScreenBounds();
    host.cursor = TPoint(r.left + x, r.top + y);
  }
  TDXContext* ctx = nullptr;
  IDirectDrawSurface7* front = nullptr;
  TTextureRef cursor;
  std::vector<uint8_t> before;
};

TEST_F(CursorTest, OverlappingMovesAndAHideLeaveTheScreenAsItWas) {
  SetUpCursor(false);
  const RECT& r = ctx->GetDisplay().GetScreenBounds();
  struct Move {
    int x, y;
    bool thread;  // through the cursor thread's call (-1, -1)
  } moves[] = {{100, 100, false}, {104, 103, false}, {110, 98, true}, {109, 99, true}, {109, 99, true},
               {120, 120, false}, {118, 125, true},  {300, 200, false}, {305, 204, true}, {1, 1, false},
               {0, 0, true},      {7, 9, false}};
  bool drewSomewhere = false;
  for (const Move& m : moves) {
    SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
    PointAt(m.x, m.y);
    TPoint at = m.thread ? handler->DrawCursor(-1, -1) : handler->DrawCursor(m.x, m.y);
    EXPECT_EQ(TPoint(m.x, m.y), at);
    // The image's inside is drawn at the position less the hot spot.
    int sx = r.left + m.x - 3 + 5, sy = r.top + m.y - 2 + 5;
    if (front->ReadPixel(sx, sy) == kWhite) drewSomewhere = true;
    EXPECT_EQ(kWhite, front->ReadPixel(sx, sy));
    // The keyed border shows the screen.
    int bx = r.left + m.x - 3, by = r.top + m.y - 2;
    EXPECT_NE(kKey, front->ReadPixel(bx, by));
  }
  EXPECT_TRUE(drewSomewhere);
  EXPECT_NE(before, front->mPixels);
  handler->HideCursor();
  EXPECT_EQ(before, front->mPixels);
}

TEST_F(CursorTest, AFrameCarriesTheCursorAndTheBackBufferKeepsTheScene) {
  SetUpCursor(false);
  handler->DrawCursor(50, 50);
  PointAt(50, 50);
  std::vector<uint8_t> scene = ctx->GetBackBuffer()->mPixels;
  ASSERT_TRUE(handler->BeginDraw(true));
  handler->EndDraw(true);
  const RECT& r = ctx->GetDisplay().GetScreenBounds();
  EXPECT_EQ(kWhite, front->ReadPixel(r.left + 50, r.top + 50));
  EXPECT_EQ(scene, ctx->GetBackBuffer()->mPixels);
}

TEST_F(CursorTest, ClippedAtTheWindowEdge) {
  SetUpCursor(false);
  const RECT& r = ctx->GetDisplay().GetScreenBounds();
  ASSERT_EQ(900, r.right);
  // Partly past the right edge: drawn up to the edge, nothing beyond it.
  EXPECT_EQ(TPoint(795, 300), handler->DrawCursor(795, 300));
  EXPECT_EQ(kWhite, front->ReadPixel(r.right - 1, r.top + 300));
  for (int x = r.right; x < r.right + 16; ++x) {
    size_t at = (size_t)(r.top + 300) * front->mPitch + (size_t)x * 4;
    ASSERT_EQ(0, std::memcmp(&before[at], &front->mPixels[at], 4)) << x;
  }
  // Wholly outside the client area: erased and not drawn.
  handler->DrawCursor(805, 300);
  EXPECT_EQ(before, front->mPixels);
  EXPECT_EQ(0, host.displayResets.load());
}

TEST_F(CursorTest, NearTheDesktopEdgeInFullScreenItIsDrawnClipped) {
  SetUpCursor(true);
  for (int i = 0; i < 5; ++i) {
    PointAt(798, 599);
    EXPECT_EQ(TPoint(798, 599), i == 0 ? handler->DrawCursor(798, 599) : handler->DrawCursor(-1, -1));
  }
  // No full redraw is asked for, and the visible corner shows the cursor.
  EXPECT_EQ(0, host.displayResets.load());
  EXPECT_EQ(kWhite, front->ReadPixel(799, 599));
  handler->HideCursor();
  EXPECT_EQ(before, front->mPixels);
}

TEST_F(CursorTest, TheCursorThreadSkipsATickWhileTheLockIsBusy) {
  SetUpCursor(false);
  handler->DrawCursor(40, 40);
  std::vector<uint8_t> drawn = front->mPixels;
  std::promise<void> locked, release;
  std::thread holder([&] {
    std::lock_guard<std::recursive_timed_mutex> hold(ctx->GetMutex());
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  PointAt(200, 200);
  int skipped = ctx->mSkippedTicks;
  TPoint p = handler->DrawCursor(-1, -1);
  EXPECT_EQ(TPoint(40, 40), p);  // the stored position: nothing drawn
  EXPECT_EQ(skipped + 1, ctx->mSkippedTicks.load());
  EXPECT_EQ(drawn, front->mPixels);
  release.set_value();
  holder.join();
  EXPECT_EQ(TPoint(200, 200), handler->DrawCursor(-1, -1));
  EXPECT_NE(drawn, front->mPixels);
}

TEST_F(DisplayTest, NoCursorImageAnswersMinusOne) {
  Display(false);
  EXPECT_EQ(TPoint(-1, -1), handler->DrawCursor(-1, -1));
  EXPECT_FALSE(handler->HasCursorImage());
}

TEST_F(CursorTest, WithoutSaveSurfacesAMoveAsksForOneRedraw) {
  Display(false);
  ctx = handler->GetContext();
  cursor = MakeCursor();
  ASSERT_TRUE(cursor);
  // The two saves are the next surfaces made; the card has no room for them.
  sim->FailCall(host::dx::TDxCall::kCreateSurface, 1, DDERR_OUTOFVIDEOMEMORY);
  ASSERT_TRUE(handler->SetCursor(cursor, 0, 0));
  EXPECT_TRUE(ctx->mNoCursorSurfaces);
  host.displayResets = 0;
  PointAt(10, 10);
  handler->DrawCursor(-1, -1);
  handler->DrawCursor(-1, -1);
  handler->DrawCursor(-1, -1);
  EXPECT_EQ(1, host.displayResets.load());
  PointAt(20, 10);
  handler->DrawCursor(-1, -1);
  EXPECT_EQ(2, host.displayResets.load());
}

// Where the frame draws the cursor (the GL device), the event pump reads
// each mouse event's point before the window procedure draws the cursor, and
// the pump's hover and button events read the pointer too: a move read
// first still asks for its one redraw, through either way a move arrives.
TEST_F(CursorTest, AMoveTheEventPumpReadFirstStillAsksForOneRedraw) {
  sim->frontBufferFromAnyThread = false;
  SetUpCursor(false);
  PointAt(10, 10);
  handler->DrawCursor(10, 10);
  int resets = host.displayResets.load();
  struct {
    int x, y;
    bool thread;  // the cursor thread's call (-1, -1), else the window procedure's
  } moves[] = {{200, 150, false}, {300, 220, true}, {300, 220, true}, {300, 220, false}, {301, 220, false},
               {40, 40, true}};
  TPoint last(10, 10);
  for (const auto& m : moves) {
    SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y) + (m.thread ? " thread" : " window"));
    PointAt(m.x, m.y);
    EXPECT_EQ(TPoint(m.x, m.y), handler->GetCursorPos());
    EXPECT_EQ(TPoint(m.x, m.y), m.thread ? handler->DrawCursor(-1, -1) : handler->DrawCursor(m.x, m.y));
    if (!(last == TPoint(m.x, m.y))) resets++;
    last = TPoint(m.x, m.y);
    EXPECT_EQ(resets, host.displayResets.load());
  }
}

TEST_F(CursorTest, ALostCursorSurfaceIsRebuiltByTheRestoreTask) {
  SetUpCursor(false);
  handler->DrawCursor(60, 60);
  EXPECT_EQ(1, host.restoreTasks.GetCount());
  sim->FailCall(host::dx::TDxCall::kBlt, 1, DDERR_SURFACELOST);
  handler->DrawCursor(70, 70);
  EXPECT_TRUE(ctx->mSurfaceLost);
  host.restoreTasks.Run(0);
  EXPECT_FALSE(ctx->mSurfaceLost);
  EXPECT_TRUE(handler->HasCursorImage());
}

TEST_F(CursorTest, AWindowPastTheDesktopEdgeClipsTheCursorThere) {
  host.client = TRect(300, 200, 1100, 800);  // the window hangs off the 1024 x 768 desktop
  SetUpCursor(false);
  EXPECT_EQ(TPoint(720, 300), handler->DrawCursor(720, 300));  // screen x 1017..1033
  EXPECT_EQ(kWhite, front->ReadPixel(1023, 502));
  EXPECT_EQ(0, host.displayResets.load());
  handler->HideCursor();
  EXPECT_EQ(before, front->mPixels);
}

// Where only the drawing thread may present (the GL display), a wait of the
// main thread moves the cursor by presenting the last frame again with the
// cursor at the pointer: once per move, never inside a frame, and the
// picture around the cursor stays the frame's.
TEST_F(CursorTest, AWaitPresentsTheCursorWhereOnlyTheDrawingThreadMayPresent) {
  for (bool fullscreen : {false, true}) {
    SCOPED_TRACE(fullscreen ? "full screen" : "window");
    sim->frontBufferFromAnyThread = false;
    SetUpCursor(fullscreen);
    const RECT& r = ctx->GetDisplay().GetScreenBounds();
    // The window's first move: a redraw is asked for, nothing is blitted.
    PointAt(50, 50);
    EXPECT_EQ(TPoint(50, 50), handler->DrawCursor(50, 50));
    EXPECT_EQ(1, host.displayResets.load());
    ASSERT_TRUE(handler->BeginDraw(true));
    handler->EndDraw(true);
    std::vector<uint8_t> scene = ctx->GetBackBuffer()->mPixels;
    int presents = sim->presents;
    ASSERT_EQ(kWhite, front->ReadPixel(r.left + 50, r.top + 50));
    // Unmoved: nothing to present.
    handler->PresentCursor();
    EXPECT_EQ(presents, sim->presents);
    // Moved: one present, the cursor at the new place, the old place shows
    // the frame again.
    PointAt(200, 150);
    handler->PresentCursor();
    EXPECT_EQ(presents + 1, sim->presents);
    EXPECT_EQ(kWhite, front->ReadPixel(r.left + 200, r.top + 150));
    EXPECT_NE(kWhite, front->ReadPixel(r.left + 50, r.top + 50));
    if (!fullscreen) {
      // The window shows the frame, which the back buffer keeps without
      // its cursor.
      EXPECT_EQ(scene, ctx->GetBackBuffer()->mPixels);
      for (int y = 45; y < 65; ++y)
        for (int x = 45; x < 65; ++x)
          ASSERT_EQ(ctx->GetBackBuffer()->ReadPixel(x, y), front->ReadPixel(r.left + x, r.top + y)) << x << "," << y;
    }
    // Inside a frame the back buffer holds half a scene: no present.
    PointAt(300, 300);
    ASSERT_TRUE(handler->BeginDraw(true));
    handler->PresentCursor();
    EXPECT_EQ(presents + 1, sim->presents);
    handler->EndDraw(true);
    EXPECT_EQ(kWhite, front->ReadPixel(r.left + 300, r.top + 300));
    // The cursor thread never draws on such a display.
    std::vector<uint8_t> shownNow = front->mPixels;
    PointAt(400, 400);
    handler->DrawCursor(-1, -1);
    EXPECT_EQ(shownNow, front->mPixels);
  }
}
