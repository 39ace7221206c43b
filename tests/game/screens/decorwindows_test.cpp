// The small decorative windows: the glow's size and pulse, the help body
// that closes its screen once, and the fade picture.
#include "screen_fixture.h"
#include "game/screens/decorwindows.h"

namespace {

using screentest::ScreenTest;

// Checks three small windows by their size, their alpha and how they close. The glow is stepped
// through time by hand; the help body gets its clicks and keys directly, and its screen goes only
// after the queued message is processed and a turn has run. The fade picture is steered by a
// script function that lives as long as its window.
class DecorTest : public ScreenTest {};

TEST_F(DecorTest, GlowWindowTakesTheLargerSidesAndPulsesBetweenItsBounds) {
  Picture("glow/base", 40, 20);
  Picture("glow/glow", 30, 50);
  GlowWindow* glow = new GlowWindow();
  root->AddChild(glow, true);
  glow->Setup(TTexture::Get(str("glow/base"), 0), TTexture::Get(str("glow/glow"), 0));
  // Each side is the larger of the two pictures': 40 of 40 and 30, 50 of 20 and 50.
  EXPECT_EQ(glow->GetWidth(), 40);
  EXPECT_EQ(glow->GetHeight(), 50);
  // Both start outside the range of an alpha, so the first sample replaces them.
  float low = 2, high = -1;
  // Forty samples over one second. They can miss the exact turning points, hence the tolerance of
  // 0.02 below.
  for (int t = 0; t < 1000; t += 25) {
    Step(25);
    glow->Animate();
    low = std::min(low, glow->GetAlpha());
    high = std::max(high, glow->GetAlpha());
  }
  EXPECT_NEAR(low, 0.4f, 0.02f);
  EXPECT_NEAR(high, 1.0f, 0.02f);
}

TEST_F(DecorTest, HelpTextClosesItsScreenOnTheFirstClickOnly) {
  Asset("screens/help.lua", "MakeDialog{ HelpText{ name='help', w=800, h=600, Text{ name='version', w=200, h=20 } } }");
  ASSERT_TRUE(Run("return function() DoModal('screens/help.lua') end"));
  TModalWindow* help = wm->GetTopModal();
  ASSERT_NE(help, root);
  TText* version = CastToText(help->FindChild("version"));
  ASSERT_NE(version, nullptr);
  // The same version the platform logs and the scripts' GetVersion returns.
  EXPECT_STREQ(version->GetText().c_str(), "v1.0.3.91");

  TWindow* body = help->FindChild("help");
  ASSERT_NE(body, nullptr);
  // Taken before the clicks and compared before the queue is processed; later the posted message
  // would be gone and couldn't be counted.
  size_t before = wm->GetQueueLength();
  body->OnMouseUp(TPoint(400, 300));
  body->OnMouseUp(TPoint(400, 300));
  EXPECT_EQ(wm->GetQueueLength(), before + 1) << "the second click posts nothing more";
  wm->ProcessMessages();
  Turn();
  EXPECT_EQ(wm->GetTopModal(), root);
}

TEST_F(DecorTest, HelpTextClosesOnAKey) {
  Asset("screens/help.lua", "MakeDialog{ HelpText{ name='help', w=800, h=600 } }");
  ASSERT_TRUE(Run("return function() DoModal('screens/help.lua') end"));
  ASSERT_NE(wm->GetTopModal(), root);
  wm->GetTopModal()->FindChild("help")->OnKeyDown(65, 0);
  wm->ProcessMessages();
  Turn();
  EXPECT_EQ(wm->GetTopModal(), root);
}

TEST_F(DecorTest, FadeDialogScalesItsPictureAndTakesItsAlphaFromTheScript) {
  Picture("fade/card", 100, 50);
  ASSERT_TRUE(Run("MakeDialog{ FadeDialog{ name='fade', image='fade/card', scale=2 } }"));
  FadeDialog* fade = CastTo<FadeDialog>(root->FindChild("fade"));
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->GetWidth(), 200);
  EXPECT_EQ(fade->GetHeight(), 100);
  // The window starts fully transparent and stays so until the script calls SetFade.
  EXPECT_FLOAT_EQ(fade->GetAlpha(), 0.0f);
  ASSERT_TRUE(Run("SetFade(0.5)"));
  EXPECT_FLOAT_EQ(fade->GetAlpha(), 0.5f);
  EXPECT_TRUE(Logged("SetAlpha 0.500000"));
  // Deleting the window is what takes SetFade away from the scripts; left behind, the function
  // would reach for a window that no longer exists.
  root->RemoveChild(fade);
  delete fade;
  EXPECT_EQ(Global("SetFade"), "") << "a gone window's function is cut off";
}

TEST_F(DecorTest, FadeDialogDefaultsToTheBlackPictureOverTheScreen) {
  Picture("common/black", 8, 6);
  ASSERT_TRUE(Run("MakeDialog{ FadeDialog{ name='fade' } }")) << LogText();
  TWindow* fade = root->FindChild("fade");
  if (!fade) ADD_FAILURE() << LogText();
  ASSERT_NE(fade, nullptr);
  // The picture is only 8 x 6, so 800 x 600 shows that it was stretched to the screen without a
  // scale in the script.
  EXPECT_EQ(fade->GetWidth(), 800);
  EXPECT_EQ(fade->GetHeight(), 600);
}

}  // namespace
