// The window tree: adding and removing, hit testing, event fall-through,
// invalidation, drawing with clipping, and windows that go away while they
// are in use.
#include "support/window_fixture.h"

using namespace wintest;

namespace {

std::vector<std::string> gCalls;

// A window that records its handler calls and takes what it is told to.
struct Probe : TWindow {
  bool take = false;
  bool deleteSelf = false;
  TRect seenViewport;
  explicit Probe(const char* name, int x, int y, int w, int h, bool takes = false) : take(takes) {
    SetName(name);
    mRect = TRect(x, y, x + w, y + h);
  }
  void Note(const char* what, const TPoint& p) {
    gCalls.push_back(std::string(GetName().c_str()) + ":" + what + "@" + std::to_string(p.mX) + "," +
                     std::to_string(p.mY));
  }
  bool OnMouseDown(const TPoint& p) override {
    Note("down", p);
    if (deleteSelf) {
      GetParent()->RemoveChild(this);
      GetWindowManager()->DeleteWindow(this);
      // Still usable for the rest of the handler.
      gCalls.push_back(std::string("after delete ") + GetName().c_str());
    }
    return take;
  }
  bool OnMouseUp(const TPoint& p) override {
    Note("up", p);
    return take;
  }
  bool OnKeyDown(unsigned char k, int) override {
    gCalls.push_back(std::string(GetName().c_str()) + ":key " + std::to_string(k));
    return take;
  }
  void Draw() override {
    seenViewport = windraw::GetViewport();
    gCalls.push_back(std::string("draw ") + GetName().c_str());
  }
};

class TreeTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    gCalls.clear();
    wm->AddMessageListener(new TRecorder(&mSeen));
  }
  std::vector<std::pair<int, std::string>> mSeen;
};

}  // namespace

TEST_F(TreeTest, AddingGrowsTheParentKeepsOneEntryAndFrontIsTopmost) {
  TWindow* parent = new TWindow();
  parent->SetPosition(300, 200);
  root->AddChild(parent, true);
  Probe* a = new Probe("a", 0, 0, 100, 50);
  EXPECT_TRUE(parent->AddChild(a, true));
  EXPECT_EQ(parent->GetRect(), TRect(300, 200, 400, 250));
  EXPECT_TRUE(parent->AddChild(a, true));
  EXPECT_EQ(parent->GetChildren().size(), 1u);
  Probe* b = new Probe("b", 10, 10, 20, 20);
  parent->AddChild(b, true);
  EXPECT_EQ(parent->GetChildren().front(), b);
  // A failing Init keeps the window out.
  struct Refuses : TWindow {
    bool Init() override { return false; }
  };
  Refuses* r = new Refuses();
  EXPECT_FALSE(parent->AddChild(r, true));
  EXPECT_EQ(r->GetParent(), nullptr);
  EXPECT_EQ(parent->GetChildren().size(), 2u);
  delete r;
  // A deleted window leaves its parent's list.
  delete a;
  EXPECT_EQ(parent->GetChildren().size(), 1u);
  parent->RemoveChild(b);
  EXPECT_EQ(b->GetParent(), nullptr);
  delete b;
}

TEST_F(TreeTest, FindingByNameAndByPoint) {
  TWindow* outer = new Probe("outer", 100, 100, 200, 200);
  root->AddChild(outer, true);
  TWindow* mid = new Probe("mid", 50, 50, 100, 100);
  outer->AddChild(mid, true);
  TWindow* inner = new Probe("inner", 10, 10, 20, 20);
  mid->AddChild(inner, true);
  EXPECT_EQ(root->FindChild("inner"), inner);
  EXPECT_EQ(root->FindChild("inner", 2), nullptr);
  EXPECT_EQ(root->FindChild("outer", 1), outer);
  EXPECT_EQ(root->FindChild("Inner"), nullptr);
  struct {
    int x, y;
    TWindow* expect;
  } cases[] = {
      {165, 165, inner},  // inside all three
      {180, 180, inner},  // right and bottom edges are inside
      {181, 181, mid},
      {99, 99, root},
      {300, 300, outer},
  };
  for (auto& c : cases) EXPECT_EQ(root->FindWindowAt(TPoint(c.x, c.y)), c.expect) << c.x << "," << c.y;
  inner->ClearFlags(kWindowVisible);
  EXPECT_EQ(root->FindWindowAt(TPoint(165, 165)), mid);
  EXPECT_EQ(root->FindWindowAt(TPoint(165, 165), 0), nullptr);
}

