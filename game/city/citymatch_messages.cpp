// The city match's score displays and messages: floating amounts, growing
// messages, the opponent's score text, the game-over label, the player
// highlights and the blinking side-bar names.
#include <algorithm>
#include <cmath>

#include "engine/window/glowwindow.h"
#include "game/city/citymatch.h"
#include "game/classic/classicgame.h"
#include "game/city/cityscore.h"
#include "game/city/cityscreen.h"
#include "game/registry/gameinfo.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/window/mousehover.h"
#include "engine/platform/platform.h"
#include "engine/script/scriptbind.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"
#include "engine/base/stringtable.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

// The source name given to the trace lines and the assertion below.
constexpr const char* kMessagesSource = "game/metrogame";

// Null without a game registry; the timed tasks below are built on this clock.
TClock* GameClock() {
  TGameInfo* info = GetGameInfo();
  return info ? &info->GetGameClock() : nullptr;
}

// Looks the label up with up to two arguments. Without a string table the label itself comes back,
// so a caller still has something to show.
str LabelText(const str& label, const str& a1 = str(), const str& a2 = str()) {
  str out = label;
  TWindowManager* wm = GetWindowManager();
  if (TStringTable* table = wm ? wm->GetStringTable() : nullptr)
    table->GetString5(&out, label, a1, a2, str(), str(), str());
  return out;
}

// A text as a script string literal: the quotes and the backslash escaped.
str ScriptLiteral(const str& text) {
  str out;
  for (const char* p = text.c_str(); *p; ++p) {
    // The name O'Neil becomes O\'Neil, so the quote does not end the literal it is put into.
    if (*p == '\'' || *p == '"' || *p == '\\') out += "\\";
    char c[2] = {*p, 0};
    out += c;
  }
  return out;
}

// Takes the window out of its parent before it is deleted, so the parent keeps no pointer to it.
// The window manager does the deleting if there is one.
void RemoveAndDelete(TWindow* window) {
  if (!window) return;
  if (TWindow* parent = window->GetParent()) parent->RemoveChild(window);
  if (TWindowManager* wm = GetWindowManager())
    wm->DeleteWindow(window);
  else
    delete window;
}

}  // namespace

// The checker must not be null. Its kind key is looked up twice, as it is for the name and with
// "Cdesc" added for the description, and both results are then put into "checkerformat".
str CheckerDescription(const TCheckerPtr& checker) {
  str key = checker->GetKindKey();
  return LabelText("checkerformat", LabelText(key), LabelText(key + "Cdesc"));
}

TPopupWindow* ShowHoverText(const TPoint& screenPoint, const str& text, const TRect& area) {
  TWindowManager* wm = GetWindowManager();
  // A player who switched the pop-ups off gets none over the board or the
  // hand either.
  if (TMouseHover* hover = wm ? dynamic_cast<TMouseHover*>(wm->GetMouseHover()) : nullptr)
    if (hover->IsEnabled()) return hover->Show(screenPoint, text, area);
  // Null means that no pop-up was opened, and OnMouseHover tests for it before it moves the
  // pop-up.
  return nullptr;
}

void ReleaseHoverText() {
  TWindowManager* wm = GetWindowManager();
  // Does not ask whether pop-ups are enabled, so the release goes through after they were switched
  // off as well.
  if (TMouseHover* hover = wm ? dynamic_cast<TMouseHover*>(wm->GetMouseHover()) : nullptr) hover->Release(nullptr);
}

// ---- FadeoutScore

