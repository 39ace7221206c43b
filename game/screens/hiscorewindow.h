// The high-score screen: the local table of the selected game mode, the
// service's tables by category, and the dialog that submits the current
// player's best local score that has not been submitted yet.
#pragma once

#include "engine/base/str.h"
#include "engine/window/window.h"

class HiscoreSubmitDialog;
class HiscorePollTask;
class TBitmapWindow;
class THiscoreClient;
class TMessage;
class TText;

class HiscoreWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(HiscoreWindow)
  // What the window shows.
  enum { kLocal = 0, kCategories = 1, kScores = 2, kService = 4, kError = 5 };
  // The outcome of the last submission.
  enum { kNoSubmission = 0, kEntered = 1, kNotEntered = 2 };
  static constexpr int kRows = 10;

  HiscoreWindow();
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  ~HiscoreWindow() override;
  void PostCreate() override;
  bool OnMessage(TMessage* message) override;
  bool AddDirtyRect(TRect* rect) override;

  void Poll();
  void ShowMode();
  void FillRows();
  void UpdateButtons();
  void HidePanels();

  int GetState() const { return mState; }
  int GetSubmission() const { return mSubmission; }
  int GetScroll() const { return mScroll; }
  int GetCategory() const { return mCategory; }
  const str& GetErrorText() const { return mError; }
  THiscoreClient* GetClient() const { return mClient; }
  HiscoreSubmitDialog* GetSubmitDialog() const { return mDialog; }

 private:
  friend class HiscoreSubmitDialog;
  friend class HiscorePollTask;

  void Show(const char* name, bool on);
  void ShowText(const char* name, const str& text);
  // After a finished submission: the service's list, with its outcome.
  void Submitted(int outcome);
  void Refresh();
  int Mode() const;

  int mState = kLocal;
  int mSubmission = kNoSubmission;
  THiscoreClient* mClient = nullptr;
  str mError;
  int mCategory = 0;
  int mScroll = 0;
  TText* mName[kRows] = {};
  TText* mScore[kRows] = {};
  TText* mRank[kRows] = {};
  TBitmapWindow* mMarker[kRows] = {};
  TText* mGameMode = nullptr;
  HiscorePollTask* mPoll = nullptr;
  HiscoreSubmitDialog* mDialog = nullptr;
};

class HiscoreSubmitDialog : public TModalWindow {
 public:
  explicit HiscoreSubmitDialog(HiscoreWindow* window);
  bool IsKindOf(TClassId id) const override { return TModalWindow::IsKindOf(id); }
  ~HiscoreSubmitDialog() override;
  bool OnMessage(TMessage* message) override;
  void OnFocus(TWindow* previous) override;

  void LoadAccount();
  void ShowPage(bool connecting);
  // true while the submission runs.
  bool CheckResult();

 private:
  friend class HiscoreWindow;
  void Show(const char* name, bool on);
  str EditText(const char* name);
  void Submit();

  HiscoreWindow* mWindow;
  THiscoreClient* mClient;
};
