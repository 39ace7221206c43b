// TWindowManager: modal stack, routing, messages, frame, deferred deletion.
#include "engine/window/windowmanager.h"

#include <algorithm>
#include <vector>

#include "lua/lauxlib.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "engine/script/scriptbind.h"
#include "screen.h"
#include "engine/window/dialog.h"
#include "engine/base/stringtable.h"
#include "engine/window/textgraphicblock.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowscript.h"
#include "engine/window/xsellwindow.h"

namespace {
// Keeps the stack of modal windows, routes input and queued messages, draws the frame and frees
// closed windows with a delay. HandleEvent drives it: it frees pending windows, then passes the
// event to the capture holders, the window under the pointer, the focus or the top modal; an idle
// event runs tasks, messages and a frame. A pushed level becomes the child of the one below, so
// closing a level takes along those above it. Window pointers sit in several lists at once, so a
// dying window must be taken out through RemoveWindowReferences. Where handlers can change a list,
// the loop walks a copy.
const char kWindowManagerSource[] = "src/core/windowmanager";
TWindowManager* gCurrent = nullptr;

// A window counts as inside itself, and a null window is inside nothing.
bool Inside(TWindow* w, TWindow* ancestor) {
  for (; w; w = w->GetParent())
    if (w == ancestor) return true;
  return false;
}
}  // namespace

TWindowManager* TWindowManager::Get() { return gCurrent; }

// The program's window manager lays its texts out in the real fonts; one
// made by hand keeps whatever block factory its maker installed.
TPlatformWindowManager* CreatePlatformWindowManager() {
  InstallTextGraphicBlocks();
  return new TWindowManager();
}
TPlatformWindowScript* CreatePlatformWindowScript() { return new TWindowScript(); }

TWindowManager::TWindowManager() {
  // The first manager made becomes the current one; a later one does not replace it while it
  // lives.
  if (!gCurrent) gCurrent = this;
}

TWindowManager::~TWindowManager() {
  // From here on PostMessage deletes what it is given, so windows that post while being destroyed
  // do not fill the queue again.
  mDestroying = true;
  for (TMessageListener* l : mListeners) delete l;
  mListeners.clear();
  mCaptures.clear();
  mDirty.clear();
  while (!mModals.empty()) {
    TModalWindow* top = mModals.front();
    mModals.pop_front();
    if (top->GetParent()) top->GetParent()->RemoveChild(top);
    // Tasks go while the window is still whole; the window itself is only queued here and deleted
    // by DeletePending below.
    top->ClearTasks();
    mDeleteList.push_back(top);
  }
  mRoot = nullptr;
  DeletePending();
  // Copied and cleared first, because deleting a window can reach RemoveWindowReferences, which
  // edits mOverlays.
  std::vector<TWindow*> overlays(mOverlays.begin(), mOverlays.end());
  mOverlays.clear();
  for (TWindow* w : overlays) delete w;
  for (TMessage* m : mQueue) delete m;
  mQueue.clear();
  for (auto& f : mFactories) delete f.second;
  mFactories.clear();
  delete mHover;
  mHover = nullptr;
  mBackdrop.reset();
  // The list that runs the script owns it: the platform's main list, or,
  // without a platform, our own, which goes now.
  mOwnTasks.DeleteAll();
  mScript = nullptr;
  // Cleared last, so Get still answers while the windows above are being destroyed.
  if (gCurrent == this) gCurrent = nullptr;
}

TTaskList* TWindowManager::GetMainTaskList() {
  if (TPlatform* p = GetPlatform()) return p->GetMainTaskList();
  return &mOwnTasks;
}

TStringTable* TWindowManager::GetStringTable() const {
  // A table set on the manager wins over the platform's; with neither, the answer is null.
  if (mStrings) return mStrings;
  TPlatform* p = GetPlatform();
  return p ? p->GetStringTable() : nullptr;
}

// ---- the platform's slot

void TWindowManager::CreateRoot(int width, int height) {
  if (mRoot) return;
  TScreenWindow* root = new TScreenWindow();
  root->SetSize(width, height);
  SetRoot(root);
}