FadeoutScore::FadeoutScore(const str& text, TWindow* parent, TMetroGame* match, const TVec2& point, bool big,
                           const boost::shared_ptr<TSound>& sound, const boost::shared_ptr<TSprite>& sprite)
    : TTimedTask(GameClock()),
      mLastTime(GetPlatformTime()),
      mBig(big),
      mText(text),
      mMatch(match),
      mPoint(point),
      mParent(parent),
      mSound(sound),
      mSprite(sprite),
      mRoundFlag(match->GetRoundFlag()) {
  // Animating logs the count's new state.
  match->Animating(true);
  // Kept inside the right part of the screen.
  if (text.length() > 6 && mPoint.x > 560)
    mPoint.x = 560;
  else if (text.length() <= 6 && mPoint.x > 640)
    mPoint.x = 640;
}

// The match and the text window are touched only while the round flag still stands, since both may
// be gone after the round. The sprite is held by the task itself and is taken from its parent in
// either case.
FadeoutScore::~FadeoutScore() {
  bool round = mRoundFlag && *mRoundFlag;
  if (round && GetWindowManager() && mTextWindow) RemoveAndDelete(mTextWindow);
  mTextWindow = nullptr;
  // Balances the Animating(true) of the constructor. The test keeps the count from going below
  // zero if it was reset meanwhile.
  if (round && mMatch->GetAnimatingCount() > 0) mMatch->Animating(false);
  if (mSprite && mSprite->mParent) mSprite->mParent->RemoveChild(mSprite);
}

bool FadeoutScore::Animate() {
  // Once the round is over the window is forgotten, not deleted, and false ends the task.
  if (!mRoundFlag || !*mRoundFlag) {
    LogMessage("TRACE:FadeoutScore::Animate %s, %d", kMessagesSource, 1027);
    mTextWindow = nullptr;
    return false;
  }
  int now = GetPlatformTime();
  // The window is made in the first step and not in the constructor, so an amount with a delay
  // neither shows nor sounds before its time.
  if (!mMade) {
    TWindowManager* wm = GetWindowManager();
    // The object's address makes the name unique, so that FindChild finds this amount and not
    // another one on the screen. Once found, the window takes the common name by which
    // RemoveFloatingScores looks for it.
    str name = str::Format("fadeoutscore%x", unsigned(uintptr_t(this)));
    if (wm && mParent) {
      wm->RunScriptString(mParent, str::Format("require 'style.lua'; MakeDialog { SetStyle( %s ); Text { x=%d, y=%d, "
                                               "w=300, h=80, name='%s', label='#'..GetString('fadeoutscore','%s') } }",
                                               mBig ? "BigFloatingScoreStyle" : "FloatingScoreStyle", int(mPoint.x),
                                               int(mPoint.y), name.c_str(), ScriptLiteral(mText).c_str()));
      mTextWindow = CastToText(mParent->FindChild(name));
      if (mTextWindow) mTextWindow->SetName("fadeoutscore");
    }
    mMade = true;
    // The time spent waiting for the first step does not count against the amount's life.
    mLastTime = now;
    if (mSound) mSound->Play(false);
  }
  Schedule(20, true, false, false);
  mRemaining -= now - mLastTime;
  mLastTime = now;
  // Falls from 1 to 0 over the life and drives both the alpha and the height. With mPoint.y at 300
  // the text starts at 300 + 90 - 110 = 280, is at 235 halfway and ends at 190.
  float f = float(mRemaining) / float(kLifeMs);
  if (mTextWindow) {
    mTextWindow->SetColor(mColourSide == 1 ? TColor(1, 0, 0, 1) : TColor(0, 0, 1, 1));
    mTextWindow->SetAlpha(f);
    mTextWindow->SetPosition(int(mPoint.x) - 64, int(mPoint.y + 90.0f * f) - 110);
  }
  if (mSprite) mSprite->mAlpha = f;
  return mRemaining > 0;
}

// ---- GrowMessage

GrowMessage::GrowMessage(const str& label, TWindow* parent, TMetroGame* match, const TVec2& centre, int fadeTime,
                         bool fireworks)
    : TTimedTask(GameClock()),
      mLabel(label),
      mMatch(match),
      mCentre(centre),
      mParent(parent),
      mFadeTime(fadeTime),
      mFireworks(fireworks),
      mLastTime(GetPlatformTime()),
      mAliveFlag(match->GetAliveFlag()) {
  LogMessage("Creating GrowMessage: 0x%x", unsigned(uintptr_t(this)));
  mRandom.Seed(unsigned(GetPlatformTime()));
}

