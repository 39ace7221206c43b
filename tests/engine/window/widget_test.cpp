// Widgets: text edits, text links, buttons, dialogs, sliders, scrolled
// windows, hover pop-ups, the cross-sell window and the movie host.
#include "engine/window/dialog.h"
#include "engine/window/flashhost.h"
#include "engine/window/mousehover.h"
#include "engine/window/scrolledwindow.h"
#include "engine/window/slider.h"
#include "support/window_fixture.h"
#include "engine/window/xsellwindow.h"

using namespace wintest;

namespace {

typedef std::vector<std::pair<int, std::string>> TSeen;

// A text block with links in fixed places, for link tests.
struct TLinkBlock : TTextBlock {
  str text;
  int scroll = 0;
  int maxScroll = 0;
  int lines = 1;
  int height = 16;
  str hover;
  void SetText(const str& t) override { text = t; }
  str GetText() const override { return text; }
  void SetColor(const TColor&) override {}
  TColor GetColor() const override { return TColor(); }
  void SetRotation(float, int, int) override {}
  void GetBounds(TRect* out) const override { *out = TRect(0, 0, 100, height); }
  int GetLineCount() const override { return lines; }
  int GetMaxScroll(float, int) const override { return maxScroll; }
  int GetScroll() const override { return scroll; }
  void SetScroll(int s) override { scroll = s; }
  // "go" on the left half of the first 20 pixels' rows, none elsewhere.
  str GetLinkAt(const TPoint& p, int) const override { return p.mY < 20 && p.mX < 50 ? str("go") : str(); }
  bool SetHoverLink(const TPoint* p, int s) override {
    str now = p ? GetLinkAt(*p, s) : str();
    bool changed = now != hover;
    hover = now;
    return changed;
  }
  void Draw(const TRect&, float, int, float) override {}
};

struct TSoundLog : TButtonSoundPlayer {
  std::vector<std::string> played;
  void Play(const TButton* b, int slot, const str& path) override {
    played.push_back(std::string(b->GetName().c_str()) + " " + std::to_string(slot) + " " + path.c_str());
  }
};

class WidgetTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    wm->AddMessageListener(new TRecorder(&mSeen));
    TButton::SetSoundPlayer(&mSounds);
    windraw::SetFallbackClipboard(str());
  }
  void TearDown() override {
    TButton::SetSoundPlayer(nullptr);
    SetTextBlockFactory(TTextBlockFactory());
    host::ax::SetControlMaker(nullptr);
    WindowFixture::TearDown();
  }
  int Count(int type) {
    int n = 0;
    for (auto& s : mSeen) n += s.first == type;
    return n;
  }
  // Button presses go to the button's parent and climb to the modal's
  // script, which queues them while it is not waiting.
  int QueuedPresses() {
    Run("qn = 0 for i = 1, table.getn(gMessageQueue) do if gMessageQueue[i].type == kButtonPress then qn = qn + 1 end end");
    return (int)Number("qn");
  }
  TTextEdit* MakeEdit(const char* name, int length = 10, const char* extra = "") {
    Run(std::string("MakeDialog{ TextEdit{ name='") + name + "', w=100, h=20, length=" + std::to_string(length) +
        extra + " } }");
    return CastToTextEdit(root->FindChild(name));
  }
  TSeen mSeen;
  TSoundLog mSounds;
};

}  // namespace

TEST_F(WidgetTest, TypingHonoursTheLimitTheIgnoreSetAndControlCharacters) {
  TTextEdit* e = MakeEdit("name", 3, ", ignore='-'");
  ASSERT_NE(e, nullptr);
  wm->SetFocus(e);
  Type("ab-c");
  EXPECT_EQ(e->GetText(), "abc");
  EXPECT_EQ(Count(kEditNotify), 4);  // the ignored '-' is still a handled key
  mSeen.clear();
  Char('d');  // an eleventh-character case: the limit refuses, nothing posted
  Char(7);
  Char(0xE9);  // codes from 128 up are refused too
  EXPECT_EQ(e->GetText(), "abc");
  EXPECT_EQ(Count(kEditNotify), 0);
  // Caret moves and Backspace in the middle.
  Key(37);
  Key(37);
  EXPECT_EQ(e->GetCaret(), 1);
  Char(8);
  EXPECT_EQ(e->GetText(), "bc");
  EXPECT_EQ(e->GetCaret(), 0);
  Key(37);  // at the start: still handled
  EXPECT_EQ(e->GetCaret(), 0);
  Key(39);
  Key(39);
  Key(39);
  EXPECT_EQ(e->GetCaret(), 2);
}