void TWindowManager::InvalidateRoot() {
  if (mRoot) mRoot->Invalidate();
}

// Takes ownership: a script of another class is deleted at once, and an accepted one goes to the
// main task list.
void TWindowManager::SetScript(TPlatformWindowScript* script) {
  if (mScript) AssertFailed("!mScript", kWindowManagerSource, __LINE__);
  mScript = dynamic_cast<TWindowScript*>(script);
  if (!mScript) {
    delete script;
    return;
  }
  RegisterWindowType("XSellWindow", XSellWindow::ClassId());
  // The root may be pushed before or after the script arrives. This line covers the first order,
  // PushModal the second.
  if (GetTopModal()) mScript->SetWindow(GetTopModal());
  lua_State* L = mScript->GetState();
  LuaSetGlobalClosure(L, "SetTopModalOnly", [&] { LuaBindRaw(L, this, &TWindowManager::ScriptSetTopModalOnly); });
  GetMainTaskList()->Add(mScript);
}

int TWindowManager::ScriptSetTopModalOnly(lua_State* L) {
  // Raises a Lua error for anything but a boolean, so 0 or nil does not pass as false.
  luaL_checktype(L, 1, LUA_TBOOLEAN);
  mTopModalOnly = lua_toboolean(L, 1) != 0;
  return 0;
}

// ---- modal stack

void TWindowManager::SetRoot(TModalWindow* root) {
  mRoot = root;
  PushModal(root);
  // Before the first mode is set the display has no viewport yet; the
  // size the root was made with stands then.
  TRect vp = windraw::GetViewport();
  if (vp.Width() > 0 && vp.Height() > 0) root->SetSize(vp.Width(), vp.Height());
  root->Init();
}

// Puts a level on top. The window is on the stack, linked to its parent, focused and current in
// the script before its Init runs, since Init may read its creation keys from the script's current
// table.
void TWindowManager::PushModal(TModalWindow* w) {
  if (!w) return;
  if (!w->IsModal()) AssertFailed("w->IsModal()", kWindowManagerSource, __LINE__);
  std::vector<TWindow*> captures(mCaptures.begin(), mCaptures.end());
  // Emptied before the calls, so a capture taken inside OnMouseLeave is not wiped afterwards.
  // Windows of the lower level must not keep the mouse under the new one.
  mCaptures.clear();
  for (TWindow* c : captures) c->OnMouseLeave();
  TModalWindow* previous = GetTopModal();
  mModals.push_front(w);
  // Linked with init false, because Init is called below, once focus and script are set.
  if (previous) previous->AddChild(w, false);
  SetFocus(w);
  if (mScript) mScript->SetWindow(w);
  bool success = w->Init();
  if (!success) AssertFailed("success && \"w->Init()\"", kWindowManagerSource, __LINE__);
  // A window still without a width after Init fills its parent.
  if (w->GetWidth() == 0 && w->GetParent()) w->SetSize(w->GetParent()->GetWidth(), w->GetParent()->GetHeight());
  w->Invalidate();
}

// Expects w to be on the stack, which PopModal checks; otherwise the loop below would empty the
// whole stack. With root, A and B stacked, removing A pops B, unlinks A from root, queues A for
// deletion and gives root the focus; B is destroyed as A's child.
void TWindowManager::RemoveFromStack(TModalWindow* w) {
  TRect screen;
  // Measured before the window is unlinked, as a screen position depends on its parents. The area
  // is repainted at the end.
  w->GetScreenRect(&screen);
  // Levels pushed above it are its children: they go with it.
  while (!mModals.empty() && mModals.front() != w) {
    TModalWindow* above = mModals.front();
    mModals.pop_front();
    above->ClearTasks();
  }
  if (w->GetParent()) w->GetParent()->RemoveChild(w);
  // Only queues the window, so w can still be used below and by a handler of its own that closed
  // it.
  DeleteWindow(w);
  mModals.remove(w);
  w->ClearTasks();
  if (TModalWindow* top = GetTopModal()) {
    if (mScript) mScript->SetWindow(top);
    SetFocus(top);
  } else if (mScript) {
    mScript->SetWindow(nullptr);
  }
  if (mRoot && mRoot != w) mRoot->Invalidate(&screen);
}

