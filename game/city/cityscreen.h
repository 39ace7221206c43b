// What the city match shows besides its board: floating amounts, growing
// messages, the checker description pop-up and the window remover the
// match's reset uses. Both text objects are timed tasks on the registry's
// game clock, put on the platform's main list by their maker; each builds
// its text window with a small dialog script and then moves and fades it,
// timing itself with the platform clock.
#pragma once

#include <boost/shared_ptr.hpp>

#include "game/match/checker.h"
#include "engine/base/displaytypes.h"
#include "engine/base/random.h"
#include "engine/base/str.h"
#include "engine/base/task.h"
#include "engine/window/window.h"

class TMetroGame;
class TSound;
class TSprite;
class TText;
class TPopupWindow;

// The string table's "checkerformat" text of a checker: its kind's name and
// description.
str CheckerDescription(const TCheckerPtr& checker);
// The window manager's hover pop-up with a text at a screen point, kept
// while the pointer stays in the screen area; null when pop-ups are off.
TPopupWindow* ShowHoverText(const TPoint& screenPoint, const str& text, const TRect& area);
// Closes the window manager's hover pop-up, when one is open.
void ReleaseHoverText();

// One floating money amount: rises 90 pixels while it fades out over 1.2 s.
class FadeoutScore : public TTimedTask {
 public:
  static constexpr int kLifeMs = 1200;
  FadeoutScore(const str& text, TWindow* parent, TMetroGame* match, const TVec2& point, bool big,
               const boost::shared_ptr<TSound>& sound, const boost::shared_ptr<TSprite>& sprite);
  ~FadeoutScore() override;
  bool Animate() override;

  int mRemaining = kLifeMs;
  int mLastTime;
  int mColourSide = 1;
  bool mBig;
  str mText;
  TMetroGame* mMatch;
  TText* mTextWindow = nullptr;
  TVec2 mPoint;
  TWindow* mParent;
  bool mMade = false;
  boost::shared_ptr<TSound> mSound;
  boost::shared_ptr<TSprite> mSprite;
  boost::shared_ptr<int> mRoundFlag;
};

// One big centred message ("filledboard", "youwin", "youlose"): fades in
// while it rises, stays, and fades out while it rises further; firework
// bangs play while it lives, and firework effects with the fireworks flag.
class GrowMessage : public TTimedTask {
 public:
  static constexpr int kGrowMs = 1800;
  GrowMessage(const str& label, TWindow* parent, TMetroGame* match, const TVec2& centre, int fadeTime,
              bool fireworks);
  ~GrowMessage() override;
  bool Animate() override;

  int mRemaining = kGrowMs;
  str mLabel;
  TMetroGame* mMatch;
  TText* mTextWindow = nullptr;
  TVec2 mCentre;
  TWindow* mParent;
  int mNextSoundTime = 0;
  bool mMade = false;
  int mFadeTime;
  bool mFading = false;
  bool mFireworks;
  int mLastEffectTime = -500;
  int mLastTime;
  TRandom mRandom;
  boost::shared_ptr<int> mAliveFlag;
};

// Removes every window of one name from the visited subtree.
class NamedWindowRemover : public TWindowVisitor {
 public:
  explicit NamedWindowRemover(const str& name) : mName(name) {}
  bool Visit(TWindow* window) override;

 private:
  str mName;
};
