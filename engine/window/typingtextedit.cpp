/*
 * Adds three habits to the plain edit: clearing a placeholder, a sound for each accepted
 * character, and a window shown only while there is text. Init reads the settings from the window
 * script, so it must run while that script is current. The base class then calls CanEdit before
 * each edit, and the override does its work there. A mouse release also clears the placeholder.
 */
#include "engine/window/typingtextedit.h"

#include "engine/script/script.h"
#include "engine/sound/sound.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
const char kSoundFormat[] = "audio/common/sfx_typing_%02d.ogg?group=1000";

class TTypingFactory : public TWindowFactory {
 public:
  TWindow* Create(TWindowStyle* style) override {
    (void)style;
    return new TTypingTextEdit();
  }
};
}  // namespace

TTypingTextEdit::TTypingTextEdit() {
  // The sounds load when first played: a screen full of edits costs
  // nothing until someone types.
  mSounds.SetAutoLoad(true);
}

TTypingTextEdit::~TTypingTextEdit() {}

bool TTypingTextEdit::Init() {
  if (TWindowManager* wm = TWindowManager::Get()) {
    if (TWindowScript* s = wm->GetScript()) {
      // Stored inverted: an edit without "clearinitial" counts as already cleared, so its first
      // text is kept.
      mInitialCleared = !s->FieldBool("clearinitial", false);
      mEnableWindow = s->FieldString("enablewindow", str(""));
    }
  }
  return TTextEdit::Init();
}

bool TTypingTextEdit::OnMouseUp(const TPoint& p) {
  if (!mInitialCleared) {
    mInitialCleared = true;
    SetText(str(""));
    return true;
  }
  return TText::OnMouseUp(p);
}

bool TTypingTextEdit::CanEdit(int action, int character) {
  if (!mInitialCleared) {
    mInitialCleared = true;
    SetText(str(""));
  }
  if (action == kInsert) {
    if (!TTextEdit::CanEdit(action, character)) return false;
    mLastSound = mRandom.RandomRange(1, 4);
    if (boost::shared_ptr<TSound> s = mSounds.GetSound(str::Format(kSoundFormat, mLastSound))) s->Play(false);
    UpdateEnableWindow(+1);
    return true;
  }
  if (!TTextEdit::CanEdit(action, character)) return false;
  if (action == kMoveOrDelete && character == 8) UpdateEnableWindow(-1);
  return true;
}

void TTypingTextEdit::UpdateEnableWindow(int change) {
  if (mEnableWindow.empty()) return;
  TModalWindow* modal = GetParentModal();
  TWindow* w = modal ? modal->FindChild(mEnableWindow) : nullptr;
  if (!w) return;
  // CanEdit runs before the text changes, so the coming change is added to the present length. The
  // first character gives 0 + 1 and shows the window; deleting the last one gives 1 - 1 and hides
  // it.
  w->SetVisible(GetText().length() + change > 0);
  if (TWindow* parent = w->GetParent()) parent->Invalidate();
}

void TTypingTextEdit::RegisterFactory() {
  if (TWindowManager* wm = TWindowManager::Get()) wm->AddFactory(str("_textedit"), new TTypingFactory());
}
