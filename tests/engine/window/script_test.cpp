// Windows from script tables, layout codes, labels, styles, field errors,
// messages as script values, and the built-in library's functions.
#include "engine/window/scrolledwindow.h"
#include "engine/window/slider.h"
#include "support/window_fixture.h"
#include "engine/window/xsellwindow.h"

using namespace wintest;

namespace {

// Run executes a chunk directly, while RunMain wraps the body in a function that the chunk
// returns. Tests whose script waits in WaitForMessage, DoModal or Pause need RunMain, because the
// same calls made through Run fail (see AWaitOutsideTheCoroutineFailsClearly).
class ScriptTest : public WindowFixture {
 protected:
  // Runs the code as the window script's coroutine, as the main loop runs.
  bool RunMain(const std::string& body) { return Run("return function() " + body + " end"); }
};

}  // namespace

TEST_F(ScriptTest, LayoutCodes) {
  const int C = TWindowScript::kCenter, M = TWindowScript::kMax;
  // Each row gives x, w and align, then the expected x and w in a parent 800 wide. Centring a
  // width of 200 gives (800 - 200) / 2 = 300, and kCenter + 50 moves that to 350. From x = 10,
  // kMax leaves 790. A negative x counts from the far edge, so -10 gives 790, and a negative width
  // extends backwards, so 500 with -100 becomes 400 with 100. With kCenter - 10 and kMax the width
  // loses the offset on both sides, 780, and x becomes 10 - 10 = 0.
  struct {
    int x, w, align, x2, w2;
  } cases[] = {
      {C, 200, 0, 300, 200},       {C + 50, 200, 0, 350, 200}, {10, M, 0, 10, 790},
      {10, M - 20, 0, 10, 770},    {-10, 100, 0, 790, 100},    {M - 100, 100, 0, 700, 100},
      {500, -100, 0, 400, 100},    {C - 10, M, 0, 0, 780},     {C + 10, M, 0, 20, 780},
      {400, 100, 1, 350, 100},     {400, 100, 2, 300, 100},
  };
  for (auto& c : cases) {
    // ResolveLayout rewrites both values in place, so it works on copies and the failure text can
    // still print the inputs.
    int x = c.x, w = c.w;
    // Bit 1 of align centres the span on x (400 - 50 = 350) and bit 2 ends it there (400 - 100 =
    // 300).
    TWindowScript::ResolveLayout(&x, &w, 800, c.align & 1, c.align & 2, true);
    EXPECT_EQ(x, c.x2) << c.x << " " << c.w;
    EXPECT_EQ(w, c.w2) << c.x << " " << c.w;
  }
}

