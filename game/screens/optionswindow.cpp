/*
 * Moves the volume settings between the player's preferences, the sliders and the sound manager.
 * PostCreate fills the controls from the preferences, slider messages change the group volumes at
 * once, and the preferences are written when the script calls SaveVolumes. Letting a slider go
 * just raises a flag, which the next animation step turns into the sample sound.
 */
#include "game/screens/optionswindow.h"

#include "game/screens/fountain.h"
#include "engine/window/layeredwindow.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "engine/platform/platformsound.h"
#include "engine/base/prefs.h"
#include "game/registry/profilemanager.h"
#include "engine/script/scriptbind.h"
#include "engine/window/slider.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundmanager.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

using screens::SharedScript;

namespace {
const char kSample[] = "audio/metro/sfx_menu_rollover2.ogg?group=1000";
const char kSfxSlider[] = "sfxlevelslider";
const char kMusicSlider[] = "musiclevelslider";
const int kDefaultLevel = 750;

// The profile section of the current player; the global one when the
// current index names no profile.
int PlayerSection(TProfileManager* profiles) {
  // The index must lie within the users present; -1 selects the global section for reading and
  // saving alike.
  int current = profiles->GetCurrentUser();
  return current >= 0 && current < profiles->GetNumUsers() ? current : -1;
}

Slider* FindSlider(TWindow* w, const char* name) { return CastTo<Slider>(w->FindChild(name)); }
}  // namespace

OptionsWindow::OptionsWindow() {
  if (TWindowScript* script = SharedScript())
    LuaSetGlobalClosure(script->GetState(), "SaveVolumes",
                        [&] { LuaBindMethod(script->GetState(), this, &OptionsWindow::SaveVolumes); });
}

OptionsWindow::~OptionsWindow() {
  // The global was bound to this window, so it is overwritten before the window goes; otherwise a
  // script could still call into freed memory.
  if (TWindowScript* script = SharedScript()) script->SetGlobalString("SaveVolumes", str());
  mAssets.Clear();
}

void OptionsWindow::PostCreate() {
  // Without a sound device nothing sounds, whatever the controls say: the
  // player is told so in their place.
  TSoundManager* sound = GetPlatformSoundManager();
  bool device = sound && sound->IsInitialized();
  if (TWindow* w = FindChild("soundcontrols")) w->SetVisible(device);
  if (TWindow* w = FindChild("nosound")) w->SetVisible(!device);
  TProfileManager* profiles = TProfileManager::Get();
  TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr;
  int user = profiles ? PlayerSection(profiles) : -1;
  if (TButton* b = CastToButton(FindChild("fullscreen"))) {
    TPlatform* platform = GetPlatform();
    b->SetChecked(platform && platform->IsFullscreen());
  }
  // Just the value 1 ticks the box; a missing entry or missing preferences leave it clear.
  if (TButton* b = CastToButton(FindChild("mutebox"))) b->SetChecked(prefs && prefs->GetInt("soundoff", 0, user) == 1);
  if (Slider* s = FindSlider(this, kSfxSlider))
    s->SetValue((prefs ? prefs->GetInt("soundlevel", kDefaultLevel, user) : kDefaultLevel) * 0.001f, false);
  if (Slider* s = FindSlider(this, kMusicSlider))
    s->SetValue((prefs ? prefs->GetInt("musiclevel", kDefaultLevel, user) : kDefaultLevel) * 0.001f, false);
  StartWindowAnimation(20, true, true, false);
  mAssets.Load(kSample);
}

bool OptionsWindow::OnMessage(TMessage* message) {
  if (!message) return false;
  if (message->GetType() == kSliderMoved) {
    TSoundManager* sound = GetPlatformSoundManager();
    if (message->GetName() == kSfxSlider) {
      Slider* s = FindSlider(this, kSfxSlider);
      if (!s) return false;
      // The effects slider keeps a floor: 0 gives 0.25, 0.5 gives 0.625 and 1 gives 1. SaveVolumes
      // stores the slider's own value, not this one, so reopening the screen puts the knob back
      // where it was.
      float v = s->GetValue() * 0.75f + 0.25f;
      if (sound) {
        // The sample's path names group 1000 too, so it is heard at the level just chosen.
        sound->SetGroupVolume(1000, v);
        sound->SetGroupVolume(0, v);
      }
      return true;
    }
    if (message->GetName() == kMusicSlider) {
      Slider* s = FindSlider(this, kMusicSlider);
      if (!s) return false;
      if (sound) sound->SetGroupVolume(1001, s->GetValue());
      return true;
    }
    return false;
  }
  if (message->GetType() == kButtonPress && message->GetName() == "fullscreen") {
    // The press comes after the box's own flip: whatever the switch did,
    // the box shows the mode the display is in.
    TPlatform* platform = GetPlatform();
    if (TButton* b = CastToButton(FindChild("fullscreen"))) b->SetChecked(platform && platform->IsFullscreen());
    return false;
  }
  if (message->GetType() == kSliderReleased) {
    // Several releases before the next animation step still play one sample.
    mPlaySample = true;
    return true;
  }
  return false;
}

bool OptionsWindow::Animate() {
  if (mPlaySample) {
    if (boost::shared_ptr<TSound> sample = mAssets.GetSound(kSample)) sample->Play(false);
    mPlaySample = false;
  }
  return true;
}

void OptionsWindow::SaveVolumes() {
  TProfileManager* profiles = TProfileManager::Get();
  TPrefs* prefs = profiles ? profiles->GetPrefs() : nullptr;
  if (!prefs) return;
  int user = PlayerSection(profiles);
  bool changed = false;
  if (Slider* s = FindSlider(this, kSfxSlider)) {
    // Levels are kept in thousandths, matching the 0.001 in PostCreate: 0.75 is stored as 750. The
    // cast drops anything finer.
    prefs->SetInt("soundlevel", (int)(s->GetValue() * 1000.0f), user, false);
    changed = true;
  }
  if (Slider* s = FindSlider(this, kMusicSlider)) {
    prefs->SetInt("musiclevel", (int)(s->GetValue() * 1000.0f), user, false);
    changed = true;
  }
  // One save covers both levels, and none happens if neither slider exists.
  if (changed) prefs->Save();
}