// The alive flag is tested first because everything after it reaches into the match or its
// windows. If the match has gone, nothing is left to undo here.
GrowMessage::~GrowMessage() {
  if (!mAliveFlag || !*mAliveFlag) return;
  if (mTextWindow && GetWindowManager()) RemoveAndDelete(mTextWindow);
  mTextWindow = nullptr;
  // The match never keeps a message that is gone, text window or not.
  if (mMatch->mMessage == this) mMatch->mMessage = nullptr;
}

// Runs in two phases. First the text rises and becomes solid over kGrowMs; then, if mFadeTime is
// not negative, it rises further and fades out over that time. The task lives on while this
// returns true.
bool GrowMessage::Animate() {
  if (!mAliveFlag || !*mAliveFlag) {
    LogMessage("TRACE:GrowMessage::Animate %s, %d", kMessagesSource, 630);
    mTextWindow = nullptr;
    return false;
  }
  int now = GetPlatformTime();
  if (!mMade) {
    str text = LabelText(mLabel);
    TWindowManager* wm = GetWindowManager();
    if (wm && mParent) {
      wm->RunScriptString(mParent, str::Format("require 'style.lua'; MakeDialog { SetStyle( FloatingScoreStyle ); "
                                               "Text { x=%d, y=%d, w=%d, h=%d, name='%s', "
                                               "label=[[#<center><b>%s</b></center>]] } }",
                                               int(mCentre.x) - 300, int(mCentre.y) - 200, 600, 400, mLabel.c_str(),
                                               text.c_str()));
      // The window carries the label as its name, and the label is also what was looked up for its
      // text.
      mTextWindow = CastToText(mParent->FindChild(mLabel, 1));
      if (mTextWindow) mTextWindow->SetScale(3.0f);
    }
    mMade = true;
    mLastTime = now;
  }
  Schedule(20, true, false, false);
  // The countdown stops once it has reached zero, so a message that stays up does not count on
  // below it.
  if (mRemaining > 0) mRemaining -= now - mLastTime;
  mLastTime = now;
  if (mTextWindow) {
    int x = int(mCentre.x) - 300;
    if (mFading) {
      // The fade starts where the growth ended, at 260 above the centre, and ends 60 higher. For a
      // centre at y = 400 the window goes from 200 to 140 while it grows and from 140 to 80 while
      // it fades.
      float f = mFadeTime > 0 ? float(mRemaining) / float(mFadeTime) : 0.0f;
      mTextWindow->SetAlpha(f);
      mTextWindow->SetPosition(x, int(mCentre.y + 60.0f * f - 120.0f - 200.0f));
    } else {
      // The last step can take mRemaining below zero, so the share is held to 0..1 before it sets
      // the alpha.
      float g = std::min(1.0f, std::max(0.0f, float(mRemaining) / float(kGrowMs)));
      mTextWindow->SetAlpha(1.0f - g);
      mTextWindow->SetPosition(x, int(mCentre.y + 60.0f * g - 60.0f - 200.0f));
    }
  }
  if (now > mNextSoundTime) {
    LogMessage("Playing firework sound %d, %d", now, mNextSoundTime);
    mMatch->PlaySoundOnce(
        str::Format("audio/metro/sfx_fireworks%d.ogg?group=1000", mRandom.RandomRange(1, 2)));
    // The next sound follows after a random pause of 1200 to 3000 ms.
    mNextSoundTime = now + mRandom.RandomRange(1200, 3000);
  }
  if (mFireworks && GetClockTime() - mLastEffectTime > 500) {
    static const char* const kEffects[] = {"fx/qrx_fireworks_redwhiteblue.lua",
                                           "fx/qrx_fireworks_greenyellowpurple.lua", "fx/qrx_fireworks_umbrella.lua"};
    mLastEffectTime = GetClockTime();
    const char* effect = kEffects[mRandom.RandomRange(0, 2)];
    // Spreads the fireworks up to 300 to each side of the centre and from 400 above it down to its
    // own height: for a centre at (500, 400) that is x from 200 to 800 and y from 0 to 400.
    float x = mCentre.x + float(mRandom.RandomRange(-300, 300));
    float y = mCentre.y + float(mRandom.RandomRange(-200, 200)) - 200.0f;
    mMatch->StartEffect(effect, x, y, 0.0f);
  }
  if (!mFading && mRemaining <= 0) {
    // A negative fade time keeps the message up until something deletes it. SetMessageDisplayTime
    // can still give it a time later, and the next step then starts the fade. A time of 0 ends the
    // message at once.
    if (mFadeTime < 0) return true;
    mRemaining = mFadeTime;
    mFading = true;
  }
  return mRemaining > 0;
}