TEST_F(TreeTest, ClicksFallThroughOverlappingSiblingsThenTheParent) {
  Probe* parent = new Probe("parent", 100, 100, 300, 300);
  root->AddChild(parent, true);
  Probe* back = new Probe("back", 0, 0, 100, 100);
  parent->AddChild(back, true);
  Probe* front = new Probe("front", 50, 50, 100, 100);
  parent->AddChild(front, true);
  Send(kEventLeftDown, 180, 180);
  std::vector<std::string> expect = {"front:down@30,30", "back:down@80,80", "parent:down@80,80"};
  EXPECT_EQ(gCalls, expect);
  // The click reached the modal unhandled: focus went to it, nothing posted.
  EXPECT_EQ(wm->GetFocus(), root);
  gCalls.clear();
  back->take = true;
  Send(kEventLeftDown, 180, 180);
  expect = {"front:down@30,30", "back:down@80,80"};
  EXPECT_EQ(gCalls, expect);
}

TEST_F(TreeTest, UnhandledInputAtAModalBecomesAPressAnyKeyNotice) {
  struct {
    int type, param;
    const char* name;  // nullptr: nothing posted
  } cases[] = {
      {kEventKeyDown, 'A', "raw:A"},
      {kEventLeftUp, 0, "mouse:up"},
      {kEventMouseMove, 0, nullptr},
      {kEventKeyUp, 'A', nullptr},
  };
  for (auto& c : cases) {
    mSeen.clear();
    Send(c.type, 10, 10, c.param);
    if (c.name) {
      ASSERT_EQ(mSeen.size(), 1u) << c.type;
      EXPECT_EQ(mSeen[0].first, kPressAnyKey);
      EXPECT_EQ(mSeen[0].second, c.name);
    } else {
      EXPECT_TRUE(mSeen.empty()) << c.type;
    }
  }
}

TEST_F(TreeTest, InvalidationClimbsToTheFirstOpaqueWindow) {
  Idle();  // the first frame empties the dirty set
  TWindow* outer = new TWindow();
  root->AddChild(outer, true);
  outer->SetSize(400, 400);
  TWindow* opaque = new TWindow();
  opaque->SetFlags(kWindowOpaque);
  outer->AddChild(opaque, true);
  opaque->SetSize(200, 200);
  TWindow* child = new TWindow();
  opaque->AddChild(child, true);
  child->SetSize(50, 50);
  wm->FlushDirty();
  outer->ClearFlags(kWindowDirty);
  TRect zeroRight(0, 0, 0, 10);
  child->Invalidate(&zeroRight);
  EXPECT_FALSE(wm->IsDirty(child));
  TRect r(0, 0, 10, 10);
  child->Invalidate(&r);
  EXPECT_TRUE(wm->IsDirty(child));
  EXPECT_TRUE(wm->IsDirty(opaque));
  EXPECT_FALSE(wm->IsDirty(outer));
}

// A window that repaints whole whatever part of it is marked, as a game
// board does.
struct Widener : Probe {
  using Probe::Probe;
  bool AddDirtyRect(TRect* rect) override {
    if (!rect) return false;
    GetClientRect(rect);
    return true;
  }
};

TEST_F(TreeTest, AWindowWideningItsMarkPastItsParentLeavesNoSiblingUndrawn) {
  // The front window reaches 10 px below its parent (a shaken board over
  // the sky): marking it widens every mark to its whole area, which the
  // parent's mark already holds. The window behind it must be drawn again
  // with it, frame after frame, or its moving pictures pile up there.
  TWindow* panel = new TWindow();
  root->AddChild(panel, true);
  panel->SetSize(400, 400);
  Probe* behind = new Probe("behind", 0, 0, 400, 400);
  panel->AddChild(behind, true);
  Widener* front = new Widener("front", 0, 0, 400, 400);
  panel->AddChild(front, true);
  front->SetSize(400, 410);
  Idle();
  for (int frame = 0; frame < 3; frame++) {
    gCalls.clear();
    front->Invalidate();
    Idle();
    std::vector<std::string> expect = {"draw behind", "draw front"};
    EXPECT_EQ(gCalls, expect) << "frame " << frame;
  }
}

