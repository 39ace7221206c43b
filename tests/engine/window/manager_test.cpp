// The window manager: the modal stack, focus and capture, routing, the
// message queue with its listeners, and the frame.
#include "support/window_fixture.h"

using namespace wintest;

namespace {

typedef std::vector<std::pair<int, std::string>> TSeen;

class ManagerTest : public WindowFixture {};

// A listener that changes the listener list while it is asked.
struct TMeddler : TMessageListener {
  TWindowManager* wm;
  TSeen* seen;
  TMessageListener* victim = nullptr;
  TMeddler(TWindowManager* w, TSeen* s) : wm(w), seen(s) {}
  bool OnMessage(TMessage* m) override {
    seen->push_back({-1, m->GetName().c_str()});
    if (victim && wm->RemoveMessageListener(victim)) {
      delete victim;
      victim = nullptr;
    }
    wm->AddMessageListener(new TRecorder(seen, 99));
    return false;
  }
};

// A window that leaves its capture-holding state and notes what it got.
struct Catcher : TWindow {
  std::vector<std::string> got;
  bool OnMouseMove(const TPoint& p) override {
    got.push_back("move " + std::to_string(p.mX) + "," + std::to_string(p.mY));
    return true;
  }
  bool OnMouseLeave() override {
    got.push_back("leave");
    return true;
  }
  bool OnKeyDown(unsigned char k, int) override {
    got.push_back("key " + std::to_string(k));
    return true;
  }
};

}  // namespace

TEST_F(ManagerTest, PushAndPopKeepTheStackFocusAndSizes) {
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_EQ(root->GetRect(), TRect(0, 0, 800, 600));
  TModalWindow* a = new TModalWindow();
  wm->PushModal(a);
  EXPECT_EQ(wm->GetTopModal(), a);
  EXPECT_EQ(a->GetParent(), root);
  EXPECT_EQ(a->GetRect(), TRect(0, 0, 800, 600));  // zero size takes the parent's
  EXPECT_EQ(wm->GetFocus(), a);
  EXPECT_EQ(script->GetCurrentWindow(), a);
  TSeen seen;
  wm->AddMessageListener(new TRecorder(&seen));
  str id = a->GetIdString();
  wm->PopModal();
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_EQ(wm->GetFocus(), root);
  EXPECT_EQ(script->GetCurrentWindow(), root);
  Idle();  // deleted at the next event; its closed notice follows
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (std::pair<int, std::string>{kModalClosed, id.c_str()}));
}

TEST_F(ManagerTest, TheRootIsNeverPopped) {
  wm->PopModal();
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_TRUE(Logged("PopModal: the root window stays"));
  wm->PostMessage(new TMessage(kCloseWindow, root->GetIdString()));
  Idle();
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_EQ(wm->GetModals().size(), 1u);
}

TEST_F(ManagerTest, ACloseForALowerModalClosesThatOneOrIsSwallowed) {
  TModalWindow* lower = new TModalWindow();
  wm->PushModal(lower);
  TWindow* inLower = new TWindow();
  lower->AddChild(inLower, true);
  TModalWindow* top = new TModalWindow();
  wm->PushModal(top);
  // Untargeted: the top modal's chain sees a name that is not its own.
  wm->PostMessage(new TMessage(kCloseWindow, lower->GetIdString()));
  Idle();
  EXPECT_EQ(wm->GetTopModal(), top);
  EXPECT_TRUE(Logged("NOT Closing window because of name mismatch"));
  // Aimed at a window of the lower modal: that level goes (with the one
  // pushed above it), never just the top.
  TModalWindow* third = new TModalWindow();
  wm->PushModal(third);
  EXPECT_EQ(wm->GetModals().size(), 4u);
  wm->PostMessage(new TMessage(kCloseWindow, top->GetIdString(), top));
  Idle();
  EXPECT_EQ(wm->GetTopModal(), lower);
  EXPECT_TRUE(Logged("Closing window because of kCloseWindow"));
  wm->PostMessage(new TMessage(kCloseWindow, lower->GetIdString(), inLower));
  Idle();
  EXPECT_EQ(wm->GetTopModal(), root);
}