// Searches the tree below a window for the name. A window that matches is deleted together with
// the visit to it, so only the others are asked for their children.
bool NamedWindowRemover::Visit(TWindow* window) {
  if (window->GetName() == mName) {
    RemoveAndDelete(window);
  } else {
    window->VisitChildren(*this, false);
  }
  return true;
}

// ---- the match's members

TTask* TMetroGame::MakeGrowMessage(const str& name, bool fireworks, int displayTime) {
  // Centred over the play area: a side bar on the right would hide the end
  // of the grown text.
  TVec2 centre{500.0f, 400.0f};
  // A side bar that starts at x = 700 moves the centre to 350; one that starts at 1000 or further
  // right leaves it at 500.
  if (TWindow* bar = mGameWindow ? mGameWindow->FindChild("sidebar") : nullptr)
    if (bar->GetRect().mX1 > 0) centre.x = std::min(centre.x, float(bar->GetRect().mX1) * 0.5f);
  GrowMessage* message = new GrowMessage(name, mGameWindow, this, centre, -1, fireworks);
  // The message is made with a fade time of -1, which means that it stays; only a displayTime of 0
  // or more replaces it.
  if (displayTime >= 0) message->mFadeTime = displayTime;
  AddGameTask(message);
  return message;
}

void TMetroGame::SetMessageDisplayTime(int ms) {
  // The cast gives null when there is no message or the task is of another type, and the call then
  // does nothing.
  if (GrowMessage* message = dynamic_cast<GrowMessage*>(mMessage)) message->mFadeTime = ms;
}

void TMetroGame::ShowFloatingScore(const str& text, const TVec2& where, bool big, int side, const str& sound,
                                   const boost::shared_ptr<TSprite>& sprite, int delayMs) {
  // Stays empty when no sound is named or there is no registry; FadeoutScore tests it before
  // playing.
  boost::shared_ptr<TSound> played;
  if (sound.length())
    if (TGameInfo* info = GetGameInfo()) played = info->GetAssets().GetSound(sound);
  FadeoutScore* score = new FadeoutScore(text, mGameWindow, this, where, big, played, sprite);
  // Starts from the point the constructor has already limited to the screen. The delay is added to
  // the start time, so the spot is compared with where the other amounts will stand when this one
  // appears.
  score->mPoint = ClearFloatingSpot(text, score->mPoint, big, GetClockTime() + std::max(delayMs, 0));
  score->mColourSide = side;
  // Its first step makes the text and plays the sound.
  if (delayMs > 0) score->Schedule(delayMs, true, true, false);
  AddGameTask(score);
}