void TWindowManager::PopModal() {
  TModalWindow* top = GetTopModal();
  if (!top) return;
  PopModal(top);
}

void TWindowManager::PopModal(TModalWindow* w) {
  if (!w || std::find(mModals.begin(), mModals.end(), w) == mModals.end()) return;
  // The root can be popped only while the manager is being destroyed.
  if (w == mRoot && !mDestroying) {
    LogMessage("PopModal: the root window stays");
    return;
  }
  RemoveFromStack(w);
}

void TWindowManager::PushDialog(const str& script, const str& body, const str& title, const str& name) {
  TDialog* d = new TDialog(script, body, title);
  d->SetName(name);
  PushModal(d);
}

// ---- windows

void TWindowManager::DeleteWindow(TWindow* w) {
  if (!w || IsPendingDelete(w)) return;
  mDeleteList.push_back(w);
  for (TMessage* m : mQueue)
    if (m->GetTarget() && Inside(m->GetTarget(), w)) m->SetTarget(nullptr);
  for (auto it = mCaptures.begin(); it != mCaptures.end();)
    it = Inside(*it, w) ? mCaptures.erase(it) : std::next(it);
}

bool TWindowManager::IsPendingDelete(TWindow* w) const {
  return std::find(mDeleteList.begin(), mDeleteList.end(), w) != mDeleteList.end();
}

void TWindowManager::DeletePending() {
  bool any = false;
  // Reads the front afresh each time instead of iterating, since deleting one window can remove
  // others from the list.
  while (!mDeleteList.empty()) {
    TWindow* w = mDeleteList.front();
    mDeleteList.pop_front();
    any = true;
    // Its destructor takes pending children out of the list as well.
    delete w;
  }
  if (any) {
    // The dirty set is dropped as a whole after a deletion, and the top level is invalidated in
    // its place.
    mDirty.clear();
    if (TModalWindow* top = GetTopModal()) top->Invalidate();
  }
}

void TWindowManager::RemoveWindowReferences(TWindow* w) {
  mDirty.erase(w);
  mDeleteList.remove(w);
  mOverlays.remove(w);
  if (mFocus == w) mFocus = nullptr;
  mCaptures.remove(w);
  for (TMessage* m : mQueue)
    if (m->GetTarget() == w) m->SetTarget(nullptr);
  // A level being destroyed leaves the stack before the others are asked:
  // it is no longer a modal window by now.
  mModals.remove_if([w](TModalWindow* m) { return static_cast<TWindow*>(m) == w; });
  if (mRoot && static_cast<TWindow*>(mRoot) == w) mRoot = nullptr;
  for (TModalWindow* m : mModals) m->ForgetWindow(w);
}

void TWindowManager::FlushDirty() {
  std::vector<TWindow*> dirty(mDirty.begin(), mDirty.end());
  for (TWindow* w : dirty)
    if (mDirty.count(w)) w->RedrawDirty();
  mDirty.clear();
}

// ---- focus and capture

void TWindowManager::SetFocus(TWindow* w) {
  TWindow* previous = mFocus;
  // Set before OnFocus, so the handler already sees the new focus. A null window just clears it.
  mFocus = w;
  if (w) w->OnFocus(previous);
}

// Returns w if it already holds a capture, else the former front holder or null. From an empty
// list, capturing A gives null, then B gives A, and A again gives A without moving it back to the
// front.
TWindow* TWindowManager::SetCapture(TWindow* w) {
  if (!mCaptures.empty() && mCaptures.front() == w) return w;
  if (std::find(mCaptures.begin(), mCaptures.end(), w) != mCaptures.end()) return w;
  TWindow* previous = mCaptures.empty() ? nullptr : mCaptures.front();
  mCaptures.push_front(w);
  return previous;
}

void TWindowManager::ReleaseCapture(TWindow* w) { mCaptures.remove(w); }

// ---- overlays, listeners, hover, factories