TEST_F(TreeTest, DrawingSkipsHiddenWindowsClipsToTheParentAndDrawsBackToFront) {
  TWindow* panel = new TWindow();
  panel->SetPosition(100, 100);
  root->AddChild(panel, true);
  Probe* first = new Probe("first", 50, 50, 200, 200);
  panel->AddChild(first, true);
  panel->SetSize(100, 100);  // adding grew it to cover the child
  Probe* second = new Probe("second", 0, 0, 10, 10);
  panel->AddChild(second, true);
  Probe* hidden = new Probe("hidden", 0, 0, 10, 10);
  panel->AddChild(hidden, true);
  hidden->SetVisible(false);
  gCalls.clear();
  Idle();
  std::vector<std::string> expect = {"draw first", "draw second"};
  EXPECT_EQ(gCalls, expect);
  // The child reaching past its parent draws inside the parent's area only.
  EXPECT_EQ(first->seenViewport, TRect(150, 150, 200, 200));
  // Nothing dirty: the next frame draws nothing.
  gCalls.clear();
  int frames = windraw::FramesEnded();
  Idle();
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(windraw::FramesEnded(), frames);
}

TEST_F(TreeTest, AWindowDeletedInItsOwnHandlerLivesUntilTheNextEvent) {
  Probe* p = new Probe("doomed", 10, 10, 50, 50);
  p->deleteSelf = true;
  root->AddChild(p, true);
  wm->PostMessage(new TMessage(0, "for doomed", p));
  Send(kEventLeftDown, 20, 20);
  EXPECT_EQ(gCalls[0], "doomed:down@10,10");
  EXPECT_EQ(gCalls[1], "after delete doomed");
  // Its queued message lost its target and went to the listeners.
  ASSERT_FALSE(mSeen.empty());
  EXPECT_EQ(mSeen[0].second, "for doomed");
  EXPECT_TRUE(wm->IsPendingDelete(p));
  Idle();
  EXPECT_FALSE(wm->IsPendingDelete(p));
  EXPECT_EQ(root->FindChild("doomed"), nullptr);
}

TEST_F(TreeTest, AWindowDestroyedWithTheFocusOrTheCaptureIsForgotten) {
  Probe* p = new Probe("focus", 10, 10, 50, 50);
  root->AddChild(p, true);
  wm->SetFocus(p);
  EXPECT_EQ(wm->SetCapture(p), nullptr);
  EXPECT_EQ(wm->SetCapture(p), p);  // a second capture neither duplicates nor changes
  EXPECT_EQ(wm->GetCaptures().size(), 1u);
  root->SetFocusWindow(p);
  delete p;
  EXPECT_EQ(wm->GetFocus(), nullptr);
  EXPECT_TRUE(wm->GetCaptures().empty());
  EXPECT_EQ(root->GetFocusWindow(), nullptr);
  // Keys and clicks go on to the modal.
  mSeen.clear();
  Key('Q');
  Send(kEventLeftDown, 20, 20);
  ASSERT_EQ(mSeen.size(), 1u);
  EXPECT_EQ(mSeen[0].second, "raw:Q");
}

TEST_F(TreeTest, SerialIdsAndCreationByClassId) {
  TWindow::ResetSerialForTests(0);
  TWindow a;
  TWindow b;
  EXPECT_EQ(a.GetIdString(), "       0");
  EXPECT_EQ(b.GetId(), a.GetId() + 1);
  EXPECT_EQ(CreateWindowOfClass(TModalWindow::Id()), nullptr);
  TWindow* made = CreateWindowOfClass(TWindow::Id());
  ASSERT_NE(made, nullptr);
  delete made;
  TButton button;
  EXPECT_TRUE(button.IsKindOf(TLayeredWindow::Id()));
  EXPECT_TRUE(button.IsKindOf(TWindow::Id()));
  EXPECT_EQ(CastToText(&button), nullptr);
  EXPECT_EQ(CastToButton(&button), &button);
}
