// ScrolledWindow: content, slider, snapping and paging.
#include "engine/window/scrolledwindow.h"

#include "engine/script/message.h"
#include "engine/window/slider.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

void ScrolledWindow::Register() {
  Slider::Register();
  if (TWindowManager* wm = TWindowManager::Get()) wm->RegisterWindowType("ScrolledWindow", ScrolledWindow::ClassId());
}

void ScrolledWindow::PostCreate() {
  mContent = nullptr;
  for (auto it = mChildren.rbegin(); it != mChildren.rend(); ++it) {
    // The back of the list is the first child added.
    if (!(*it)->IsKindOf(Slider::Id())) {
      mContent = *it;
      break;
    }
  }
  Slider* s = new Slider();
  s->SetSize(0, GetHeight());
  if (!AddChild(s, true)) {
    delete s;
    return;
  }
  mSlider = s;
  TWindowManager* wm = TWindowManager::Get();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  // The slider read this window's w and h, which make a list wider than
  // tall a horizontal slider; a list scrolls up and down unless the table
  // asks otherwise.
  if (s->IsHorizontal() && !(script && script->FieldBool("hslider", false))) {
    s->SetHorizontal(false);
    s->SetSize(s->GetThickness(), GetHeight());
    s->PlaceKnob();
  }
  s->SetPosition(GetWidth() - s->GetWidth(), 0);
  mEndSnap = script ? script->FieldInt("snap", 4) : 4;
}

void ScrolledWindow::SetScroll(float position, int) {
  if (mSlider) mSlider->SetValue(position, false);
}

float ScrolledWindow::GetPageFraction() const {
  TText* text = CastToText(mContent);
  if (!text) return 0;
  TRect bounds;
  text->GetTextBounds(&bounds);
  int lines = text->GetLineCount();
  // An empty text (no lines or no height) pages nothing.
  if (lines <= 0 || bounds.mY2 <= 0) return 0;
  float lineHeight = (float)bounds.mY2 / lines;
  return ((float)mContent->GetHeight() / lineHeight) / lines;
}

bool ScrolledWindow::OnMessage(TMessage* m) {
  if (!mContent || !mSlider || !m) return false;
  switch (m->GetType()) {
    case kSliderMoved: {
      int h = mSlider->GetHeight();
      float e = h > 0 ? (float)mEndSnap / h : 0;
      float v = mSlider->GetValue();
      if (v > 1 - e)
        mSlider->SetValue(1, true);
      else if (v < e)
        mSlider->SetValue(0, true);
      mContent->SetScroll(mSlider->GetValue(), 0);
      return true;
    }
    case kScrollPageUp:
    case kScrollPageDown: {
      if (!CastToText(mContent)) return mContent->OnMessage(m);
      float page = GetPageFraction();
      float v = mSlider->GetValue() + (m->GetType() == kScrollPageUp ? -page : page);
      mSlider->SetValue(v < 0 ? 0 : v > 1 ? 1 : v, false);
      return true;
    }
    default: return false;
  }
}