TEST_F(WidgetTest, PasteIsCutToTheLimitAndCleaned) {
  TTextEdit* e = MakeEdit("code", 6, ", ignore=' '");
  wm->SetFocus(e);
  struct {
    const char* clip;
    int key, mods;
    const char* expect;
  } cases[] = {
      {"a b\tcdefghij", 'V', kModControl, "abcd"},  // cut to 6, then blanks and the tab dropped
      {"xyz", 45, 0, "xyz"},                        // Insert pastes too
      {"", 'V', kModControl, "xyz"},                // an empty clipboard changes nothing
      {"qq", 'V', 0, "xyz"},                        // V without Ctrl is no paste
  };
  for (auto& c : cases) {
    windraw::SetFallbackClipboard(c.clip);
    mSeen.clear();
    Key(c.key, c.mods);
    EXPECT_EQ(e->GetText(), c.expect) << c.clip;
    // A paste tells the edit's watchers as a typed key does; no paste, no word.
    bool pasted = c.clip[0] && (c.key == 45 || c.mods);
    EXPECT_EQ(Count(kEditNotify), pasted ? 1 : 0) << c.clip;
  }
  EXPECT_EQ(e->GetCaret(), 3);
}

TEST_F(WidgetTest, PasswordCaretBlinkAndTabRing) {
  TTextEdit* a = MakeEdit("a", 10, ", password=true, label='abc'");
  TTextEdit* b = MakeEdit("b");
  TTextEdit* c = MakeEdit("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetTabRing(), c->GetTabRing());
  wm->SetFocus(a);
  FakeTime() = 10000 + 800 * 5 + 500;  // the visible half of the blink (the clock started at 10000)
  a->UpdateDisplay();
  EXPECT_EQ(a->GetShownText(), "***<cursor>");
  FakeTime() += 400;
  a->UpdateDisplay();
  EXPECT_EQ(a->GetShownText(), "***");
  // Typed mark-up is shown as typed.
  wm->SetFocus(b);
  Type("<b>");
  FakeTime() += 400;
  b->UpdateDisplay();
  EXPECT_EQ(b->GetText(), "<b>");
  EXPECT_EQ(b->GetShownText(), "\\<b><cursor>");
  wm->SetFocus(c);
  Char(9);
  EXPECT_EQ(wm->GetFocus(), a);  // after the last comes the first
  Char(9);
  EXPECT_EQ(wm->GetFocus(), b);
}

TEST_F(WidgetTest, TextsInvalidateOnChangeAndLinksPressNamedButtons) {
  SetTextBlockFactory([](const str&, int, int, int, const TFontSpec&) { return new TLinkBlock(); });
  ASSERT_TRUE(Run(
      "MakeDialog{ Button{ name='go', w=10, h=10, x=500, y=500 },"
      "  Text{ name='t', x=0, y=0, w=100, h=40 } }"));
  TText* t = CastToText(root->FindChild("t"));
  ASSERT_NE(t, nullptr);
  Idle();
  t->SetText("first");
  EXPECT_FALSE(wm->IsDirty(t));  // from empty: no redraw by itself
  t->SetText("second");
  EXPECT_TRUE(wm->IsDirty(t));
  Click(10, 10);
  Idle();
  ASSERT_EQ(QueuedPresses(), 1);
  // A link whose id names nothing, and outside text, press nothing.
  root->FindChild("go")->SetName("gone");
  Click(10, 10);
  Idle();
  EXPECT_TRUE(Logged("ERROR: Command window go not found"));
  root->FindChild("gone")->SetName("go");
  t->SetOutsideText("<a id='go'>x</a>");
  EXPECT_EQ(t->GetText(), "\\<a id='go'>x\\</a>");
  Click(10, 10);
  Idle();
  EXPECT_EQ(QueuedPresses(), 1);
  // Scrolling by a fraction of the longest scroll.
  static_cast<TLinkBlock*>(t->GetBlock())->maxScroll = 4;
  t->SetScroll(0.5f, 0);
  EXPECT_EQ(t->GetBlock()->GetScroll(), 2);
}

TEST_F(WidgetTest, ButtonStatesLayersAndSounds) {
  ASSERT_TRUE(Run(
      "MakeDialog{ Button{ name='p', w=40, h=40, sound='click.ogg', rolloversound='over.ogg' },"
      "  Button{ name='t', type=kToggle, x=100, w=40, h=40 } }"));
  TButton* p = CastToButton(root->FindChild("p"));
  TButton* t = CastToButton(root->FindChild("t"));
  ASSERT_TRUE(p && t);
  struct {
    int type, x;
    int state, layer;
  } steps[] = {
      {kEventMouseMove, 10, TButton::kRolledOver, 2},
      {kEventLeftDown, 10, TButton::kPressed, 1},
      {kEventLeftUp, 10, TButton::kRolledOver, 2},
      {kEventMouseMove, 300, TButton::kNormal, 0},
  };
  for (auto& s : steps) {
    Send(s.type, s.x, 10);
    EXPECT_EQ(p->GetState(), s.state) << s.type;
    EXPECT_EQ(p->GetLayer(), s.layer) << s.type;
  }
  std::vector<std::string> sounds = {"p 2 over.ogg", "p 1 click.ogg", "p 2 over.ogg"};
  EXPECT_EQ(mSounds.played, sounds);
  Idle();
  EXPECT_EQ(QueuedPresses(), 1);
  // A toggle flips after its press; checked and rolled over shows layer 3.
  Click(110, 10);
  EXPECT_TRUE(t->IsChecked());
  EXPECT_EQ(t->GetLayer(), 3);
  Send(kEventMouseMove, 300, 300);
  EXPECT_EQ(t->GetLayer(), 1);
  // Layer 5 does not exist on a four-layer button.
  t->SelectLayer(5);
  EXPECT_TRUE(Logged("ASSERT(layer<mNumberOfLayers) FAILED!!"));
  EXPECT_EQ(t->GetLayer(), 1);
}

TEST_F(WidgetTest, AHitMaskDecidesAndIsReadSafelyAtTheEdges) {
  TButton* b = new TButton();
  root->AddChild(b, true);
  b->SetSize(20, 20);
  // A 2 x 2 mask: dark on the left column, bright on the right.
  const uint32_t mask[4] = {0xff000000, 0xffffffff, 0xff101010, 0xff808080};
  b->SetMaskPixels(mask, 2, 2);
  struct {
    int x, y;
    bool outside;
  } cases[] = {{5, 5, true}, {15, 5, false}, {20, 20, false}, {0, 20, true}, {21, 5, true}};
  for (auto& c : cases) EXPECT_EQ(b->IsOutside(TPoint(c.x, c.y)), c.outside) << c.x << "," << c.y;
  // A window of no size divides by nothing.
  b->SetSize(0, 0);
  EXPECT_FALSE(b->IsOutside(TPoint(0, 0)));
  // A press on a dark pixel presses nothing and returns to normal.
  b->SetSize(20, 20);
  Send(kEventLeftDown, 5, 5);
  Send(kEventLeftUp, 5, 5);
  Idle();
  EXPECT_EQ(b->GetState(), TButton::kNormal);
  EXPECT_EQ(QueuedPresses(), 0);
}

TEST_F(WidgetTest, EnterPressesTheDefaultButtonThenSendsTheDefaultAction) {
  ASSERT_TRUE(Run("PushModal('d') MakeDialog{ Button{ name='ok', default=true, w=20, h=20 } }"));
  Char(13);
  EXPECT_EQ(QueuedPresses(), 1);
  root->FindChild("ok")->ClearFlags(kWindowVisible);
  // kDefaultAction climbs to the modal and reaches the waiting script's
  // queue; the listeners do not see it.
  TWindow* top = wm->GetTopModal();
  Char(13);
  EXPECT_EQ(QueuedPresses(), 1);
  EXPECT_EQ(wm->GetTopModal(), top);
  EXPECT_TRUE(Logged("TWindowScript::OnMessage: Queueing message"));
}

TEST_F(WidgetTest, ACloseButtonClosesItsDialogWithItsName) {
  WriteAsset("ask.lua", "MakeDialog{ Button{ name='no', close=true, w=40, h=20 } }");
  wm->PushDialog("ask.lua", "Body", "Title", "askdialog");
  TModalWindow* d = wm->GetTopModal();
  ASSERT_TRUE(d->IsKindOf(TDialog::Id()));
  EXPECT_EQ(d->GetRect(), TRect(380, 290, 420, 310));  // centred on the root
  TRect r;
  d->FindChild("no")->GetScreenRect(&r);
  Click(r.mX1 + 5, r.mY1 + 5);
  EXPECT_EQ(Global("gReturnValue"), "no");
  Idle();  // messages after a captured click wait for the next event
  EXPECT_EQ(wm->GetTopModal(), root);
  Idle();
  EXPECT_EQ(Count(kModalClosed), 1);
}

TEST_F(WidgetTest, DialogTextsArriveAsValuesNeverAsCode) {
  WriteAsset("show.lua", "shownBody = gDialogTable.body shownTitle = gDialogTable.title");
  const char* hostile = "]] injected = true --[[ <a id='ok'>x</a> \\";
  wm->PushDialog("show.lua", hostile, "t]]; injected = true; x=[[", "d");
  EXPECT_EQ(Number("injected"), 0);
  EXPECT_EQ(Global("shownBody"), "]] injected = true --[[ \\<a id='ok'>x\\</a> \\\\");
  EXPECT_EQ(Global("shownTitle"), "t]]; injected = true; x=[[");
  // Links of a dialog message open only web pages.
  TModalWindow* d = wm->GetTopModal();
  d->SendMessage(new TMessage(0, "http="));
  EXPECT_TRUE(Logged("TRACE:TDialog::OnMessage src/core/dialog, 62"));
  d->SendMessage(new TMessage(0, "http=https://example.org/game"));
  EXPECT_EQ(windraw::LastOpenedURL(), "https://example.org/game");
}

TEST_F(WidgetTest, SliderByMouse) {
  Slider::Register();
  ASSERT_TRUE(Run("MakeDialog{ Window{ name='host', w=200, h=300, Slider{ name='s', x=50, y=0, w=20, h=200 } } }"));
  Slider* s = CastTo<Slider>(root->FindChild("s"));
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->IsHorizontal());
  TBitmapWindow* knob = s->GetKnob();
  knob->SetSize(20, 20);  // no images without a display: give the knob a size
  s->SetValue(0.5f, false);
  EXPECT_EQ(knob->GetRect().mY1, 90);
  // Messages go to the parent, then up to the modal's script and the queue.
  struct {
    float value;
    bool quiet;
    float stored;
  } values[] = {{1.5f, false, 1.0f}, {-1.0f, false, 0.0f}, {0.25f, true, 0.25f}};
  for (auto& v : values) {
    s->SetValue(v.value, v.quiet);
    EXPECT_FLOAT_EQ(s->GetValue(), v.stored);
  }
  // A click on the rail below the knob pages down and leaves the value.
  Send(kEventLeftDown, 60, 190);
  EXPECT_FLOAT_EQ(s->GetValue(), 0.25f);
  Send(kEventLeftUp, 60, 190);
  auto released = [&] {
    Run("rn = 0 for i = 1, table.getn(gMessageQueue) do if gMessageQueue[i].type == 902 then rn = rn + 1 end end");
    return (int)Number("rn");
  };
  // Dragging the knob past the end, outside the slider with the button
  // held, gives 1 and keeps the drag; the release outside ends it with one
  // 902 and the knob's normal image.
  TRect k;
  knob->GetScreenRect(&k);
  Send(kEventLeftDown, k.mX1 + 5, k.mY1 + 5);
  EXPECT_TRUE(s->IsDragging());
  Send(kEventMouseMove, 60, 150);
  EXPECT_NEAR(s->GetValue(), 0.75f, 1e-6);
  Send(kEventMouseMove, 300, 400);
  EXPECT_TRUE(s->IsDragging());
  EXPECT_FLOAT_EQ(s->GetValue(), 1.0f);
  EXPECT_EQ(knob->GetRect().mY1, 180);
  Send(kEventMouseMove, 60, -40);  // and back past the top
  EXPECT_FLOAT_EQ(s->GetValue(), 0.0f);
  Send(kEventMouseMove, 60, 260);
  EXPECT_EQ(released(), 0);
  Send(kEventLeftUp, 300, 400);
  EXPECT_FALSE(s->IsDragging());
  EXPECT_FLOAT_EQ(s->GetValue(), 1.0f);
  EXPECT_TRUE(wm->GetCaptures().empty());
  EXPECT_EQ(released(), 1);
  // The pointer leaving the game window (or the capture going to another
  // window) ends a drag without a release notice: the button's release
  // may never come.
  knob->GetScreenRect(&k);
  Send(kEventLeftDown, k.mX1 + 5, k.mY1 + 5);
  ASSERT_TRUE(s->IsDragging());
  Send(kEventMouseLeft, 0, 0);
  EXPECT_FALSE(s->IsDragging());
  EXPECT_TRUE(wm->GetCaptures().empty());
  Send(kEventMouseMove, 60, 20);
  EXPECT_FLOAT_EQ(s->GetValue(), 1.0f);
  Send(kEventLeftUp, 60, 20);
  EXPECT_EQ(released(), 1);
}

