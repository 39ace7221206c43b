/*
 * Shows the high-score screen, with local scores or those of a score service, and a dialog that
 * submits a score. The window is a state machine: a button sends a request and sets a waiting
 * state, a timed task calls Poll until the client has a result, and Refresh rebuilds panels and
 * buttons from the new state. The dialog watches its submission with a task of its own and reports
 * back through Submitted. Window, dialog and poll task hold raw pointers to each other, and their
 * destructors clear the ones that lead to them.
 */
#include "game/screens/hiscorewindow.h"

#include "engine/net/hiscoreclient.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "game/registry/profilemanager.h"
#include "engine/base/stringtable.h"
#include "engine/base/task.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowmanager.h"

namespace {
const char kSubmitScript[] = "screens/hiscoresubmit.lua";
const char kHiscoreMessageBox[] = "common/smallokbox.lua";

const char* const kPanels[] = {"eligible", "server", "error", "info", "category", "local", "global",
                               "topplayers", "congratulations", "dnq", "yourrank", "yourrankglobalinfo",
                               "rankvalue", "scrollup", "scrolldown", "noscores"};
const char* const kButtons[] = {"view", "viewlocal", "submit", "moreinfo", "categoryleft", "categoryright"};

// Accepts null, so callers can pass a failed lookup straight in. A window already in the wanted
// state is left alone, which saves a repaint when panels are set again.
void SetShown(TWindow* w, bool on) {
  if (!w || w->IsVisible() == on) return;
  w->SetVisible(on);
  // A button that goes away must not come back lit.
  if (!on)
    if (TButton* b = CastToButton(w)) b->SetState(TButton::kNormal);
  w->Invalidate();
}

str Label(const str& label, int count, const str* args) {
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  str out;
  // Without a string table the key itself is shown.
  if (!table) return label;
  return table->GetString(&out, label, count, args);
}

TProfileManager* Profiles() { return TProfileManager::Get(); }

// Gives null if the manager, its score link or the client is absent, so the callers test the
// result.
THiscoreClient* ProfileClient() {
  TProfileManager* p = Profiles();
  TProfileScoreLink* link = p ? p->GetScoreLink() : nullptr;
  return link ? link->GetClient() : nullptr;
}
}  // namespace

// Polls the client every 50 ms while the window waits for the service.
class HiscorePollTask : public TTimedTask {
 public:
  explicit HiscorePollTask(HiscoreWindow* window) : mWindow(window) { Schedule(50, true, true, false); }
  // Either side may go first: the task clears the window's pointer here, and the window's
  // destructor clears the task's, after which Animate ends the task.
  ~HiscorePollTask() override {
    if (mWindow) mWindow->mPoll = nullptr;
  }
  bool Animate() override {
    if (!mWindow) return false;
    mWindow->Poll();
    return true;
  }
  HiscoreWindow* mWindow;
};

// Checks a running submission every 20 ms until it has ended.
class HiscoreSubmitTask : public TTimedTask {
 public:
  explicit HiscoreSubmitTask(HiscoreSubmitDialog* dialog) : mDialog(dialog) { Schedule(20, true, true, false); }
  // CheckResult returns true while the submission runs, and its false ends this task.
  bool Animate() override { return mDialog->CheckResult(); }

 private:
  HiscoreSubmitDialog* mDialog;  // the task lives in the dialog's own list
};

// ---- HiscoreWindow

HiscoreWindow::HiscoreWindow() : mError("") {}

// Cuts the links held by the poll task and an open dialog, as both may live on after this window.
HiscoreWindow::~HiscoreWindow() {
  if (mPoll) mPoll->mWindow = nullptr;
  if (mDialog) mDialog->mWindow = nullptr;
}

// Without a profile manager the mode is 2, which hides the service's buttons and the right-hand
// panels.
int HiscoreWindow::Mode() const {
  TProfileManager* p = Profiles();
  return p ? p->GetHiscoreMode() : 2;
}

bool HiscoreWindow::AddDirtyRect(TRect* rect) {
  // The panels overlap the whole screen's art: redraw all of it.
  TRect all(0, 0, 800, 600);
  (void)rect;
  return TWindow::AddDirtyRect(&all);
}

