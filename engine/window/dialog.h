// A modal window run by a dialog script with a body and a title.
#pragma once

#include "engine/window/window.h"

class TDialog : public TModalWindow {
 public:
  SKV_WINDOW_CLASSID(TDialog)
  TDialog(const str& script, const str& body, const str& title);
  ~TDialog() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TModalWindow::IsKindOf(id); }
  bool Init() override;
  bool OnMessage(TMessage* message) override;

  const str& GetBody() const { return mBody; }
  const str& GetTitle() const { return mTitle; }

 private:
  str mScript;
  str mBody;
  str mTitle;
};