TEST_F(WidgetTest, ScrolledWindowSnapsPagesAndCopesWithAnEmptyText) {
  ScrolledWindow::Register();
  ASSERT_TRUE(Run("MakeDialog{ ScrolledWindow{ name='sw', w=100, h=200, Text{ name='body', w=80, h=50 } } }"));
  ScrolledWindow* sw = CastToScrolledWindow(root->FindChild("sw"));
  ASSERT_NE(sw, nullptr);
  ASSERT_NE(sw->mSlider, nullptr);
  TText* body = CastToText(root->FindChild("body"));
  // An empty text pages by nothing, never by NaN.
  EXPECT_EQ(sw->GetPageFraction(), 0.0f);
  // Four lines of 50 pixels: the text is 4 times the content's height.
  body->SetText("a\nb\nc\nd");
  body->SetScale(1.0f);
  SetTextBlockFactory(TTextBlockFactory());
  EXPECT_NEAR(sw->GetPageFraction(), 50.0f / 16 / 4, 1e-6);
  struct {
    float set, expect;
  } snaps[] = {{0.985f, 1.0f}, {0.015f, 0.0f}, {0.5f, 0.5f}};
  for (auto& c : snaps) {
    sw->SetScroll(c.set, 0);
    EXPECT_FLOAT_EQ(sw->mSlider->GetValue(), c.expect) << c.set;
  }
  sw->mSlider->SetValue(0.1f, true);
  sw->SendMessage(new TMessage(kScrollPageUp, "s"));
  EXPECT_FLOAT_EQ(sw->mSlider->GetValue(), 0.0f);
}