void HiscoreWindow::Show(const char* name, bool on) { SetShown(FindChild(name), on); }

void HiscoreWindow::ShowText(const char* name, const str& text) {
  TWindow* w = FindChild(name);
  if (TText* t = CastToText(w)) t->SetText(text);
  SetShown(w, true);
}

// Looks up the row widgets by number, such as "name1", "score1", "1" and "p1_1" for the first row.
// A widget missing from the script stays null, and the row code allows for that.
void HiscoreWindow::PostCreate() {
  mClient = ProfileClient();
  for (int n = 1; n <= kRows; ++n) {
    mName[n - 1] = CastToText(FindChild(str::Format("name%d", n)));
    mScore[n - 1] = CastToText(FindChild(str::Format("score%d", n)));
    mRank[n - 1] = CastToText(FindChild(str::Format("%d", n)));
    mMarker[n - 1] = CastToBitmapWindow(FindChild(str::Format("p1_%d", n)));
  }
  if (Mode() == 2) {
    // Mode 2 has no right panel, so the rest is centred on an 800 wide screen: a panel 300 wide
    // goes to x = 400 - 150 = 250.
    for (const char* name : {"leftpanel", "back"})
      if (TWindow* w = FindChild(name)) w->SetPosition(400 - w->GetWidth() / 2, w->GetRect().mY1);
  }
  mGameMode = CastToText(FindChild("gamemode"));
  // The task goes on the top modal's list. With no modal there is no task, and a later call may
  // try again.
  if (!mPoll) {
    TWindowManager* wm = TWindowManager::Get();
    if (TModalWindow* top = wm ? wm->GetTopModal() : nullptr) {
      mPoll = new HiscorePollTask(this);
      top->AddTask(mPoll);
    }
  }
  ShowMode();
  UpdateButtons();
}

void HiscoreWindow::HidePanels() {
  for (int i = 0; i < kRows; ++i) {
    SetShown(mName[i], false);
    SetShown(mScore[i], false);
    SetShown(mRank[i], false);
    SetShown(mMarker[i], false);
  }
  for (const char* name : kPanels) Show(name, false);
}

// Starts from everything hidden and turns on what the state needs, so HidePanels must come first.
// The mode 2 block stays last because it takes back panels that were shown above it.
void HiscoreWindow::ShowMode() {
  HidePanels();
  int mode = Mode();
  TProfileManager* p = Profiles();
  if (mGameMode) mGameMode->SetText(Label(str::Format("gamemode%02d", p ? p->GetGameMode() : 0), 0, nullptr));
  if (mode == 2) {
    Show("rightpanel", false);
    Show("rightpanelsmall", false);
  } else {
    Show("rightpanel", mState == kLocal);
    Show("rightpanelsmall", mState != kLocal);
  }
  if (mState == kLocal || mState == kService) FillRows();
  if (mState == kLocal) {
    if (mClient && mClient->GetEligibleScore(0, nullptr, nullptr, nullptr)) Show("eligible", true);
    Show("info", true);
  }
  if (mState == kService) {
    str name;
    // A category's name comes from the service: shown as text, never as
    // mark-up.
    if (mClient && mClient->GetCategoryName(mCategory, &name)) ShowText("category", EscapeMarkup(name));
    Show("yourrankglobalinfo", true);
    if (mSubmission == kEntered) Show("congratulations", true);
    if (mSubmission == kNotEntered) Show("dnq", true);
    // The general rank note gives way to the outcome of a submission, and below also to the
    // player's own rank.
    if (mSubmission != kNoSubmission) Show("yourrankglobalinfo", false);
    int rank = 0;
    if (mClient && mClient->GetEligibleScore(1, nullptr, &rank, nullptr)) {
      str arg = str::Format("%d", rank);
      ShowText("yourrank", Label("yourrank", 1, &arg));
      Show("yourrankglobalinfo", false);
    }
  }
  // While an answer is awaited the "server" panel is shown and no rows are filled.
  if (mState == kCategories || mState == kScores || mState == 3) Show("server", true);
  if (mState == kError) ShowText("error", EscapeMarkup(mError));
  if (mode == 2) {
    Show("info", false);
    Show("eligible", false);
  }
}

