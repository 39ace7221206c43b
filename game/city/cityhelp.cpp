// The city match's help: one-time tips queued with a due time and shown in a
// help pause, the lot's introduction and the dialer help of the first lot.
#include "game/city/citymatch.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"

namespace {

// A window named "helptext" on the modal stack: a modal itself or one of
// its direct children.
bool HelpTextShown() {
  TWindowManager* wm = GetWindowManager();
  // Without a window manager no help counts as open, so the waiting states below move on.
  if (!wm) return false;
  for (TModalWindow* modal : wm->GetModals())
    if (modal && modal->FindChild("helptext", 1)) return true;
  return false;
}

bool TextureExists(const str& name) { return bool(TTexture::Get(name, 0)); }

// A text inside a [[ ]] script string: a "]]" in it would end the string.
str LongBracketSafe(const str& text) {
  // "a]]b" becomes "a] ]b".
  str out = text;
  out.Replace("]]", "] ]", 2, 0);
  return out;
}

}  // namespace

void TMetroGame::ShowHelp(const str& key) {
  if (!mGameWindow) return;
  TGameInfo* info = GetGameInfo();
  // Asked only once a game window exists, so a tip that could not be shown is not queried.
  if (!info || !info->QueryTutorial(key)) return;
  // The tip is only queued, to run one second later on the game clock. There is a single text and
  // due time, so a second call before then replaces the first tip.
  mScriptDue = uint32_t(info->GetGameClock().GetTime() + 1000);
  if (TextureExists("metro/help/" + key))
    mScriptText = str::Format("gHelpText=[[%s]]; gHelpImg=[[metro/help/%s]]; DoModal('metro/helpwithimg.lua');",
                              key.c_str(), key.c_str());
  else
    mScriptText = str::Format("gHelpText=[[%s]]; DoModal('metro/helptext.lua');", key.c_str());
}

bool TMetroGame::StepHelp() {
  TWindowManager* wm = GetWindowManager();
  // Handles one step of a help state per call; false tells the caller that the state is not one of
  // these.
  switch (mMatchState) {
    case eStateLotIntro: {
      // City 0, lot 3 gives "metro/help/00_03_intro".
      str path = str::Format("metro/help/%02d_%02d_intro", mCity, mLot);
      if (mIntroText.length() && !IsMultiplayerMatch()) {
        str text = mIntroText;
        text.Replace("\n", " ", 2, 0);
        text = LongBracketSafe(text);
        str code = TextureExists(path) ? str::Format("gHelpText=[[#%s]]; gHelpImg=[[%s]]; DoModal('metro/helpwithimg.lua');",
                                                     text.c_str(), path.c_str())
                                       : str::Format("gHelpText=[[#%s]]; DoModal('metro/helptext.lua');", text.c_str());
        if (wm) wm->RunScriptString(mGameWindow, code);
        SetState(eStateSpinnerHelp);
      } else {
        mIntroStart = GetPlatformTime();
        SetState(eStateIntroFade);
      }
      return true;
    }
    case eStateSpinnerHelp: {
      if (HelpTextShown()) {
        // Looks again in 20 ms for as long as the help window is open.
        Schedule(20, true, true, false);
        return true;
      }
      // Taken after the help closes, so reading time does not count toward the intro.
      mIntroStart = GetPlatformTime();
      TProfileManager* profiles = TProfileManager::Get();
      TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr;
      int user = profiles ? profiles->GetCurrentUser() : -1;
      // The dialer help needs the preferences to remember that it was shown; without them it is
      // skipped. The user is -1 only when there is no profile manager, and then prefs is null too.
      if (mCity == 0 && mLot == 0 && prefs && prefs->GetInt("spinnerhelp", 0, user) == 0 && !IsMultiplayerMatch()) {
        if (wm)
          wm->RunScriptString(mGameWindow, "gHelpText='spinnerhelptext'; gHelpImg='metro/help/help_spinner'; "
                                           "ReadFile('metro/spinnerhelp.lua')");
        SetState(eStateWaitingForSpinner);
        // Marked as seen when it opens, so leaving before the dialer is turned does not bring it
        // back.
        prefs->SetInt("spinnerhelp", 1, user, true);
      } else {
        SetState(eStateIntroFade);
      }
      return true;
    }
    case eStateWaitingForSpinner:
      if (!SidebarDialerTurned()) return true;
      if (mGameWindow)
        if (TWindow* help = mGameWindow->FindChild("helpwithimg")) {
          // Detached first, so the parent does not keep a pointer to a deleted window.
          if (help->GetParent()) help->GetParent()->RemoveChild(help);
          if (wm)
            wm->DeleteWindow(help);
          else
            delete help;
        }
      // Restarted here, because the wait for the dialer can last any length of time.
      mIntroStart = GetPlatformTime();
      SetState(eStateIntroFade);
      return true;
    case eStateHelpPause:
      if (HelpTextShown()) {
        Schedule(20, true, true, false);
        return true;
      }
      // Whoever enters the pause must have set mReturnState beforehand.
      SetState(mReturnState);
      return true;
    default:
      return false;
  }
}
