// The scripted animation player: its library words, waits on time and on
// children, call-backs, destruction from inside a step, the layered mode
// and the animated sprite.
#include <cmath>
#include <set>

#include "engine/sprite/animation.h"
#include "engine/sprite/animationdata.h"
#include "engine/sprite/animsprite.h"
#include "draw_journal.h"
#include "lua/lua.h"
#include "engine/script/script.h"
#include "support/sprite_fixture.h"
#include "engine/sprite/spritemanager.h"

using namespace spritetest;

namespace {

// Runs small Lua scripts on a TAnimation under simulated time and checks which frame, alpha,
// children and quads result. A test builds its assets, loads a sequence, starts a script function
// and moves time on with Step; a script runs up to its first wait as soon as it is started, so the
// opening frame can be read before any Step. Drawing is checked through the display's journal,
// which is cleared just before the draw under test. The three globals link a script's call-back to
// the test body and are set back in SetUp.
int gCalls = 0;
int gCallFrame = -1;
TAnimation* gWatched = nullptr;
// A Lua C function is a plain pointer with no object behind it, so the result goes into globals.
// The frame is read during the call, which shows what the script had already set at that moment;
// -1 means nothing was being watched.
int Callback(lua_State*) {
  gCalls++;
  gCallFrame = gWatched ? gWatched->GetCurrentFrame() : -1;
  return 0;
}

class AnimationTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // The fixture object is new for each test but these globals are not, so counts from an earlier
    // test would carry over.
    gCalls = 0;
    gCallFrame = -1;
    gWatched = nullptr;
    // Five 32 x 16 frames side by side.
    SheetPng("anim/sheet.png", 160, 16);
    std::string frames;
    // The x values are 0, 32, 64, 96 and 128, and 128 + 32 = 160 is the width of the sheet.
    for (int i = 0; i < 5; i++)
      frames += "<frame x=\"" + std::to_string(32 * i) + "\" y=\"0\" w=\"32\" h=\"16\"/>";
    // There is no script element here, so RunScript("DoAnim") plays the player's default script.
    // The image is named relative to the sequence's own folder, anim/.
    Asset("anim/five.xml", "<sequence><img name=\"sheet.png\"/><framelist>" + frames + "</framelist></sequence>");
  }
  // A texture whose script text is given.
  void ScriptedAnim(const std::string& name, const std::string& script) {
    std::string frames;
    for (int i = 0; i < 5; i++)
      frames += "<frame x=\"" + std::to_string(32 * i) + "\" y=\"0\" w=\"32\" h=\"16\"/>";
    // The script text becomes an XML attribute in double quotes, so strings inside it need single
    // quotes, and it must not contain a raw double quote, & or <.
    Asset(name, "<sequence><img name=\"sheet.png\"/><framelist>" + frames + "</framelist><script luascript=\"" +
                    script + "\"/></sequence>");
  }
  // Sets a global in this player's own Lua state, so it must be done before the script gets to the
  // name.
  void Bind(TAnimation& a, const char* name) { lua_register(a.GetScriptObject()->GetState(), name, Callback); }
  double Global(TAnimation& a, const char* name) { return a.GetScriptObject()->GetGlobalNumber(name); }
};

}  // namespace

// The default script holds each frame for 60 ms. Frame 4 appears at 240 ms and the script ends at
// 300 ms, after the last frame has had its 60 ms too.
TEST_F(AnimationTest, DefaultScriptShowsEveryFrameThenKeepsTheLast) {
  TAnimation a;
  ASSERT_TRUE(a.Load("anim/five.xml", "", ""));
  a.RunScript("DoAnim", false);
  EXPECT_EQ(0, a.GetCurrentFrame());
  EXPECT_TRUE(a.IsPlaying());
  for (int frame = 1; frame <= 4; frame++) {
    // 59 ms and then 1 ms pin the change to exactly 60 ms: a wait that ended early would fail the
    // first check, and one that ended late the second.
    Step(59);
    EXPECT_EQ(frame - 1, a.GetCurrentFrame());
    Step(1);
    EXPECT_EQ(frame, a.GetCurrentFrame());
    EXPECT_EQ(frame, a.GetTexture()->GetCurrentFrame());
  }
  Step(60);
  EXPECT_EQ(4, a.GetCurrentFrame());
  EXPECT_FALSE(a.IsPlaying());
  // The end of the script is not the same as done: the player keeps its texture and goes on
  // drawing.
  EXPECT_FALSE(a.IsDone());
  // It keeps showing frame 4.
  sim->ClearJournal();
  a.Draw(100, 100, 1, 1, 0, 0);
  EXPECT_EQ(1u, Quads(*sim).size());
}