// A list wider than tall still gets its slider upright along its right
// edge; only "hslider" lays it across.
TEST_F(WidgetTest, AScrolledListsSliderStandsAlongItsRightEdge) {
  ScrolledWindow::Register();
  struct {
    const char* keys;
    bool horizontal;
  } cases[] = {{"w=100, h=200", false}, {"w=300, h=100", false}, {"w=300, h=100, hslider=true", true}};
  int n = 0;
  for (auto& c : cases) {
    std::string name = "sw" + std::to_string(++n);
    ASSERT_TRUE(Run("MakeDialog{ ScrolledWindow{ name='" + name + "', " + c.keys +
                    ", Text{ w=80, h=50 } } }"));
    ScrolledWindow* sw = CastToScrolledWindow(root->FindChild(name.c_str()));
    ASSERT_NE(sw, nullptr);
    ASSERT_NE(sw->mSlider, nullptr);
    EXPECT_EQ(sw->mSlider->IsHorizontal(), c.horizontal) << c.keys;
    if (!c.horizontal) {
      EXPECT_EQ(sw->mSlider->GetHeight(), sw->GetHeight()) << c.keys;
      EXPECT_EQ(sw->mSlider->GetRect().mX1 + sw->mSlider->GetWidth(), sw->GetWidth()) << c.keys;
    }
  }
}