// Finds a place where the new amount does not cover one still on the screen, by moving it down as
// often as needed, and remembers the place for the calls that follow.
TVec2 TMetroGame::ClearFloatingSpot(const str& text, TVec2 at, bool big, int startMs) {
  // The amounts' faces (plain and big): about this many pixels a letter
  // and a line high.
  const float width = float(text.length()) * (big ? 11.0f : 14.0f), height = big ? 22.0f : 28.0f;
  // The speed in pixels per ms at which FadeoutScore::Animate moves the amounts up. The 90 here
  // has to match the 90 there, or the places worked out below will be wrong.
  const float rise = 90.0f / float(FadeoutScore::kLifeMs);
  mFloatingSpots.erase(std::remove_if(mFloatingSpots.begin(), mFloatingSpots.end(),
                                      [&](const TFloatingSpot& s) { return startMs - s.startMs >= FadeoutScore::kLifeMs; }),
                       mFloatingSpots.end());
  // A move down can bring the amount onto one already compared, so the list is gone through again
  // until a whole pass moves nothing.
  for (bool moved = true; moved;) {
    moved = false;
    for (const TFloatingSpot& s : mFloatingSpots) {
      // Where the other amount stands when this one starts.
      const float y = s.at.y - rise * float(startMs - s.startMs);
      // Edges that only touch do not overlap: a text 42 wide at x = 100 is clear of another at
      // 142.
      const bool across = at.x < s.at.x + s.width && s.at.x < at.x + width;
      // For two plain amounts of height 28, with the other at y = 200 and this one at 210, the
      // distance of 10 is too small and this one moves to 228. The distance is then 28, which is
      // enough.
      const float below = y + std::max(height, s.height);
      // Only ever downwards: y + height - y may come out a hair under the
      // height, and a move to the same place would go round for ever.
      if (across && std::fabs(at.y - y) < std::max(height, s.height) && below > at.y) {
        at.y = below;
        moved = true;
      }
    }
  }
  // Stored with its final place, so later amounts avoid where this one really stands.
  mFloatingSpots.push_back({at, width, height, startMs});
  return at;
}

void TMetroGame::ShowClickPrompt(bool on) {
  if (!mGameWindow) return;
  TWindow* prompt = mGameWindow->FindChild("clickprompt");
  // Asking for the state that is already there does nothing, so repeated calls make no second
  // prompt.
  if (on == (prompt != nullptr)) return;
  if (!on) {
    NamedWindowRemover remover("clickprompt");
    mGameWindow->VisitChildren(remover, false);
    return;
  }
  // The end of a match waits for a click or a key and nothing else says
  // so: a line under the board's middle, over the grey veil.
  TWindowManager* wm = GetWindowManager();
  if (!wm) return;
  const TBoardLayout& layout = GetBoardLayout();
  // The middle of the board in pixels; the text is 400 wide, so it is placed 200 to the left of
  // it.
  int centre = int(layout.mX + layout.mBoardSize.mX * layout.mXSpacing * 0.5f);
  wm->RunScriptString(mGameWindow, str::Format("require 'style.lua'; MakeDialog { SetStyle( ClickPromptStyle or "
                                               "FloatingScoreStyle ); Text { x=%d, y=%d, w=400, h=30, "
                                               "name='clickprompt', label='#<center>'..GetString('clicktocontinue')"
                                               "..'</center>' } }",
                                               centre - 200, kClickPromptY));
}

void TMetroGame::RemoveFloatingScores() {
  // The remembered places go with the windows, otherwise new amounts would make room for ones no
  // longer there.
  mFloatingSpots.clear();
  if (!mGameWindow) return;
  NamedWindowRemover remover("fadeoutscore");
  mGameWindow->VisitChildren(remover, false);
}

// Called from Update each time; it looks the text up by name, so a layout without "otherscore" is
// simply skipped.
void TMetroGame::UpdateOtherScore() {
  if (!mGameWindow) return;
  if (TText* text = CastToText(mGameWindow->FindChild("otherscore")))
    text->SetText(FormatScore(mScores[1 - (mPlayerId & 1)]));
}

