// The body of the name-entry screen: its OK button shows only while the
// name edit holds text.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/window/window.h"

class TSound;

class EnterNameWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(EnterNameWindow)
  EnterNameWindow() {}
  ~EnterNameWindow() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void PostCreate() override;
  bool OnMessage(TMessage* message) override;

  void SetKeySound(const boost::shared_ptr<TSound>& sound) { mKeySound = sound; }

 private:
  boost::shared_ptr<TSound> mKeySound;
};