TEST_F(WidgetTest, HoverPopUpShowsOnceFadesAndPassesClicks) {
  Strings({{"OKhelp", "Press to go on"}});
  TMouseHover* hover = new TMouseHover();
  wm->SetMouseHover(hover);
  ASSERT_TRUE(Run("MakeDialog{ Button{ name='OK', x=700, y=100, w=90, h=20 }, Window{ name='quiet', w=10, h=10 } }"));
  EXPECT_FALSE(wm->HandleHover(root->FindChild("quiet"), TPoint(1, 1)));
  EXPECT_FALSE(Logged("quiethelp"));
  Send(kEventHover, 790, 110);
  TPopupWindow* p = hover->GetCurrent();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetTextBlock()->GetText(), "<i><font size='16'>Press to go on</font></i>");
  // Kept inside the screen on the right (no texture: a pop-up of no size).
  EXPECT_EQ(p->GetRect().mX1, 800 - p->GetWidth());
  // A second hover within 3 s shows nothing new.
  FakeTime() += 2999;
  Send(kEventHover, 790, 110);
  EXPECT_EQ(hover->GetCurrent(), p);
  // A move inside the hovered window keeps it; leaving starts the fade.
  Send(kEventMouseMove, 750, 110);
  EXPECT_FALSE(p->IsHiding());
  Send(kEventMouseMove, 100, 500);
  EXPECT_TRUE(p->IsHiding());
  EXPECT_EQ(hover->GetCurrent(), nullptr);
  for (int i = 0; i < 5; i++) Idle(60);
  EXPECT_TRUE(wm->GetOverlays().empty());
  // A click outside a new pop-up hides it and still reaches the button.
  FakeTime() += 4000;
  Send(kEventHover, 790, 110);
  ASSERT_NE(hover->GetCurrent(), nullptr);
  Send(kEventLeftDown, 750, 110);
  EXPECT_EQ(CastToButton(root->FindChild("OK"))->GetState(), TButton::kPressed);
  // Disabled pop-ups are not shown.
  hover->SetEnabled(false);
  FakeTime() += 4000;
  EXPECT_FALSE(wm->HandleHover(root->FindChild("OK"), TPoint(1, 1)));
}