// Chooses the label of the game-over dialog from the two scores. Equal scores are not expected at
// this point, hence the assertion.
str TMetroGame::GetGameOverLabel() {
  int own = mScores[mPlayerId & 1], other = mScores[1 - (mPlayerId & 1)];
  if (own == other) SKV_ASSERT_AT(false && "GetRealScore(mPlayerId)!=GetRealScore(1-mPlayerId)", kMessagesSource, 5637);
  if (own > other) {
    if (IsMultiplayerMatch()) return "youwindlg";
    TWindowManager* wm = GetWindowManager();
    TWindowScript* script = wm ? wm->GetScript() : nullptr;
    // TurnOver sets kAcquired to 'acquired' on the win that brings the key, and this picks the
    // text that mentions it. Multiplayer has returned before this test.
    return script && script->GetGlobalString("kAcquired") == "acquired" ? "youwinkeydlg" : "youwindlg";
  }
  return "youlosedlg";
}

namespace {
// The script function asks the registry's current match, so that a script
// that runs after the match has gone reaches nothing that is gone.
str CurrentGameOverLabel() {
  TGameInfo* info = GetGameInfo();
  TMetroGame* match = info ? dynamic_cast<TMetroGame*>(info->GetCurrentGame()) : nullptr;
  if (match) return match->GetGameOverLabel();
  LogMessage("GameOverLabel: no city match");
  return str();
}

// The side bar's "Pause": the pause goes through the match's own command,
// as a key's would; once a side has won there is nothing to pause.
void PauseCurrentMatch() {
  TGameInfo* info = GetGameInfo();
  TMetroGame* match = info ? dynamic_cast<TMetroGame*>(info->GetCurrentGame()) : nullptr;
  // A winner of -1 means that the match is still undecided.
  if (match && match->GetWinner() == -1) match->SendGameMessage("@PAUSE");
}

TMetroGame* CurrentMatch() {
  TGameInfo* info = GetGameInfo();
  // Null when no game is on and also when the current game is of another kind.
  return info ? dynamic_cast<TMetroGame*>(info->GetCurrentGame()) : nullptr;
}

// The game-over screens ask these of the match that is on.
bool CurrentMatchIsExpert() {
  TMetroGame* match = CurrentMatch();
  // The score has to be above the expert mark; reaching it exactly is not enough. Without a match
  // the answer is false.
  return match && match->GetSideScore(match->GetPlayerId() & 1) > match->GetExpert();
}

bool CurrentMatchIsAnimating() {
  TMetroGame* match = CurrentMatch();
  // Each FadeoutScore raises this count when it is made and lowers it when it goes, so this is
  // true while floating amounts are still up.
  return match && match->GetAnimatingCount() > 0;
}

str CurrentMatchScoreAmount(str key) {
  TMetroGame* match = CurrentMatch();
  // Without a match the screen gets a formatted zero.
  return FormatScore(match ? match->GetScoreAdderTotal(key) : 0);
}
}  // namespace

// Makes the functions above known to the window script as globals. They are plain functions that
// look the match up when called, so the bindings hold no pointer to this match. Without a script
// nothing is bound.
void TMetroGame::BindScreenScriptFunctions() {
  TWindowManager* wm = GetWindowManager();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  if (!script) return;
  lua_State* L = script->GetState();
  LuaSetGlobalClosure(L, "GameOverLabel", [&] { LuaBindFunction(L, &CurrentGameOverLabel); });
  LuaSetGlobalClosure(L, "DoPauseGame", [&] { LuaBindFunction(L, &PauseCurrentMatch); });
  LuaSetGlobalClosure(L, "IsExpert", [&] { LuaBindFunction(L, &CurrentMatchIsExpert); });
  LuaSetGlobalClosure(L, "IsAnimating", [&] { LuaBindFunction(L, &CurrentMatchIsAnimating); });
  LuaSetGlobalClosure(L, "GetScoreAmount", [&] { LuaBindFunction(L, &CurrentMatchScoreAmount); });
}