void TWindowManager::AddOverlay(TWindow* w) {
  // New overlays go to the front and Draw walks from the front, so older overlays paint over newer
  // ones.
  if (w && std::find(mOverlays.begin(), mOverlays.end(), w) == mOverlays.end()) mOverlays.push_front(w);
}

// Unlinks without deleting: the caller owns the window again, while overlays still listed at the
// end are deleted by the destructor.
bool TWindowManager::RemoveOverlay(TWindow* w) {
  auto it = std::find(mOverlays.begin(), mOverlays.end(), w);
  if (it == mOverlays.end()) return false;
  mOverlays.erase(it);
  return true;
}

void TWindowManager::AddMessageListener(TMessageListener* l) {
  // Add a listener once only: duplicates are not checked, and the destructor deletes each entry
  // still listed.
  if (l) mListeners.push_back(l);
}

bool TWindowManager::RemoveMessageListener(TMessageListener* l) {
  auto it = std::find(mListeners.begin(), mListeners.end(), l);
  if (it == mListeners.end()) return false;
  mListeners.erase(it);
  return true;
}

void TWindowManager::SetMouseHover(THoverHandler* h) {
  // The manager owns the handler, so setting the same one again must not delete it. Null removes
  // the handler.
  if (h == mHover) return;
  delete mHover;
  mHover = h;
}

bool TWindowManager::HandleHover(TWindow* w, const TPoint& p) { return mHover && mHover->OnHover(w, p); }

void TWindowManager::AddFactory(const str& name, TWindowFactory* f) {
  auto it = mFactories.find(name);
  if (it != mFactories.end()) {
    // Factories are owned here: a replaced one is deleted, unless the same pointer is registered
    // again.
    if (it->second != f) delete it->second;
    it->second = f;
  } else {
    mFactories[name] = f;
  }
}

TWindowFactory* TWindowManager::GetFactory(const str& name) const {
  auto it = mFactories.find(name);
  return it == mFactories.end() ? nullptr : it->second;
}

// ---- script

bool TWindowManager::RunScriptFile(TWindow* w, const str& file) {
  // RunInWindow checks mScript before it calls the lambda, which relies on that.
  return RunInWindow(w, [&] { return mScript->RunScript(file); });
}

bool TWindowManager::RunScriptString(TWindow* w, const str& code) {
  return RunInWindow(w, [&] { return mScript->DoLuaString(code); });
}

bool TWindowManager::RunInWindow(TWindow* w, const std::function<bool()>& run) {
  if (!mScript) {
    AssertFailed("mScript", kWindowManagerSource, __LINE__);
    return false;
  }
  // Makes w the script's current window for the length of the run; push and pop must stay paired.
  mScript->PushWindow(w);
  bool ok = run();
  mScript->PopWindow();
  return ok;
}

void TWindowManager::RegisterWindowType(const str& name, TClassId create) {
  if (!mScript) {
    AssertFailed("mScript", kWindowManagerSource, __LINE__);
    return;
  }
  mScript->AddWindowType(name, create);
}

bool TWindowManager::SetLabelLookupFlag(bool on) {
  if (!mScript) return false;
  return mScript->SetLabelLookup(on);
}

// The caller gives the message away: with no script to take it, it is deleted here.
void TWindowManager::SendToScript(TMessage* message, TLuaFunction* command) {
  if (!mScript) {
    delete message;
    return;
  }
  mScript->OnMessage(message, command);
}

// ---- events