// Fills the visible rows from the client, starting at mScroll. It relies on HidePanels having run:
// rows past the end of the table, or that GetRow refuses, are skipped and stay hidden.
void HiscoreWindow::FillRows() {
  int mode = Mode();
  bool local = mState != kService;
  int count = mClient ? mClient->GetLocalCount(local) : 0;
  if (!local) {
    if (mode != 2) Show("global", true);
    // The lower bound is applied last: 12 rows allow a scroll of up to 7, while 3 rows give -2,
    // which becomes 0. The scroll buttons rely on this, as they change mScroll without a check.
    if (mScroll > count - 5) mScroll = count - 5;
    if (mScroll < 0) mScroll = 0;
    Show("scrollup", mScroll > 0);
    Show("scrolldown", mScroll + kRows < count);
  } else {
    Show(mode == 2 ? "topplayers" : "local", true);
    Show("scrollup", false);
    Show("scrolldown", false);
    mScroll = 0;
  }
  // An empty table says so rather than showing a blank panel.
  Show("noscores", count == 0);
  // Without a client the count is 0, so the loop body can use mClient untested.
  for (int i = 0; i < kRows && mScroll + i < count; ++i) {
    int rank = 0, score = 0;
    bool anonymous = true;
    str name;
    if (!mClient->GetRow(local, mScroll + i, &rank, &name, &anonymous, &score, nullptr)) continue;
    // Players' names are text, whoever chose them.
    if (mName[i]) mName[i]->SetText(EscapeMarkup(name));
    SetShown(mName[i], true);
    if (mScore[i]) mScore[i]->SetText(screens::Money(score));
    SetShown(mScore[i], true);
    if (mRank[i]) mRank[i]->SetText(str::Format("%d.", rank));
    SetShown(mRank[i], true);
    if (mode == 0 && !anonymous) SetShown(mMarker[i], true);
  }
}

// Buttons are cleared first, so the waiting states end up with none of them. The mode checks come
// last and override the state: "moreinfo" needs mode 0, while mode 2 loses "view" and "submit".
void HiscoreWindow::UpdateButtons() {
  for (const char* name : kButtons) Show(name, false);
  bool eligible = mClient && mClient->GetEligibleScore(0, nullptr, nullptr, nullptr);
  if (mState == kLocal) {
    Show("moreinfo", true);
    Show("view", true);
    if (eligible) Show("submit", true);
  } else if (mState == kService) {
    Show("viewlocal", true);
    Show("categoryleft", true);
    Show("categoryright", true);
  } else if (mState == kError) {
    Show("viewlocal", true);
  }
  int mode = Mode();
  if (mode != 0) Show("moreinfo", false);
  if (mode == 2) {
    Show("view", false);
    Show("submit", false);
  }
}

void HiscoreWindow::Refresh() {
  ShowMode();
  UpdateButtons();
}

bool HiscoreWindow::OnMessage(TMessage* message) {
  if (message->GetType() != kButtonPress) return TWindow::OnMessage(message);
  const str& name = message->GetName();
  TProfileManager* p = Profiles();
  if (name == str("gamemodeleft") || name == str("gamemoderight")) {
    // While a request runs or an error is shown the arrows change nothing, and the message goes on
    // to the base class.
    if (mState != kLocal && mState != kService) return TWindow::OnMessage(message);
    int n = TProfileManager::kGameModes;
    int index = p ? p->GetGameMode() : 0;
    // Going left adds n - 1 instead of subtracting 1, so the index cannot turn negative: with 5
    // modes, 0 goes to (0 + 4) % 5 = 4.
    index = (index + (name == str("gamemodeleft") ? n - 1 : 1)) % n;
    if (p) p->SetCurrentGameMode(index);
    // Service scores must be fetched again for the new mode, so the window waits; the local table
    // is just refilled by Refresh.
    if (mState == kService) {
      mState = kScores;
      if (mClient) mClient->RequestScores(mCategory);
    }
    mSubmission = kNoSubmission;
    Refresh();
    return true;
  }
  if (name == str("categoryleft") || name == str("categoryright")) {
    int n = mClient ? mClient->GetCategoryCount() : 0;
    // With no categories the index is left as it is, which also avoids a remainder by zero.
    if (n > 0) mCategory = (mCategory + (name == str("categoryleft") ? n - 1 : 1)) % n;
    mState = kScores;
    if (mClient) mClient->RequestScores(mCategory);
    Refresh();
    return true;
  }
  if (name == str("view")) {
    mSubmission = kNoSubmission;
    mState = kCategories;
    if (mClient) mClient->RequestCategories();
    Refresh();
  } else if (name == str("viewlocal")) {
    mState = kLocal;
    Refresh();
  } else if (name == str("scrollup") || name == str("scrolldown")) {
    mScroll += name == str("scrollup") ? -kRows : kRows;
    // Scrolling keeps the state, so the buttons set by UpdateButtons need no change; FillRows
    // brings mScroll back into range.
    ShowMode();
  } else if (name == str("submit")) {
    TWindowManager* wm = TWindowManager::Get();
    // One dialog at a time: mDialog is cleared when the dialog closes or is destroyed.
    if (wm && !mDialog) {
      mDialog = new HiscoreSubmitDialog(this);
      wm->PushModal(mDialog);
      // The script has to run before the two calls below, because they look up the dialog's
      // widgets by name.
      wm->RunScriptFile(mDialog, kSubmitScript);
      mDialog->LoadAccount();
      mDialog->ShowPage(false);
    }
  }
  return TWindow::OnMessage(message);
}