void TMetroGame::SetPlayerHilight(bool on, int side) {
  // The side is used as an index into mAboutToWinShown, so any value but 0 and 1 is turned away
  // first.
  if (!mGameWindow || (side != 0 && side != 1)) return;
  bool local = side == (mPlayerId & 1);
  TWindow* glow = mGameWindow->FindChild(local ? "vntowincolor1" : "vntowincolor2");
  if (on) {
    // Set before the window is looked for, so the name blinks in SetSidebarNames even in a layout
    // without the glow window.
    mAboutToWinShown[side] = true;
    if (!glow) return;
    // The picture follows the side's colour, red for side 1 and blue for side 0, with a set of its
    // own for the opponent.
    const char* base = local ? (mPlayerId == 1 ? "metro/sidebar/redhilite" : "metro/sidebar/bluehilite")
                             : (side == 1 ? "metro/sidebar/p2-red" : "metro/sidebar/p2-blue");
    const char* shine = local ? "metro/sidebar/hiliteglow" : "metro/sidebar/p2-hiliteglow";
    TGameInfo* info = GetGameInfo();
    if (info) SetupGlowWindow(glow, info->GetAssets().GetTexture(base), info->GetAssets().GetTexture(shine));
    return;
  }
  // Switching off hides the glow and puts the plain name back, in case the blinking had left the
  // about-to-win text in its place.
  if (glow) glow->SetVisible(false);
  if (TText* text = CastToText(mGameWindow->FindChild(local ? "name" : "othername")))
    text->SetText(EscapeMarkup(ShortPlayerName(!local)) + " ");
}

str TMetroGame::ShortPlayerName(bool opponent) {
  str name = GetPlayerName(opponent);
  // A name of 20 characters is cut to its first 14; one of 14 or fewer stays whole.
  return name.length() > 14 ? name.substr(0, 14) : name;
}

// Called with showName changing, this makes the names blink between the name and the about-to-win
// text. Only a side marked by SetPlayerHilight takes part, and nothing changes once mBusy is set.
void TMetroGame::SetSidebarNames(bool showName) {
  if (!mGameWindow || mBusy) return;
  if (mAboutToWinShown[mPlayerId & 1])
    if (TText* text = CastToText(mGameWindow->FindChild("name")))
      text->SetText(showName ? EscapeMarkup(ShortPlayerName(false)) : LabelText("vntowin"));
  if (mAboutToWinShown[1 - (mPlayerId & 1)]) {
    // The opponent's name goes through the script, which picks a font size to fit it; the local
    // name and the about-to-win texts are set directly.
    if (showName) {
      str name = ShortPlayerName(true);
      // The size is measured on the plain name; the label is mark-up, so the
      // name in it is escaped first.
      RunMatchScript(str::Format("local size = GetNameSize('%s'); SetLabel('othername', \"<font size='\"..size..\"'>%s "
                                 "</font>\");",
                                 ScriptLiteral(name).c_str(), ScriptLiteral(EscapeMarkup(name)).c_str()));
    } else if (TText* text = CastToText(mGameWindow->FindChild("othername"))) {
      text->SetText(LabelText("abouttowin"));
    }
  }
}

void SetupGlowWindow(TWindow* window, const boost::shared_ptr<TTexture>& base,
                     const boost::shared_ptr<TTexture>& glow) {
  if (!window) return;
  // A glow window gets both textures, a plain bitmap window only the base, and any other kind is
  // just made visible.
  if (GlowWindow* glowing = CastTo<GlowWindow>(window))
    glowing->Setup(base, glow);
  else if (TBitmapWindow* bitmap = CastTo<TBitmapWindow>(window))
    bitmap->SetTexture(base, 1.0f);
  // A highlight switched off earlier is hidden: switching it on shows it.
  window->SetVisible(true);
}