// A click hides the pop-up at once and it is never drawn again: its fade
// must still end it, or every click leaves a dead overlay whose tick keeps
// the whole screen dirty.
TEST_F(WidgetTest, PopUpsHiddenByClicksLeaveNothingBehind) {
  Strings({{"sellhelp", "Sell this lot"}, {"buyhelp", "Buy a lot"}, {"zoomhelp", "Look closer"}});
  TMouseHover* hover = new TMouseHover();
  wm->SetMouseHover(hover);
  ASSERT_TRUE(Run("MakeDialog{ Button{ name='sell', x=640, y=100, w=120, h=30 },"
                  " Button{ name='buy', x=640, y=140, w=120, h=30 },"
                  " Button{ name='zoom', x=640, y=180, w=120, h=30 } }"));
  const int ys[3] = {115, 155, 195};
  int shown = 0;
  for (int i = 0; i < 200; i++) {
    int y = ys[i % 3];
    Send(kEventMouseMove, 700, y);
    Send(kEventHover, 700, y);
    shown += hover->GetCurrent() != nullptr;
    Send(kEventLeftDown, 700, y);
    Send(kEventLeftUp, 700, y);
    Idle(30);
    Idle(30);
  }
  EXPECT_GT(shown, 100);
  // The fades end within a few ticks; nothing is left among the overlays.
  for (int i = 0; i < 6; i++) Idle(50);
  EXPECT_TRUE(wm->GetOverlays().empty()) << wm->GetOverlays().size() << " overlays left";
  // Once the last deletion is drawn, a frame with nothing moving has
  // nothing to redraw.
  Idle(50);
  Idle(50);
  EXPECT_EQ(wm->GetDirtyCount(), 0u);
  EXPECT_FALSE(wm->IsDirty(wm->GetTopModal()));
}