void HiscoreWindow::Poll() {
  // The submit dialog asks for its result through the same kind of call, so Poll leaves the client
  // alone unless this window waits for something itself.
  if ((mState != kCategories && mState != kScores) || !mClient) return;
  str message;
  int result = mClient->GetResult(&message, nullptr);
  if (result == THiscoreClient::kResultRunning) return;
  if (result == THiscoreClient::kResultFailed) {
    mError = message;
    mState = kError;
  } else if (mState == kCategories) {
    // The first answer brings the categories, and the scores are requested next. Both waiting
    // states look the same, so no refresh is needed yet.
    mState = kScores;
    mClient->RequestScores(mCategory);
    return;
  } else {
    mState = kService;
  }
  Refresh();
  Invalidate();
}

// Called by the dialog when a submission has ended. The lists are fetched afresh, and the outcome
// is kept until the service page shows it as "congratulations" or "dnq".
void HiscoreWindow::Submitted(int outcome) {
  mState = kCategories;
  if (mClient) mClient->RequestCategories();
  mSubmission = outcome;
  Refresh();
}

// ---- HiscoreSubmitDialog

HiscoreSubmitDialog::HiscoreSubmitDialog(HiscoreWindow* window)
    : mWindow(window), mClient(window ? window->GetClient() : nullptr) {}

HiscoreSubmitDialog::~HiscoreSubmitDialog() {
  if (mWindow) mWindow->mDialog = nullptr;
}

void HiscoreSubmitDialog::Show(const char* name, bool on) { SetShown(FindChild(name), on); }

str HiscoreSubmitDialog::EditText(const char* name) {
  TTextEdit* e = CastToTextEdit(FindChild(name));
  return e ? e->GetText() : str("");
}

// Fills the form once its widgets exist: the profile's user name, then a stored account if the
// client has one. The check for the secret store comes after that and can clear the box again.
void HiscoreSubmitDialog::LoadAccount() {
  TProfileManager* p = Profiles();
  if (TTextEdit* e = CastToTextEdit(FindChild("nameedit"))) e->SetText(p ? p->GetCurrentUserName() : str(""));
  str account, password;
  if (mClient && mClient->GetStoredAccount(&account, &password)) {
    if (TTextEdit* e = CastToTextEdit(FindChild("accountedit"))) e->SetText(account);
    if (TTextEdit* e = CastToTextEdit(FindChild("passedit"))) e->SetText(password);
    if (TButton* b = CastToButton(FindChild("remember"))) b->SetChecked(true);
  }
  // Passwords are remembered only in the desktop's secret store: without
  // one the box says so instead of promising it.
  if (mClient && !mClient->CanRememberPasswords())
    if (TButton* b = CastToButton(FindChild("remember"))) {
      b->SetChecked(false);
      b->SetLabel(str("Not remembered: no secret store"));
    }
  Show("submitconnect", false);
  Show("submiterror", false);
  Show("submiterrorok", false);
  int score = 0;
  if (mClient && mClient->GetEligibleScore(0, &score, nullptr, nullptr))
    if (TText* t = CastToText(FindChild("eligiblescore"))) t->SetText(screens::Money(score));
  if (TWindow* edit = FindChild("nameedit")) SetFocusWindow(edit);
}