void TWindowManager::HandleEvent(const TEvent& e) {
  if (e.mType == kEventNone) return;
  if (e.mType == kEventLeftDown) mLeftHeld = true;
  // The pointer or the capture went elsewhere, or the game lost the
  // foreground: a release may never come.
  if (e.mType == kEventMouseLeft || (e.mType == kEventActivate && e.mParam == 0)) mLeftHeld = false;
  // Clears mLeftHeld when HandleEvent returns by whichever path, so handlers of the release itself
  // still see the button as held.
  struct TReleaseAfter {
    bool* held;
    bool up;
    ~TReleaseAfter() {
      if (up) *held = false;
    }
  } releaseAfter{&mLeftHeld, e.mType == kEventLeftUp};
  if (e.mType == kEventDisplayReset) mBackdrop.reset();
  TPlatform* platform = GetPlatform();
  if (platform && platform->WasDisplayReset() && mRoot) mRoot->Invalidate();
  // Windows closed during an earlier event are freed here, before this event picks its receivers.
  DeletePending();
  if (mModals.empty()) return;
  TModalWindow* top = GetTopModal();
  if (!top) {
    if (platform) platform->PostQuit(0);
    return;
  }
  switch (e.mType) {
    case kEventIdle:
      // Messages posted by update tasks are handled before the frame is drawn, and those posted
      // while drawing right after it.
      top->RunTasks(kPassUpdate);
      ProcessMessages();
      Draw();
      ProcessMessages();
      break;
    case kEventLeftDown:
    case kEventButton:
    case kEventLeftUp:
    case kEventMouseMove:
    case kEventHover: {
      if (!mCaptures.empty()) {
        // A copy: handlers take and release the capture.
        std::vector<TWindow*> captures(mCaptures.begin(), mCaptures.end());
        for (TWindow* c : captures) {
          // An earlier handler in this loop may have released this capture or closed its window.
          if (std::find(mCaptures.begin(), mCaptures.end(), c) == mCaptures.end() || IsPendingDelete(c)) continue;
          TRect s;
          c->GetScreenRect(&s);
          // A holder is told the pointer is outside and still gets the event below, in its own
          // coordinates, so a drag can go on beyond its edges.
          if (!rects::Contains(s, e.mX, e.mY)) c->OnMouseLeave();
          TEvent local = e;
          TPoint p(e.mX, e.mY);
          c->ScreenToClient(p);
          local.mX = p.mX;
          local.mY = p.mY;
          c->OnEvent(local, false);
        }
        // Leaves the switch without ProcessMessages: what the holders posted waits for a later
        // event.
        break;
      }
      TPoint p(e.mX, e.mY);
      top->ScreenToClient(p);
      // The search starts at the top level, so windows of lower levels get no mouse input from
      // here.
      TWindow* hit = top->FindWindowAt(p, -1);
      if (hit) {
        TPoint local(e.mX, e.mY);
        hit->ScreenToClient(local);
        TEvent le = e;
        le.mX = local.mX;
        le.mY = local.mY;
        hit->OnEvent(le, false);
      }
      ProcessMessages();
      break;
    }
    case kEventMouseLeft: {
      std::vector<TWindow*> captures(mCaptures.begin(), mCaptures.end());
      for (TWindow* c : captures)
        if (std::find(mCaptures.begin(), mCaptures.end(), c) != mCaptures.end()) c->OnMouseLeave();
      ProcessMessages();
      break;
    }
    case kEventKeyDown:
    case kEventKeyUp:
    case kEventChar:
      (mFocus ? mFocus : top)->OnEvent(e, false);
      ProcessMessages();
      break;
    case kEventRedraw:
      top->Invalidate();
      ProcessMessages();
      Draw();
      ProcessMessages();
      break;
    case kEventActivate:
      break;
    default:
      ProcessMessages();
      // Asked for again, as the messages just handled may have pushed or popped a level.
      if (TModalWindow* t = GetTopModal()) t->OnEvent(e, false);
      break;
  }
}

// ---- frame

