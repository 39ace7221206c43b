#include "entername.h"

#include "message.h"
#include "screenwindows.h"
#include "sound.h"
#include "textwidget.h"
#include "windowmanager.h"

void EnterNameWindow::Register() {
  TWindowManager::Get()->RegisterWindowType("EnterNameWindow", &EnterNameWindow::Create);
}

void EnterNameWindow::PostCreate() {
  TTextEdit* edit = CastToTextEdit(FindChild("nameedit"));
  if (!edit || edit->GetText().empty()) screens::Show(FindChild("enterok"), false);
}

bool EnterNameWindow::OnMessage(TMessage* message) {
  if (message->GetType() != kEditNotify) return false;
  if (mKeySound) mKeySound->Play(false);
  TTextEdit* edit = CastToTextEdit(FindChild("nameedit"));
  screens::Show(FindChild("enterok"), edit && !edit->GetText().empty());
  return true;
}