// Switches between the form and the "connecting" notice. The account fields belong to the form in
// mode 0 alone; in other modes they stay hidden.
void HiscoreSubmitDialog::ShowPage(bool connecting) {
  for (const char* name : {"header", "headershadow", "playertext", "yourscore", "eligiblescore", "nameeditbox",
                           "submitcancel", "submittoserver"})
    Show(name, !connecting);
  bool account = !connecting && Profiles() && Profiles()->GetHiscoreMode() == 0;
  for (const char* name : {"yourqraccount", "nametext", "passtext", "accounteditbox", "passeditbox", "remember"})
    Show(name, account);
  Show("submitconnect", connecting);
}

void HiscoreSubmitDialog::OnFocus(TWindow* previous) {
  TModalWindow::OnFocus(previous);
  if (TWindow* edit = FindChild("nameedit")) SetFocusWindow(edit);
}

void HiscoreSubmitDialog::Submit() {
  ShowPage(true);
  str name = EditText("nameedit");
  str account = EditText("accountedit");
  str password = EditText("passedit");
  TButton* remember = CastToButton(FindChild("remember"));
  bool keep = remember && remember->IsChecked();
  if (!mClient) return;
  // An empty account field submits under the typed name with an empty password; otherwise the
  // account and its password are used and the name is left out.
  bool started = account.empty() ? mClient->SubmitScore(name, str(""), keep)
                                 : mClient->SubmitScore(account, password, keep);
  (void)started;  // without a score to submit the result says so
  // The task is added even if the submission did not start, since CheckResult is what reports the
  // failure.
  AddTask(new HiscoreSubmitTask(this));
}

bool HiscoreSubmitDialog::OnMessage(TMessage* message) {
  const str& name = message->GetName();
  if (message->GetType() == kButtonPress) {
    if (name == str("submittoserver")) {
      Submit();
      return true;
    }
    if (name == str("submiterrorok")) {
      Show("submiterrorok", false);
      Show("submiterror", false);
      // Back to the form, with the typed text still in place for another try.
      ShowPage(false);
    } else if (name == str("submitcancel")) {
      if (TWindowManager* wm = TWindowManager::Get()) wm->PopModal(this);
    }
  } else if (message->GetType() == kEditNotify) {
    // Either field is enough to submit, matching the choice made in Submit.
    bool any = !EditText("nameedit").empty() || !EditText("accountedit").empty();
    Show("submittoserver", any);
    if (TWindow* w = FindChild("submittoserver")) w->Invalidate();
    return true;
  }
  return TModalWindow::OnMessage(message);
}

bool HiscoreSubmitDialog::CheckResult() {
  if (!mClient) return false;
  bool entered = false;
  str message;
  int result = mClient->GetResult(&message, &entered);
  if (result == THiscoreClient::kResultRunning) return true;
  TWindowManager* wm = TWindowManager::Get();
  HiscoreWindow* window = mWindow;
  // Both links are cut before the pop, which may destroy this dialog. From there on the code uses
  // local variables alone; keep it so.
  if (window) window->mDialog = nullptr;
  mWindow = nullptr;
  if (wm) wm->PopModal(this);
  if (result == THiscoreClient::kResultGood) {
    if (window) window->Submitted(entered ? HiscoreWindow::kEntered : HiscoreWindow::kNotEntered);
    return false;
  }
  // The service's text is a value of the message box (which escapes its
  // mark-up), never part of script source.
  if (wm) wm->PushDialog(kHiscoreMessageBox, str("#") + message, str("skv"), str(kHiscoreMessageBox));
  if (window) {
    window->Submitted(HiscoreWindow::kNoSubmission);
    // Submitted has just put the window in a waiting state. The posted "viewlocal" press is
    // handled later and takes it back to the local table after the failure.
    if (wm) wm->PostMessage(new TMessage(kButtonPress, "viewlocal", window));
  }
  return false;
}