TEST_F(AnimationTest, LoopingPingPongAndALateResume) {
  // frames and loop count from 1 while GetCurrentFrame counts from 0, so {1, 2, 3, 2} is seen as
  // 0, 1, 2, 1.
  ScriptedAnim("anim/pong.xml", "function DoAnim() delay(10); loop(2, {1, 2, 3, 2}); end");
  TAnimation a;
  ASSERT_TRUE(a.Load("anim/pong.xml", "", ""));
  a.RunScript("DoAnim", false);
  std::vector<int> seen = {a.GetCurrentFrame()};
  // The third step comes 30 ms late: the rest follow 10 ms after it.
  int gaps[] = {10, 10, 40, 10, 10, 10, 10, 10};
  for (int g : gaps) {
    Step(g - 1);
    Step(1);
    seen.push_back(a.GetCurrentFrame());
  }
  // The 40 ms gap moves on by one frame only, from 2 to 1; nothing is skipped to catch up. Eight
  // frames need seven changes, so the last gap only lets the final wait run out and the 1 appears
  // twice.
  std::vector<int> want = {0, 1, 2, 1, 0, 1, 2, 1, 1};
  EXPECT_EQ(want, seen);
  EXPECT_FALSE(a.IsPlaying());
}

TEST_F(AnimationTest, FadesStepBeforeEachFrame) {
  TAnimation a;
  ASSERT_TRUE(a.Load("anim/five.xml", "", ""));
  a.LoadScript("function Fade() delay(10); fadeout(4); frames{1, 2, 3, 4, 5}; end", "Fade");
  // Already 0.75 before any time has passed: fadeout(4) takes off a quarter ahead of the first
  // frame. The fifth frame finds the fade finished and stays at 0.
  std::vector<float> alphas = {a.GetAlpha()};
  for (int i = 0; i < 4; i++) {
    Step(10);
    alphas.push_back(a.GetAlpha());
  }
  // Quarters are exact in binary floating point, so comparing for equality is sound here.
  std::vector<float> want = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
  EXPECT_EQ(want, alphas);
  // The alpha reaches the drawing.
  a.SetAlpha(0.5f);
  sim->ClearJournal();
  a.Draw(50, 50, 1, 1, 0, 0);
  ASSERT_EQ(1u, Quads(*sim).size());
  // 0.5 * 255 = 127.5, cut to 127.
  EXPECT_EQ(127u, Quads(*sim)[0].alpha);
}

