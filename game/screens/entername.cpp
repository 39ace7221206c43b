/*
 * Shows the OK button of a name-entry screen while its edit holds text, checked once at creation
 * and again on each edit notice.
 */
#include "game/screens/entername.h"

#include "engine/script/message.h"
#include "game/screens/screenwindows.h"
#include "engine/sound/sound.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"

void EnterNameWindow::PostCreate() {
  TTextEdit* edit = CastToTextEdit(FindChild("nameedit"));
  if (!edit || edit->GetText().empty()) screens::Show(FindChild("enterok"), false);
}

bool EnterNameWindow::OnMessage(TMessage* message) {
  // Other messages are reported as not handled; an edit notice also plays the key sound, if one is
  // set.
  if (message->GetType() != kEditNotify) return false;
  if (mKeySound) mKeySound->Play(false);
  TTextEdit* edit = CastToTextEdit(FindChild("nameedit"));
  screens::Show(FindChild("enterok"), edit && !edit->GetText().empty());
  return true;
}