TEST_F(ManagerTest, CaptureGetsEveryMouseEventAndALeaveOutsideIt) {
  Catcher* c = new Catcher();
  c->SetPosition(100, 100);
  root->AddChild(c, true);
  c->SetSize(50, 50);
  wm->SetCapture(c);
  Send(kEventMouseMove, 120, 130);
  Send(kEventMouseMove, 300, 300);
  std::vector<std::string> expect = {"move 20,30", "leave", "move 200,200"};
  EXPECT_EQ(c->got, expect);
  c->got.clear();
  Send(kEventMouseLeft, 0, 0);
  EXPECT_EQ(c->got, std::vector<std::string>{"leave"});
  // Keys go to the focus window.
  wm->SetFocus(c);
  c->got.clear();
  Key(40);
  EXPECT_EQ(c->got, std::vector<std::string>{"key 40"});
  // Pushing a modal ends every capture with a leave.
  c->got.clear();
  wm->PushModal(new TModalWindow());
  EXPECT_EQ(c->got, std::vector<std::string>{"leave"});
  EXPECT_TRUE(wm->GetCaptures().empty());
}

TEST_F(ManagerTest, MessagesGoInOrderListenersFirstAndListsMayChangeMeanwhile) {
  TSeen seen;
  TMeddler* meddler = new TMeddler(wm, &seen);
  TRecorder* victim = new TRecorder(&seen, 42);
  meddler->victim = victim;
  wm->AddMessageListener(meddler);
  wm->AddMessageListener(victim);
  for (const char* n : {"one", "two", "three"}) wm->PostMessage(new TMessage(0, n));
  wm->ProcessMessages();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].second, "one");
  // The victim was removed before it was asked; the added listeners are
  // asked from the next message on.
  for (auto& s : seen) EXPECT_NE(s.first, 42);
  std::vector<std::string> order;
  for (auto& s : seen)
    if (s.first == -1) order.push_back(s.second);
  EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "three"}));
  // A listener that takes a message ends its delivery.
  seen.clear();
  wm->PostMessage(new TMessage(99, "taken"));
  wm->ProcessMessages();
  int takers = 0;
  for (auto& s : seen) takers += s.first == 99;
  EXPECT_EQ(takers, 1);
}

TEST_F(ManagerTest, QuitNowStillReachesTheListeners) {
  TSeen seen;
  wm->AddMessageListener(new TRecorder(&seen));
  wm->PostMessage(new TMessage(kQuitNow, "bye"));
  Idle();
  EXPECT_TRUE(wm->QuitRequested());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, kQuitNow);
}

TEST_F(ManagerTest, MessagesWithoutAnyReceiverAreDeletedSafely) {
  wm->PostMessage(nullptr);
  wm->DispatchMessage(nullptr);
  wm->SendToScript(nullptr, nullptr);
  TWindowManager bare;  // no script, no root
  bare.PostMessage(new TMessage(0, "nobody"));
  bare.ProcessMessages();
  bare.SendToScript(new TMessage(0, "no script"), nullptr);
  EXPECT_EQ(bare.GetQueueLength(), 0u);
  // The fixture's manager is the current one again for the rest.
}

// A screen or a dialog at rest draws no frame, yet the cursor must follow
// the pointer over it: each idle turn without a frame offers the display a
// cursor-only present; a turn that draws a frame shows the cursor with it.
TEST_F(ManagerTest, AScreenOrDialogsAtRestStillPresentTheMovingCursor) {
  for (int dialogs : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(dialogs) + " dialogs");
    TWindow* top = root;
    for (int i = 0; i < dialogs; ++i) {
      TModalWindow* d = new TModalWindow();
      wm->PushModal(d);
      d->SetSize(200, 100);
      top = d;
    }
    TWindow* button = new TWindow();
    top->AddChild(button, true);
    button->SetSize(20, 20);
    Idle();
    for (bool changed : {false, false, true, false}) {
      SCOPED_TRACE(changed ? "a button changed" : "at rest");
      if (changed) button->Invalidate();
      int frames = windraw::FramesEnded(), presents = windraw::CursorPresents();
      Idle();
      EXPECT_EQ(frames + (changed ? 1 : 0), windraw::FramesEnded());
      EXPECT_EQ(presents + (changed ? 0 : 1), windraw::CursorPresents());
    }
    while (wm->GetTopModal() != wm->GetRoot()) wm->PopModal();
    Idle();
  }
}

TEST_F(ManagerTest, TopModalOnlyAndNothingDirtyDrawNothingBelow) {
  struct Counter : TWindow {
    int draws = 0;
    void Draw() override { draws++; }
  };
  Counter* below = new Counter();
  root->AddChild(below, true);
  below->SetSize(10, 10);
  TModalWindow* top = new TModalWindow();
  wm->PushModal(top);
  Idle();
  EXPECT_EQ(below->draws, 1);
  EXPECT_TRUE(Run("SetTopModalOnly(true)"));
  EXPECT_TRUE(wm->GetTopModalOnly());
  below->Invalidate();
  Idle();
  EXPECT_EQ(below->draws, 1);
  EXPECT_FALSE(Run("SetTopModalOnly('yes')"));
  EXPECT_TRUE(wm->GetTopModalOnly());
}