TEST_F(AnimationTest, WaitsOnChildrenAndCallsBackAtTheRightStep) {
  ScriptedAnim("anim/child.xml", "function DoAnim() delay(20); frames{1, 2, 3}; done(); end");
  TAnimation a;
  gWatched = &a;
  ASSERT_TRUE(a.Load("anim/five.xml", "", ""));
  // The name has to exist before LoadScript, which starts Go at once.
  Bind(a, "Landed");
  a.LoadScript(
      "function Go()"
      "  id = spawn{'anim/child.xml', x = 7, y = 3};"
      "  while isPlaying(id) do pause(5) end;"
      "  SetCurrentFrame(3); Landed(); pause(100); SetCurrentFrame(4);"
      "end",
      "Go");
  // Go assigns id without local, so it is a global. It can be read here because Go has already run
  // as far as its first pause.
  double id = Global(a, "id");
  ASSERT_NE(nullptr, a.FindChild((int)id));
  EXPECT_TRUE(a.IsPlaying());
  // The child plays three frames of 20 ms and ends with done.
  for (int t = 0; t < 60; t += 5) {
    // Tested before each step, at 0, 5, ... 55 ms, while the child's 3 * 20 ms are still running.
    EXPECT_EQ(0, gCalls) << t;
    Step(5);
  }
  Step(5);
  EXPECT_EQ(1, gCalls);
  // SetCurrentFrame takes effect at once, so the call-back on the next statement sees it. It
  // counts from 0, unlike frames{}.
  EXPECT_EQ(3, gCallFrame);
  // The finished child goes at the parent's next draw.
  EXPECT_EQ(1, a.GetChildCount());
  a.Draw(0, 0, 1, 1, 0, 0);
  EXPECT_EQ(0, a.GetChildCount());
  EXPECT_EQ(nullptr, a.FindChild((int)id));
  // The pause of 100 began in the 65 ms step in which Landed ran, so frame 4 is due at 165 ms.
  Step(99);
  EXPECT_EQ(3, a.GetCurrentFrame());
  Step(1);
  EXPECT_EQ(4, a.GetCurrentFrame());
}

TEST_F(AnimationTest, ChildrenDrawAtTheirOffsetsAndJoinTheRectangle) {
  // The long pause keeps the child alive while the test measures and draws it.
  ScriptedAnim("anim/wide.xml", "function DoAnim() pause(1000) end");
  TAnimation a;
  ASSERT_TRUE(a.Load("anim/five.xml", "", ""));
  int id = a.SpawnChild("anim/wide.xml", "DoAnim", 100, 0, "", "");
  TRect r;
  a.GetRect(r, 1, 0);
  // The player alone spans -16..16 by -8..8 and the child, moved by 100, spans 84..116; the result
  // is the union of both.
  EXPECT_EQ(TRect(-16, -8, 116, 8), r);
  a.SetChildOffset(id, 0, 50);
  sim->ClearJournal();
  // Drawn at scale 2. The child's offset of 50 puts it at y = 150; a scaled offset would give 200.
  a.Draw(200, 100, 1, 2, 0, 0);
  std::vector<TQuad> q = Quads(*sim);
  ASSERT_EQ(2u, q.size());
  // Registration (0, 0): the frame's corner is on the point; the offset
  // is not scaled.
  EXPECT_FLOAT_EQ(200, q[1].x0 + 0.5f);
  // Quad corners lie half a pixel up and left of the point asked for, so 0.5 is added back before
  // comparing.
  EXPECT_FLOAT_EQ(150, q[1].y0 + 0.5f);
  EXPECT_FLOAT_EQ(64, q[1].Width());
  a.Stop();
  // Stop drops the children at once, whereas a child that ends by itself stays until the parent's
  // next draw.
  EXPECT_EQ(0, a.GetChildCount());
  EXPECT_TRUE(a.IsDone());
}