TEST_F(ScriptTest, EveryWidgetTypeFromATable) {
  // Both types are registered before the script that names them in its table is run.
  Slider::Register();
  ScrolledWindow::Register();
  // The three Text labels take different paths: 'Title' is looked up and becomes "Welcome", a
  // leading '#' marks literal text and is stripped, and '3.5' comes through unchanged although it
  // has no entry here.
  Strings({{"Title", "Welcome"}});
  ASSERT_TRUE(Run(
      "MakeDialog{ Window{ name='panel', x=kCenter, y=10, w=400, h=300,"
      "  Text{ name='title', label='Title', x=0, y=0, w=200, h=20 },"
      "  Text{ name='hash', label='#as is', w=100, h=20 },"
      "  Text{ name='num', label='3.5', w=100, h=20 },"
      "  TextEdit{ name='edit', label='abc', w=100, h=20, length=5 },"
      "  Bitmap{ name='pic', x=5, y=5 },"
      "  Button{ name='ok', type=kToggle, w=80, h=30, label='#OK' },"
      "  Slider{ name='vol', w=20, h=100 },"
      "  ScrolledWindow{ name='scroll', w=100, h=100, Text{ name='long', w=80, h=100, label='#a' } },"
      "  XSellWindow{ name='xsell', w=10, h=10 },"
      "} }"));
  TWindow* panel = root->FindChild("panel");
  ASSERT_NE(panel, nullptr);
  // kCenter resolves against the 800 wide root: (800 - 400) / 2 = 200, so the right edge is 600.
  EXPECT_EQ(panel->GetRect(), TRect(200, 10, 600, 310));
  EXPECT_EQ(CastToText(root->FindChild("title"))->GetText(), "Welcome");
  EXPECT_EQ(CastToText(root->FindChild("hash"))->GetText(), "as is");
  EXPECT_EQ(CastToText(root->FindChild("num"))->GetText(), "3.5");
  TTextEdit* edit = CastToTextEdit(root->FindChild("edit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetText(), "abc");
  EXPECT_EQ(edit->GetMaxLength(), 5);
  EXPECT_NE(CastToBitmapWindow(root->FindChild("pic")), nullptr);
  TButton* ok = CastToButton(root->FindChild("ok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetKind(), TButton::kToggle);
  EXPECT_EQ(ok->GetLabel(), "OK");
  EXPECT_NE(CastTo<Slider>(root->FindChild("vol")), nullptr);
  ScrolledWindow* sw = CastToScrolledWindow(root->FindChild("scroll"));
  ASSERT_NE(sw, nullptr);
  // The Text nested in the table becomes the scrolled content, and the slider exists although the
  // script names none inside this window.
  EXPECT_EQ(sw->GetContent(), root->FindChild("long"));
  EXPECT_NE(sw->mSlider, nullptr);
  EXPECT_NE(CastTo<XSellWindow>(root->FindChild("xsell")), nullptr);
  // The stack is back at the modal after the build.
  EXPECT_EQ(script->GetWindowStackSize(), 1u);
}

TEST_F(ScriptTest, StylesAndTheirChainFillMissingKeys) {
  ASSERT_TRUE(Run(
      "local base = { h = 40 }"
      "MakeDialog{ SetStyle(base), AppendStyle({ w = 120 }),"
      "  Window{ name='a' }, Window{ name='b', w = 10 } }"
      "after = gCurrentDefaultStyle == base"));
  // Neither size is written in the window's own table: h = 40 comes from base through SetStyle,
  // and w = 120 from the style appended to it.
  EXPECT_EQ(root->FindChild("a")->GetRect(), TRect(0, 0, 120, 40));
  // The window's own w = 10 wins over the style, while the missing h is still filled from base.
  EXPECT_EQ(root->FindChild("b")->GetRect(), TRect(0, 0, 10, 40));
  // MakeDialog restores the style it found.
  lua_State* L = script->GetState();
  lua_getglobal(L, "after");
  // The script compared the styles after MakeDialog returned, so false means base was current only
  // during the build.
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_pop(L, 1);
}

TEST_F(ScriptTest, AFieldOfTheWrongTypeIsReportedWithTheWindowsName) {
  // A badly typed field is logged but does not stop the script, so Run still succeeds.
  ASSERT_TRUE(Run("MakeDialog{ Window{ name='bad', x='left', w=50, h=50 }, Text{ name='t2', w={}, h=5 } }"));
  EXPECT_TRUE(Logged("Window 'bad': field 'x' is a string, not a number"));
  // The bad x falls back to 0 and the other fields of the table still apply.
  EXPECT_EQ(root->FindChild("bad")->GetRect(), TRect(0, 0, 50, 50));
  EXPECT_TRUE(Logged("Window 't2': field 'w' is a table, not a number"));
  EXPECT_TRUE(Logged("ERROR: Attempting to create text window of size(0,0): named 't2'"));
  // Font errors are script errors.
  EXPECT_FALSE(Run("MakeDialog{ Text{ name='nofont', font={ '', 10 }, w=5, h=5 } }"));
  EXPECT_TRUE(Logged("Font error: Font has no name!"));
  EXPECT_FALSE(Run("CreateText(5)"));
}

TEST_F(ScriptTest, WindowGlobals) {
  ASSERT_TRUE(Run(
      "MakeDialog{ Text{ name='t', label='#one', w=50, h=20 }, Button{ name='b', w=20, h=20, label='#B' },"
      "  Window{ name='w', w=30, h=30 }, Bitmap{ name='img' } }"));
  // The rows share one script state and run in order: 't' must be read as "one" before the later
  // row relabels it. A failed lookup returns a text built from the window's name instead of
  // raising an error.
  struct {
    const char* code;
    const char* global;
    const char* expect;
  } cases[] = {
      {"v = GetLabel('t')", "v", "one"},
      {"v = GetLabel('b')", "v", "B"},
      {"v = GetLabel('w')", "v", "w_is_not_a_TText_window_or_TButton"},
      {"v = GetLabel('zz')", "v", "zz_is_not_found"},
      {"SetLabel('t', 'two'); v = GetLabel('t')", "v", "two"},
      {"v = tostring(ImageLoaded('img'))", "v", "false"},
      {"v = GetString('Missing')", "v", "#####"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(Run(c.code)) << c.code;
    EXPECT_EQ(Global(c.global), c.expect) << c.code;
  }
  ASSERT_TRUE(Run("SetPosition('w', kCenter, -40)"));
  // Centring gives (800 - 30) / 2 = 385, and -40 counts from the bottom, 600 - 40 = 560. The
  // window keeps its 30 by 30 size.
  EXPECT_EQ(root->FindChild("w")->GetRect(), TRect(385, 560, 415, 590));
  ASSERT_TRUE(Run("RealSetFocus('t')"));
  EXPECT_EQ(wm->GetFocus(), root->FindChild("t"));
  ASSERT_TRUE(Run("DestroyWindow('w')"));
  EXPECT_EQ(root->FindChild("w"), nullptr);
  EXPECT_FALSE(Run("SetLabel({}, 'x')"));  // a wrong argument type is a script error
  ASSERT_TRUE(Run("id = PushModal('menu')"));
  EXPECT_EQ(Global("id"), wm->GetTopModal()->GetIdString().c_str());
  EXPECT_EQ(wm->GetTopModal()->GetName(), "menu");
  ASSERT_TRUE(Run("MakeDialog{ Window{ name='x', w=5, h=5 } } ClearModalChildren()"));
  EXPECT_TRUE(Logged("ClearModalChildren: menu"));
  Idle();
  EXPECT_EQ(wm->GetTopModal()->FindChild("x"), nullptr);
  ASSERT_TRUE(Run("DoPopModal()"));
  EXPECT_EQ(wm->GetTopModal(), root);
}

TEST_F(ScriptTest, MessageValuesInScripts) {
  std::vector<std::pair<int, std::string>> seen;
  wm->AddMessageListener(new TRecorder(&seen));
  // Reading m.name after PostMessage checks that the script's value stays usable once the message
  // has been posted.
  ASSERT_TRUE(Run(
      "m = CreateNamedMessage(12, 'hello') t = m.type n = m.name other = tostring(m.target)"
      " PostMessage(m) keep = m.name PostMessageToParent(CreateNamedMessage(13, 'up'))"));
  EXPECT_EQ(Number("t"), 12);
  EXPECT_EQ(Global("n"), "hello");
  EXPECT_EQ(Global("other"), "nil");
  EXPECT_EQ(Global("keep"), "hello");
  // Posting only queues; the listener sees both messages here, in the order they were posted.
  wm->ProcessMessages();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<int, std::string>{12, "hello"}));
  // Only the root is on the stack: it has no parent, so no target.
  EXPECT_EQ(seen[1], (std::pair<int, std::string>{13, "up"}));
  ASSERT_TRUE(Run("PostMessage(5)"));  // not a message: nothing posted
  EXPECT_EQ(wm->GetQueueLength(), 0u);
}

TEST_F(ScriptTest, LibraryValues) {
  ASSERT_TRUE(Run(
      "c = Color(255, 0, 0) c1, c4 = c[1], c[4] f = FColor(0.5, 0.25, 0) gDialogWidth = 800"
      " d = DistributeX(3) d1, d2, d3 = d[1], d[2], d[3]"
      " gCurrentDefaultStyle = { parent = { tag = 'deep' } } g = GetTag({}, 'tag')"
      " s = GetString('Nope', 1) q = kModalClosed"));
  // Color scales 0..255 down to 0..1, so 255 becomes 1, and the omitted fourth component defaults
  // to 1.
  EXPECT_EQ(Number("c1"), 1);
  EXPECT_EQ(Number("c4"), 1);
  // Three positions split the dialog width into four equal steps: 800 / 4 = 200, giving 200, 400
  // and 600.
  EXPECT_EQ(Number("d1"), 200);
  EXPECT_EQ(Number("d2"), 400);
  EXPECT_EQ(Number("d3"), 600);
  // Neither the empty table nor the current style holds 'tag', so GetTag has to follow the style's
  // parent link to find it.
  EXPECT_EQ(Global("g"), "deep");
  EXPECT_EQ(Number("q"), 6);
  EXPECT_EQ(Global("LUA_PATH"), "?;../?;../../?");
}

TEST_F(ScriptTest, RadioButtonsOfAGroup) {
  ASSERT_TRUE(Run(
      "MakeDialog{ BeginGroup(), Button{ name='r1', type=kRadio, w=10, h=10 },"
      "  Button{ name='r2', type=kRadio, w=10, h=10, on=true }, Button{ name='r3', type=kRadio, w=10, h=10 },"
      "  BeginGroup(), Button{ name='r4', type=kRadio, w=10, h=10, on=true } }"));
  auto B = [&](const char* n) { return CastToButton(root->FindChild(n)); };
  EXPECT_TRUE(B("r2")->IsChecked());
  // Checking r3 must clear r2, which started checked. The second BeginGroup puts r4 in a group of
  // its own, so it stays checked.
  B("r3")->SetChecked(true);
  EXPECT_FALSE(B("r1")->IsChecked());
  EXPECT_FALSE(B("r2")->IsChecked());
  EXPECT_TRUE(B("r3")->IsChecked());
  EXPECT_TRUE(B("r4")->IsChecked());
}

TEST_F(ScriptTest, WaitingReturnsQueuedMessagesNewestFirst) {
  // Messages that arrive while the script is busy are queued for it.
  script->OnMessage(new TMessage(0, "old"), nullptr);
  script->OnMessage(new TMessage(0, "new"), nullptr);
  EXPECT_TRUE(Logged("TWindowScript::OnMessage: Queueing message"));
  // Both waits are answered from the queue, so the script reaches its end within this call and
  // needs no idle turn.
  ASSERT_TRUE(RunMain("first = WaitForMessage().name second = WaitForMessage().name"));
  EXPECT_EQ(Global("first"), "new");
  EXPECT_EQ(Global("second"), "old");
}

TEST_F(ScriptTest, DoModalWaitsForItsCloseAndReturnsTheValue) {
  WriteAsset("dialogs/ask.lua",
             "MakeDialog{ Button{ name='yes', close=true, w=50, h=20, x=10, y=10 } }");
  // RunMain returns while the script is still suspended inside DoModal, which is why the dialog
  // can be inspected and clicked below.
  ASSERT_TRUE(RunMain("result = DoModal('dialogs/ask.lua') after = gReturnValue"));
  ASSERT_NE(wm->GetTopModal(), root);
  EXPECT_EQ(wm->GetTopModal()->GetName(), "dialogs/ask.lua");
  Idle();
  // The point lies inside the button, which covers 10..60 by 10..30.
  Click(20, 20);
  // Closing takes several turns: the modal is deleted at a later event, and its closed notice must
  // then reach the waiting script.
  for (int i = 0; i < 4; i++) Idle(10);
  EXPECT_EQ(wm->GetTopModal(), root);
  // The result of DoModal is the name of the button that closed the dialog.
  EXPECT_EQ(Global("result"), "yes");
  EXPECT_EQ(Global("after"), "");
  EXPECT_FALSE(script->IsSuspended());
}

TEST_F(ScriptTest, AnOuterDialogClosedDuringAnInnerWaitIsRemembered) {
  ASSERT_TRUE(RunMain(
      "outer = PushModal('outer') inner = PushModal('inner')"
      " WaitForCloseMessage(inner) mid = 1 WaitForCloseMessage(outer) done = 1"));
  TModalWindow* inner = wm->GetTopModal();
  // Each pushed modal is a child of the one below it, so the inner's parent is the outer.
  TModalWindow* outer = CastToModal(inner->GetParent());
  ASSERT_NE(outer, nullptr);
  // The outer level goes first (with the inner above it).
  wm->PopModal(outer);
  // The script is still waiting for inner when both levels close. If the notice for outer were
  // dropped during that wait, the second wait would never end and done would stay unset.
  for (int i = 0; i < 4; i++) Idle(10);
  EXPECT_EQ(Number("mid"), 1);
  EXPECT_EQ(Number("done"), 1);
}

TEST_F(ScriptTest, PauseKeepsMessagesAndEndsOnAnyKeyWhenAsked) {
  ASSERT_TRUE(RunMain("Pause(1000) paused = 1 Pause(5000, true) keyed = 1 m = WaitForMessage()"));
  Idle(10);
  wm->PostMessage(new TMessage(kButtonPress, "clicked"));
  Idle(10);
  // The posted message must not cut the pause short; a global not yet set reads as 0.
  EXPECT_EQ(Number("paused"), 0);
  Idle(1000);
  Idle(0);
  EXPECT_EQ(Number("paused"), 1);
  Key('X');  // unhandled at the modal: a press-any-key
  Idle(10);
  // Far less than the 5000 of the second pause has passed, so only the key can have ended it.
  EXPECT_EQ(Number("keyed"), 1);
  Idle(10);
  lua_State* L = script->GetState();
  lua_getglobal(L, "m");
  ASSERT_TRUE(IsMessageUserdata(L, -1));
  ASSERT_NE(ToMessage(L, -1), nullptr);
  // The message posted during the first pause was kept through both pauses and is handed to the
  // first wait after them.
  EXPECT_EQ(ToMessage(L, -1)->GetName(), "clicked");
  lua_pop(L, 1);
}

TEST_F(ScriptTest, SwapToModalAndReadFile) {
  WriteAsset("a.lua", "MakeDialog{ Window{ name='fromA', w=5, h=5 } }");
  WriteAsset("b.lua", "MakeDialog{ Window{ name='fromB', w=5, h=5 } }");
  ASSERT_TRUE(Run("PushModal('m') ReadFile('a.lua')"));
  EXPECT_NE(wm->GetTopModal()->FindChild("fromA"), nullptr);
  ASSERT_TRUE(Run("SwapToModal('b.lua')"));
  Idle();
  // SwapToModal replaces the contents: the window from the first file is gone and the one from the
  // second has taken its place.
  EXPECT_EQ(wm->GetTopModal()->FindChild("fromA"), nullptr);
  EXPECT_NE(wm->GetTopModal()->FindChild("fromB"), nullptr);
}

TEST_F(ScriptTest, ASplashWithoutAMovieShowsItsImageForItsTime) {
  // No image can be loaded without a display: the splash skips its wait.
  ASSERT_TRUE(RunMain("DisplaySplash('intro.swf', 'splash.png', 500) over = 1"));
  // Four turns of 60 make 240, less than the 500 asked for, so the script can only get past the
  // splash if the wait was skipped.
  for (int i = 0; i < 4; i++) Idle(60);
  EXPECT_EQ(Number("over"), 1);
  EXPECT_EQ(wm->GetTopModal(), root);
  EXPECT_FALSE(wm->IsMoviePlaying());
}

TEST_F(ScriptTest, AWaitOutsideTheCoroutineFailsClearly) {
  EXPECT_FALSE(Run("WaitForMessage(10)"));
  EXPECT_TRUE(Logged("HandleGetMessage: a script waited outside the window script's coroutine"));
  EXPECT_TRUE(Logged("needs the window script's coroutine"));
  EXPECT_FALSE(Run("DoModal('nothing.lua')"));
  // The stack is usable afterwards.
  EXPECT_TRUE(Run("x = 1"));
}

TEST_F(ScriptTest, AButtonCommandRunsInTheWaitingScript) {
  // The command counts its runs, so running twice for one click would show as 2. Its return value
  // comes back in gYieldResult, while the wait itself returns a message named after the button.
  ASSERT_TRUE(RunMain(
      "MakeDialog{ Button{ name='go', w=40, h=40, command=function() ran = (ran or 0) + 1 return 'r' end } }"
      " repeat m = WaitForMessage() until m name = m.name y = gYieldResult"));
  Idle();
  // No idle turn follows: the command and the resumed script have both finished when Click
  // returns.
  Click(10, 10);
  EXPECT_EQ(Number("ran"), 1);
  EXPECT_EQ(Global("name"), "LuaAction:go");
  EXPECT_EQ(Global("y"), "r");
}
