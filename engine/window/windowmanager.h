// The window manager: the modal stack over the root screen window, event
// routing, the message queue and its listeners, focus and capture, the
// frame, deferred deletion, overlays, widget factories, the hover handler
// and the window script.
//
// Decisions where callers were written against different readings:
// - RunScriptString and RunScriptFile take the window first, then the text.
// - A modal closed by its own close message pops itself, wherever it is in
//   the stack (PopModal (window)); the root is never popped.
#pragma once

#include <boost/shared_ptr.hpp>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>

#include "engine/base/displaytypes.h"
#include "engine/platform/platformslots.h"
#include "engine/base/str.h"
#include "engine/base/task.h"
#include "engine/window/window.h"

class TMessage;
class TMessageListener;
class TScreenWindow;
class TStringTable;
class TTexture;
class TWindowScript;
class TWindowStyle;
struct TEvent;

class TWindowFactory {
 public:
  virtual ~TWindowFactory() {}
  virtual TWindow* Create(TWindowStyle* style) = 0;
};

class THoverHandler {
 public:
  virtual ~THoverHandler() {}
  virtual bool OnHover(TWindow* window, const TPoint& p) = 0;
};

class TWindowManager : public TPlatformWindowManager {
 public:
  TWindowManager();
  ~TWindowManager() override;
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

  // The process's window manager (the first made of those alive).
  static TWindowManager* Get();

  // The platform's slot.
  void SetScript(TPlatformWindowScript* script) override;
  void SetLabelLookup(bool on) override { SetLabelLookupFlag(on); }
  bool HasRoot() override { return mRoot != nullptr; }
  void CreateRoot(int width, int height) override;
  void InvalidateRoot() override;
  bool IsMoviePlaying() override { return mMovie; }
  void HandleEvent(const TEvent& event) override;

  // Modal stack.
  TModalWindow* GetTopModal() const { return mModals.empty() ? nullptr : mModals.front(); }
  TModalWindow* GetRoot() const { return mRoot; }
  const std::list<TModalWindow*>& GetModals() const { return mModals; }
  void SetRoot(TModalWindow* root);
  void PushModal(TModalWindow* window);
  // The top level; refused (logged) when only the root is left.
  void PopModal();
  // The given level, wherever it is; its modals above go with it.
  void PopModal(TModalWindow* window);
  // The body and title reach the dialog script as values, never as code.
  void PushDialog(const str& script, const str& body, const str& title, const str& name);

  // Windows.
  void DeleteWindow(TWindow* window);
  void DeletePending();
  bool IsPendingDelete(TWindow* window) const;
  void RemoveWindowReferences(TWindow* window);
  void AddDirty(TWindow* window) { mDirty.insert(window); }
  bool IsDirty(TWindow* window) const { return mDirty.count(window) != 0; }
  size_t GetDirtyCount() const { return mDirty.size(); }
  void SetFullRedraw() { mFullRedraw = true; }
  bool GetFullRedraw() const { return mFullRedraw; }
  void FlushDirty();

  // Focus and capture.
  void SetFocus(TWindow* window);
  TWindow* GetFocus() const { return mFocus; }
  TWindow* SetCapture(TWindow* window);
  void ReleaseCapture(TWindow* window);
  const std::list<TWindow*>& GetCaptures() const { return mCaptures; }
  // The left button went down and has not come up yet, as the events
  // handled so far tell (a release is counted once it has been handled).
  bool IsLeftButtonHeld() const { return mLeftHeld; }

  // Overlays, listeners, hover, factories.
  void AddOverlay(TWindow* window);
  bool RemoveOverlay(TWindow* window);
  const std::list<TWindow*>& GetOverlays() const { return mOverlays; }
  void AddMessageListener(TMessageListener* listener);
  bool RemoveMessageListener(TMessageListener* listener);
  void SetMouseHover(THoverHandler* handler);
  THoverHandler* GetMouseHover() const { return mHover; }
  bool HandleHover(TWindow* window, const TPoint& p);
  void AddFactory(const str& name, TWindowFactory* factory);
  TWindowFactory* GetFactory(const str& name) const;

  // Script.
  TWindowScript* GetScript() const { return mScript; }
  bool RunScriptFile(TWindow* window, const str& file);
  bool RunScriptString(TWindow* window, const str& code);
  void RegisterWindowType(const str& name, TClassId create);
  bool SetLabelLookupFlag(bool on);
  void SendToScript(TMessage* message, class TLuaFunction* command);
  // The list the window script runs in: the platform's main list, or the
  // manager's own when no platform runs (tests).
  TTaskList* GetMainTaskList();

  // Frame and messages.
  void Draw();
  void DrawModals(int phase);
  void PostMessage(TMessage* message);
  void DispatchMessage(TMessage* message);
  void ProcessMessages();
  size_t GetQueueLength() const { return mQueue.size(); }

  // The texture lower levels may be cached in (nothing installs one yet).
  void SetBackdrop(const boost::shared_ptr<TTexture>& texture) { mBackdrop = texture; }
  const boost::shared_ptr<TTexture>& GetBackdrop() const { return mBackdrop; }
  void SetMovie(bool on) { mMovie = on; }
  void SetTopModalOnly(bool on) { mTopModalOnly = on; }
  bool GetTopModalOnly() const { return mTopModalOnly; }
  // Whether the program asked to quit through a kQuitNow message.
  bool QuitRequested() const { return mQuit; }

  // The string table: the platform's, or one given (tests).
  TStringTable* GetStringTable() const;
  void SetStringTable(TStringTable* table) { mStrings = table; }

 private:
  int ScriptSetTopModalOnly(struct lua_State* L);
  // Runs with the window on the script's window stack (new windows go in it).
  bool RunInWindow(TWindow* w, const std::function<bool()>& run);
  void RemoveFromStack(TModalWindow* window);

  std::map<str, TWindowFactory*> mFactories;
  boost::shared_ptr<TTexture> mBackdrop;
  TModalWindow* mRoot = nullptr;
  std::list<TModalWindow*> mModals;  // front: the top
  std::list<TWindow*> mDeleteList;
  std::list<TWindow*> mOverlays;
  bool mMovie = false;
  bool mTopModalOnly = false;
  std::list<TWindow*> mCaptures;
  std::set<TWindow*> mDirty;
  TWindow* mFocus = nullptr;
  TWindowScript* mScript = nullptr;
  bool mFullRedraw = false;
  std::deque<TMessage*> mQueue;
  std::list<TMessageListener*> mListeners;
  THoverHandler* mHover = nullptr;
  TStringTable* mStrings = nullptr;
  TTaskList mOwnTasks;
  bool mQuit = false;
  bool mDestroying = false;
  bool mLeftHeld = false;
};

inline TWindowManager* GetWindowManager() { return TWindowManager::Get(); }

// The platform's factories for its window slots: the window manager, and
// the window script on the shared script state.
TPlatformWindowManager* CreatePlatformWindowManager();
TPlatformWindowScript* CreatePlatformWindowScript();