TEST_F(AnimationTest, LibraryWordsAndBoundFunctions) {
  TAnimation a;
  ASSERT_TRUE(a.Load("anim/five.xml", "", ""));
  TScript* s = a.GetScriptObject();
  // random(a, b) lies in a .. b - 1; equal ends give a without a remainder
  // by zero.
  std::set<double> seen;
  // With 200 draws over four values, the chance of missing one is negligible, so the exact set can
  // be expected.
  for (int i = 0; i < 200; i++) {
    ASSERT_TRUE(s->DoLuaString("r = random(3, 7); e = random(5, 5)"));
    seen.insert(s->GetGlobalNumber("r"));
    EXPECT_EQ(5, s->GetGlobalNumber("e"));
  }
  EXPECT_EQ((std::set<double>{3, 4, 5, 6}), seen);
  struct Case {
    const char* code;
    // Whether the chunk should run without a Lua error. spin accepts any arguments, while the two
    // setters insist on a number.
    bool ok;
  } cases[] = {
      {"spin(); spin(1); spin(1, 2); spin('x', {}, 3)", true},
      {"SetCurrentFrame('two')", false},
      {"SetAlpha()", false},
      {"endReferences(); showFrame()", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, s->DoLuaString(c.code)) << c.code;
  EXPECT_TRUE(Logged("bad argument"));
  // Frames out of range are ignored.
  ASSERT_TRUE(s->DoLuaString("SetCurrentFrame(4); SetCurrentFrame(5); SetCurrentFrame(-2)"));
  EXPECT_EQ(4, a.GetCurrentFrame());
  // -1 is accepted although -2 was ignored just before, so the valid range is -1 to 4 for five
  // frames.
  ASSERT_TRUE(s->DoLuaString("SetCurrentFrame(-1)"));
  EXPECT_EQ(-1, a.GetCurrentFrame());
  // A texture that is not found leaves the player without one.
  ASSERT_TRUE(s->DoLuaString("ok = Load('anim/none.xml', '', '')"));
  // The failed Load also lets go of the texture that was loaded before it.
  EXPECT_FALSE(a.GetTexture());
  EXPECT_EQ(0, s->GetGlobalNumber("ok"));
}

TEST_F(AnimationTest, RunScriptWithoutTextureOrScriptDoesNothing) {
  TAnimation a;
  a.RunScript("DoAnim", false);
  EXPECT_EQ(0, tasks.GetCount());
  EXPECT_TRUE(a.IsDone());
  TRect r;
  a.GetRect(r, 1, 0);
  // An empty rectangle is inside out, so a union with a real one gives the real one: min(1000000,
  // -16) is -16 and max(-1000000, 16) is 16.
  EXPECT_EQ(TRect(1000000, 1000000, -1000000, -1000000), r);
}

TEST_F(AnimationTest, RectangleOfAnOddSizedTexture) {
  SheetPng("anim/odd.png", 31, 20);
  Asset("anim/odd.xml", "<sequence><img name=\"odd.png\"/><framelist><frame w=\"31\" h=\"20\"/></framelist></sequence>");
  TAnimation a;
  ASSERT_TRUE(a.Load("anim/odd.xml", "", ""));
  TRect r;
  a.GetRect(r, 1, 0);
  // Half of 31 is cut to 15 on both sides, so the rectangle is 30 wide.
  EXPECT_EQ(TRect(-15, -10, 15, 10), r);
  a.GetRect(r, 1, 0.5f);
  EXPECT_TRUE(Logged("Sorry, rotation not supported in GetRect"));
}

TEST_F(AnimationTest, HaltFreezesTheTreeAndDoneRetires) {
  TAnimation a;
  ASSERT_TRUE(a.Load("anim/five.xml", "", ""));
  a.RunScript("DoAnim", false);
  a.SpawnChild("anim/five.xml", "DoAnim", 0, 0, "", "");
  Step(60);
  EXPECT_EQ(1, a.GetCurrentFrame());
  a.Halt();
  // Without the halt, 500 ms would be enough to play the remaining frames to the end.
  Step(500);
  EXPECT_EQ(1, a.GetCurrentFrame());
  EXPECT_TRUE(a.IsPlaying());  // still suspended
  // Called straight through the Lua state, so it works although the player's own script is halted.
  // It releases this player's texture but not its child, and IsDone needs both gone.
  ASSERT_TRUE(a.GetScriptObject()->DoLuaString("done()"));
  EXPECT_FALSE(a.GetTexture());
  EXPECT_FALSE(a.IsDone());  // its child is not
  a.mData->DestroyChildren();
  EXPECT_TRUE(a.IsDone());
}

TEST_F(AnimationTest, DestroyedFromInsideItsOwnStep) {
  ScriptedAnim("anim/bye.xml",
               "function DoAnim() delay(10); frames{1, 2}; Bye(); SetCurrentFrame(3); frames{4, 5}; end");
  TSpriteManager m;
  TAnimSpriteRef s = TAnimSprite::Create(0);
  m.AddSprite(s);
  ASSERT_TRUE(s->mAnimation.Load("anim/bye.xml", "", ""));
  TAnimation* anim = &s->mAnimation;
  gWatched = anim;
  // The game's call-back drops the sprite, and with it the animation, in
  // the middle of the script's step.
  static TSpriteManager* manager;
  // Only a lambda without captures converts to a Lua C function, so what it needs is reached
  // through static variables, assigned again on each run.
  static TSpriteRef* held;
  manager = &m;
  TSpriteRef keep = s;
  held = &keep;
  // From here the manager's list and keep are the owners of the sprite. Bye releases both, so the
  // animation is destroyed while its script is still running.
  s.reset();
  lua_register(anim->GetScriptObject()->GetState(), "Bye", [](lua_State*) -> int {
    manager->RemoveSprite(*held);
    held->reset();
    gWatched = nullptr;
    return 0;
  });
  anim->RunScript("DoAnim", true);
  int before = tasks.GetCount();
  EXPECT_EQ(1, before);
  Step(10);
  Step(10);  // Bye runs here; the rest of the step does nothing
  EXPECT_TRUE(keep == nullptr);
  EXPECT_TRUE(m.GetSprites().empty());
  // A script cannot be deleted in the middle of its own step, so its task stays in the list until
  // the following pass.
  Step(10);  // the script went with the next pass
  EXPECT_EQ(0, tasks.GetCount());
  Step(100);
}

TEST_F(AnimationTest, AnimatedSpriteScriptMovesAndRemovesItsSprite) {
  TSpriteManager m;
  TSpriteRef low = TSprite::Create(1), seven = TSprite::Create(7), high = TSprite::Create(9);
  TAnimSpriteRef s = TAnimSprite::Create(3);
  for (const TSpriteRef& x : {low, seven, high}) m.AddSprite(x);
  m.AddSprite(s);
  ASSERT_TRUE(s->mAnimation.Load("anim/five.xml", "", ""));
  // SetPriority(7) runs inside LoadScript, before any Step, so the new order can be checked
  // straight away.
  s->mAnimation.LoadScript("function Go() SetPriority(7); pause(10); RemoveSprite() end", "Go");
  // From layer 3 to 7 it keeps its place before the sprite of layer 7.
  std::vector<TSpriteRef> want = {low, s, seven, high};
  EXPECT_EQ(want, m.GetSprites());
  EXPECT_EQ(7, s->GetLayer());
  Step(10);
  EXPECT_EQ(3u, m.GetSprites().size());
  EXPECT_EQ(nullptr, s->mParent);
  // Once the sprite has left its manager, both words still run without a Lua error; a wrong
  // argument type remains an error.
  EXPECT_TRUE(s->mAnimation.GetScriptObject()->DoLuaString("SetPriority(1); RemoveSprite()"));
  EXPECT_FALSE(s->mAnimation.GetScriptObject()->DoLuaString("SetPriority('x')"));
}

TEST_F(AnimationTest, AnimatedSpriteDrawsItsAnimationUnscaledAboveItsChildren) {
  struct Case {
    // The animation ignores the sprite's mScale (32 stays 32 while the box goes from 10 to 20) but
    // follows depth, where both grow by 1.5625, to 50 and 15.625.
    float scale, z, animSize, spriteSize;
  } cases[] = {{2, 0, 32, 20}, {1, 2, 32 * 1.5625f, 10 * 1.5625f}};
  SheetPng("box.png", 10, 10);
  TTextureRef box = TTexture::Get("box.png", 0);
  for (const Case& c : cases) {
    TAnimSpriteRef s = TAnimSprite::Create(0);
    s->SetTexture(box);
    s->SetPositionXYZ(TVec3{300, 200, c.z});
    s->mScale = c.scale;
    s->AddChild(TSprite::Create(5, box));
    ASSERT_TRUE(s->mAnimation.Load("anim/five.xml", "", ""));
    TSpriteManager m;
    m.AddSprite(s);
    sim->ClearJournal();
    m.Draw();
    std::vector<TQuad> q = Quads(*sim);
    ASSERT_EQ(3u, q.size());
    EXPECT_NEAR(c.spriteSize, q[0].Height(), 1e-3);
    EXPECT_NEAR(c.animSize, q[2].Width(), 1e-3);  // last: above the child
    // The animation has its corner on the sprite's point, while the sprite's own texture is
    // centred on it.
    EXPECT_FLOAT_EQ(300, q[2].x0 + 0.5f);
    EXPECT_FLOAT_EQ(200, q[2].y0 + 0.5f);
    EXPECT_FLOAT_EQ(300, q[0].CentreX());
    TRect r;
    s->GetRect(r, 1);
    // The box alone would reach only 290..310 at scale 2, so the rectangle must have taken in the
    // 32 wide animation.
    EXPECT_LE(r.mX1, 300 - 16);
    EXPECT_GE(r.mX2, 300 + 16);
  }
}

TEST_F(AnimationTest, ThePlayersClockTimesItsWaits) {
  TClock clock;
  clock.Start();
  TAnimation a;
  a.SetClock(&clock);
  ASSERT_TRUE(a.Load("anim/five.xml", "", ""));
  a.RunScript("DoAnim", false);
  Step(60);
  EXPECT_EQ(1, a.GetCurrentFrame());
  clock.Pause();
  Step(500);
  EXPECT_EQ(1, a.GetCurrentFrame());
  clock.Start();
  // The clock stopped just as frame 1's wait began, so a full 60 ms is still owed after the
  // restart; the 500 ms of the pause count for nothing.
  Step(60);
  EXPECT_EQ(2, a.GetCurrentFrame());
  // A child runs on its parent's clock.
  int id = a.SpawnChild("anim/five.xml", "DoAnim", 0, 0, "", "");
  clock.Pause();
  Step(500);
  // No clock was given to the child. On a running clock, 500 ms would have taken it past frame 0.
  EXPECT_EQ(0, a.FindChild(id)->GetCurrentFrame());
}

TEST_F(AnimationTest, ScriptFilesRunAndSpawnAndPlayOtherAnimations) {
  Asset("anim/scripts/walker.lua",
        "function Walk() run{'anim/five.xml'}; frames{5}; end\n"
        "function Kid() pause(10); done() end\n");
  TAnimation a;
  // Backslashes in the path are accepted, and the folder is kept with forward slashes.
  ASSERT_TRUE(a.LoadScript("anim\\scripts\\walker.lua", "Walk"));
  EXPECT_EQ(str("anim/scripts/"), a.GetScriptFolder());
  EXPECT_TRUE(a.GetScriptChunk());
  // run: the other animation's DoAnim plays on this player.
  ASSERT_TRUE(a.GetTexture());
  EXPECT_EQ(0, a.GetCurrentFrame());
  // Four changes plus the last frame's 60 ms. frames{5} then shows index 4 again, so only
  // IsPlaying can tell when Walk ends.
  for (int i = 0; i < 5; i++) Step(60);
  EXPECT_EQ(4, a.GetCurrentFrame());
  // Then frames{5}, with the delay of 60 that DoAnim set.
  Step(59);
  EXPECT_TRUE(a.IsPlaying());
  Step(1);
  EXPECT_FALSE(a.IsPlaying());
  // A script file as a child.
  int id = a.SpawnChild("anim/scripts/walker.lua", "Kid", 0, 0, "", "");
  EXPECT_TRUE(a.FindChild(id)->IsPlaying());
  Step(10);
  // The finished child can still be found because nothing has been drawn since it ended.
  EXPECT_TRUE(a.FindChild(id)->IsDone());
  EXPECT_FALSE(a.LoadScript("anim/none.lua", "Walk"));
}