TEST_F(WidgetTest, HideDuringTheFadeInStartsFromWhereItGot) {
  TMouseHover* hover = new TMouseHover();
  wm->SetMouseHover(hover);
  TPopupWindow* p = hover->Show(TPoint(10, 10), "x", TRect(0, 0, 50, 50));
  FakeTime() += 100;
  int32_t now = FakeTime();
  p->Hide();
  EXPECT_EQ(p->GetShownTime(), now + 45);
}

TEST_F(WidgetTest, CrossSellFillsItsSlotsFromItsXml) {
  std::string games;
  for (int n = 1; n <= 9; n++)
    games += "<gameinfo description=\"Game " + std::to_string(n) + "\" linktext=\"" + (n == 2 ? "Play" : "") +
             "\" link=\"https://example.org/" + std::to_string(n) + "\"></gameinfo>";
  WriteAsset("xsell/xsell.xml", "<xsell>" + games + "<centertext text1=\"A\" text2=\"B\"></centertext></xsell>");
  std::string layout = "MakeDialog{ XSellWindow{ name='x', w=800, h=600, ";
  for (int n = 1; n <= 8; n++)
    layout += "Text{ name='descrip" + std::to_string(n) + "', w=100, h=20 }, Button{ name='xsellbutton" +
              std::to_string(n) + "', x=100, y=200, w=40, h=20 }, ";
  layout += "Text{ name='centertext1', w=10, h=10 }, Window{ name='gamesite', w=10, h=10 } } } SetupXSell()";
  ASSERT_TRUE(Run(layout));
  XSellWindow* x = CastTo<XSellWindow>(root->FindChild("x"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(CastToText(x->FindChild("descrip1"))->GetText(), "Game 1");
  EXPECT_EQ(CastToText(x->FindChild("descrip2"))->GetText(),
            "Game 2 <u><font color=\"003cff\"><a id='xsellbutton2'>Play</a></font></u>");
  EXPECT_EQ(x->GetGameLink(7), "https://example.org/7");
  EXPECT_EQ(x->GetSiteLink(), "https://example.org/8");  // the eighth game's link; the ninth is dropped
  EXPECT_TRUE(Logged("more than 8 games in xsell.xml"));
  EXPECT_FALSE(x->FindChild("gamesite")->IsVisible());  // no sitelink element
  EXPECT_EQ(CastToText(x->FindChild("centertext1"))->GetText(), "A");
  EXPECT_EQ(x->FindChild("xsellbutton1")->GetRect(), TRect(80, 190, 120, 210));
  EXPECT_EQ(x->FindChild("xsellbutton8")->GetRect(), TRect(100, 200, 140, 220));
  ASSERT_TRUE(Run("LaunchGameLink(3)"));
  EXPECT_EQ(windraw::LastOpenedURL(), "https://example.org/3");
  ASSERT_TRUE(Run("LaunchGameLink(12)"));
  EXPECT_TRUE(Logged("LaunchGameLink: no game 12"));
  // Once the window is gone its globals are too.
  ASSERT_TRUE(Run("DestroyWindow('x')"));
  Idle();
  EXPECT_FALSE(Run("SetupXSell()"));
}

TEST_F(WidgetTest, CrossSellWithoutItsFileHidesEverything) {
  ASSERT_TRUE(Run("MakeDialog{ XSellWindow{ name='x', w=10, h=10, Text{ name='descrip1', w=5, h=5 } } } SetupXSell()"));
  EXPECT_FALSE(root->FindChild("descrip1")->IsVisible());
}

namespace {
struct TFakeControl : host::ax::TControl {
  int version;
  bool* playing;
  std::vector<std::string>* puts;
  TFakeControl(int v, bool* p, std::vector<std::string>* log) : version(v), playing(p), puts(log) {}
  bool Get(const std::string& name, host::ax::TValue* out) override {
    if (name != "Playing") return false;
    out->kind = host::ax::TValue::kBool;
    out->b = *playing;
    return true;
  }
  bool Put(const std::string& name, const host::ax::TValue& v) override {
    puts->push_back(name + "=" + (v.kind == host::ax::TValue::kString ? v.s : std::to_string(v.b)));
    return true;
  }
  bool Call(const std::string& m, host::ax::TValue* r) override {
    if (m != "FlashVersion") return false;
    r->kind = host::ax::TValue::kInt;
    r->i = version << 16;
    return true;
  }
};
}  // namespace

TEST_F(WidgetTest, TheMovieHostWithoutAControlAndWithAFakeOne) {
  WriteAsset("intro.swf", "movie");
  // No control on this system: Play fails and leaves no windows behind.
  {
    TFlashHost host("intro.swf");
    EXPECT_FALSE(host.Play(true));
    EXPECT_EQ(host::ax::CountWindows(), 0);
    host.Close();
    EXPECT_FALSE(wm->IsMoviePlaying());
  }
  bool playing = true;
  std::vector<std::string> puts;
  int version = 3;
  host::ax::SetControlMaker([&](const std::string& id) -> host::ax::TControl* {
    return id == "ShockwaveFlash.ShockwaveFlash.4" ? new TFakeControl(version, &playing, &puts) : nullptr;
  });
  struct {
    int version;
    const char* file;
    bool plays;
  } cases[] = {{3, "intro.swf", false}, {4, "missing.swf", false}, {4, "intro.swf", true}};
  for (auto& c : cases) {
    version = c.version;
    puts.clear();
    TFlashHost host(c.file);
    EXPECT_EQ(host.Play(true), c.plays) << c.version << c.file;
    EXPECT_EQ(wm->IsMoviePlaying(), c.plays);
    if (c.plays) {
      ASSERT_EQ(puts.size(), 2u);
      EXPECT_EQ(puts[1], "Loop=1");
      EXPECT_TRUE(host.IsPlaying());
      host.Close();
      EXPECT_FALSE(wm->IsMoviePlaying());
      EXPECT_FALSE(host.IsPlaying());
    } else {
      EXPECT_EQ(host::ax::CountWindows(), 0);
    }
  }
  // Through the script: a movie that ends ends the splash.
  version = 4;
  ASSERT_TRUE(Run("return function() DisplaySplash('intro.swf', 'x.png', 100000) done = 1 end"));
  EXPECT_TRUE(wm->IsMoviePlaying());
  playing = false;
  for (int i = 0; i < 3; i++) Idle(150);
  EXPECT_EQ(Number("done"), 1);
  EXPECT_FALSE(wm->IsMoviePlaying());
  // A key or a click while the movie plays ends it: input still reaches the
  // splash level, which stops on the press-any-key notice.
  playing = true;
  for (int input : {kEventKeyDown, kEventLeftUp}) {
    ASSERT_TRUE(Run("return function() DisplaySplash('intro.swf', 'x.png', 100000) ended = (ended or 0) + 1 end"));
    EXPECT_TRUE(wm->IsMoviePlaying());
    int before = (int)Number("ended");
    Send(input, 10, 10, 'A');
    Idle(10);
    EXPECT_EQ(Number("ended"), before + 1) << input;
    EXPECT_FALSE(wm->IsMoviePlaying());
    EXPECT_EQ(wm->GetTopModal(), root);
  }
}
