// The game's text edit: it can clear a placeholder text on first use,
// clicks a typing sound for every character, and can show a window only
// while it holds text.
#pragma once

#include "engine/platform/assetmap.h"
#include "engine/base/random.h"
#include "engine/window/textwidget.h"

class TTypingTextEdit : public TTextEdit {
 public:
  SKV_DYNAMIC_CLASSID(TTypingTextEdit)
  TTypingTextEdit();
  ~TTypingTextEdit() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TTextEdit::IsKindOf(id); }
  bool Init() override;
  bool OnMouseUp(const TPoint& p) override;
  bool CanEdit(int action, int character) override;

  void UpdateEnableWindow(int change);
  bool IsInitialCleared() const { return mInitialCleared; }
  const str& GetEnableWindow() const { return mEnableWindow; }
  // The sound of the last typed character (1 to 4), 0 before any.
  int GetLastSound() const { return mLastSound; }

  // Installs the "_textedit" factory.
  static void RegisterFactory();

 private:
  TAssetMap mSounds;
  TRandom mRandom;
  bool mInitialCleared = true;
  str mEnableWindow;
  int mLastSound = 0;
};