void TWindowManager::Draw() {
  if (mMovie) return;
  // In a window, a frame is skipped while the last flip is still under way.
  if (!windraw::IsFullscreen() && !windraw::IsFlipDone()) return;
  if (mRoot) {
    struct TClear : TWindowVisitor {
      bool Visit(TWindow* w) override {
        w->ClearFlags(kWindowInBackdrop);
        // The visitor recurses by itself, so the flag is cleared in the whole tree below the root.
        w->VisitChildren(*this, false);
        return true;
      }
    } clear;
    mRoot->ClearFlags(kWindowInBackdrop);
    mRoot->VisitChildren(clear, false);
  }
  // Nothing to draw (a dialog at rest): the cursor still follows the
  // pointer. Where only this thread may present, nothing else moves it.
  if (mDirty.empty()) {
    windraw::PresentCursor();
    return;
  }
  if (!GetTopModal()) return;
  std::vector<TWindow*> overlays(mOverlays.begin(), mOverlays.end());
  for (TWindow* o : overlays) {
    TRect s;
    o->GetScreenRect(&s);
    // What lies under each overlay must be repainted too. This comes after the empty check, so an
    // overlay alone does not start a frame.
    if (mRoot) mRoot->Invalidate(&s);
  }
  if (TPlatform* p = GetPlatform()) p->GetMainTaskList()->Run(kPassDraw);
  if (TModalWindow* top = GetTopModal()) top->RunTasks(kPassDraw);
  // Runs after the draw tasks, so the areas they invalidate are part of this frame.
  FlushDirty();
  TPlatform* platform = GetPlatform();
  if (mBackdrop && platform && platform->BeginRenderTarget(mBackdrop)) {
    DrawModals(1);
    platform->EndRenderTarget();
  }
  if (windraw::BeginDraw(!mFullRedraw)) {
    if (mBackdrop) {
      if (mRoot && (mRoot->GetFlags() & kWindowDirty)) mRoot->DrawTree(0);
      DrawModals(2);
    } else {
      DrawModals(0);
    }
    // A copy: an overlay that finishes its fade removes itself while drawn.
    std::vector<TWindow*> drawn(mOverlays.begin(), mOverlays.end());
    for (TWindow* o : drawn) {
      if (std::find(mOverlays.begin(), mOverlays.end(), o) == mOverlays.end()) continue;
      // Marked dirty on each frame and drawn after the levels, so overlays end up above them.
      o->SetFlags(kWindowDirty);
      o->DrawTree(0);
    }
    windraw::EndDraw(true);
  }
  mFullRedraw = false;
}

// With root, A and B stacked and mTopModalOnly off, phase 1 draws root and A into the backdrop,
// phase 2 draws B alone, and phase 0 draws all three from the bottom up. With the root alone,
// phase 1 draws nothing.
void TWindowManager::DrawModals(int phase) {
  if (mModals.empty()) return;
  if (phase == 2 || mTopModalOnly) {
    GetTopModal()->DrawTree(phase);
    return;
  }
  std::vector<TModalWindow*> levels(mModals.rbegin(), mModals.rend());
  for (size_t i = 0; i < levels.size(); i++) {
    if (phase == 1 && i + 1 == levels.size()) break;
    levels[i]->DrawTree(phase);
  }
}

// ---- messages

void TWindowManager::PostMessage(TMessage* m) {
  if (!m) return;
  if (mDestroying) {
    delete m;
    return;
  }
  mQueue.push_back(m);
}

void TWindowManager::ProcessMessages() {
  // Runs until the queue is empty, including messages posted by the handlers, so two handlers that
  // keep answering each other would hold it here. Each message leaves the queue before dispatch,
  // so a nested call does not send it twice.
  while (!mQueue.empty()) {
    TMessage* m = mQueue.front();
    mQueue.pop_front();
    DispatchMessage(m);
  }
}

void TWindowManager::DispatchMessage(TMessage* m) {
  if (!m) return;
  // Quitting is noted here, but the message still travels on to its receiver.
  if (m->GetType() == kQuitNow) {
    mQuit = true;
    if (TPlatform* p = GetPlatform()) p->PostQuit(0);
  }
  if (TWindow* target = m->GetTarget()) {
    // A targeted message skips the listeners. SendMessage gets it for good, so it must not be
    // touched afterwards.
    target->SendMessage(m);
    return;
  }
  // A copy: a listener may add or remove listeners while it runs.
  std::vector<TMessageListener*> listeners(mListeners.begin(), mListeners.end());
  for (TMessageListener* l : listeners) {
    if (std::find(mListeners.begin(), mListeners.end(), l) == mListeners.end()) continue;
    // The first listener to return true consumes the message, and it is deleted here; otherwise it
    // goes on to the focus or the top modal.
    if (l->OnMessage(m)) {
      delete m;
      return;
    }
  }
  TWindow* to = mFocus ? mFocus : static_cast<TWindow*>(GetTopModal());
  if (to)
    to->SendMessage(m);
  else
    delete m;
}
