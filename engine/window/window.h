// The window tree: every on-screen element is a TWindow with one parent, an
// ordered list of children (the front is topmost), a rectangle in its
// parent's coordinates, a name, a flag word and a serial id. Modal windows
// are the levels of the window manager's stack.
//
// Decisions where callers were written against different readings:
// - Init takes no argument: a window made from a script table reads its
//   creation keys from the window script's current table (TWindowScript's
//   style getters) while Init runs.
// - GetParentModal answers the nearest modal among the window itself and its
//   ancestors; a modal's own animation task must land in its own list, the
//   one that runs while it is on top.
#pragma once

#include <cstdint>
#include <list>

#include "engine/base/classid.h"
#include "engine/base/displaytypes.h"
#include "engine/base/str.h"
#include "engine/base/task.h"

struct TEvent;
class TMessage;
class TModalWindow;
class TWindow;
class TWindowAnimation;

namespace rects {
// Edges count as inside on all four sides.
bool Contains(const TRect& r, int x, int y);
bool Intersects(const TRect& a, const TRect& b);
TRect Union(const TRect& a, const TRect& b);
// Not normalised: disjoint rects give right < left.
TRect Intersect(const TRect& a, const TRect& b);
inline TRect Offset(const TRect& r, int dx, int dy) { return TRect(r.mX1 + dx, r.mY1 + dy, r.mX2 + dx, r.mY2 + dy); }
}  // namespace rects

// A window class made by name: its class id is its creation function.
// Id() is the class id IsKindOf compares with, for both kinds.
#define SKV_DYNAMIC_CLASSID(Class)                                     \
  static void* Create() { return static_cast<TWindow*>(new Class()); } \
  static TClassId ClassId() { return &Class::Create; }                 \
  static TClassId Id() { return &Class::Create; }
// A plain class: its id returns its own address, so it cannot be created.
#define SKV_WINDOW_CLASSID(Class) \
  SKV_PLAIN_CLASSID(Class)        \
  static TClassId Id() { return &Class::ClassId; }

enum : uint32_t {
  kWindowModal = 0x1,
  kWindowFocusable = 0x2,
  kWindowCacheable = 0x4,
  kWindowOpaque = 0x8,
  kWindowGroupStart = 0x10,
  kWindowVisible = 0x100,
  kWindowInBackdrop = 0x400,
  kWindowDirty = 0x800,
};

class TWindowVisitor {
 public:
  virtual ~TWindowVisitor() {}
  // false stops the walk.
  virtual bool Visit(TWindow* window) = 0;
};

class TWindow {
 public:
  static void* Create() { return new TWindow(); }
  static TClassId ClassId() { return &TWindow::Create; }
  static TClassId Id() { return &TWindow::Create; }

  TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  virtual bool IsKindOf(TClassId id) const { return id == Id(); }
  // Unlinks the window from its parent, deletes the children and makes
  // the window manager forget it.
  virtual ~TWindow();
  virtual bool Init() { return true; }
  virtual void OnCreate() {}
  virtual void PostCreate() {}
  virtual void Draw() {}
  virtual bool AddChild(TWindow* child, bool init);
  virtual void RemoveChild(TWindow* child);
  virtual void SetScroll(float position, int unused);
  virtual bool OnMessage(TMessage* message);
  virtual bool Animate() { return false; }
  virtual bool OnMouseDown(const TPoint& p);
  virtual bool OnMouseButton(const TPoint& p, int code);
  virtual bool OnMouseUp(const TPoint& p);
  virtual bool OnMouseMove(const TPoint& p);
  virtual bool OnMouseLeave() { return false; }
  virtual bool Reserved1() { return false; }
  virtual bool OnChar(unsigned char c);
  virtual bool OnKeyDown(unsigned char key, int modifiers);
  virtual bool OnKeyUp(unsigned char key);
  virtual bool OnMouseHover(const TPoint& p);
  virtual void OnFocus(TWindow* previous) { (void)previous; }
  virtual void Reserved2(void*) {}
  virtual bool AddDirtyRect(TRect* rect);

  // Tree.
  void DestroyChildren();
  TWindow* GetParent() const { return mParent; }
  const std::list<TWindow*>& GetChildren() const { return mChildren; }
  str GetName() const { return mName; }
  void SetName(const str& name) { mName = name; }
  str GetIdString() const;
  int GetId() const { return mId; }
  bool VisitChildren(TWindowVisitor& visitor, bool reverse);
  TWindow* FindChild(const str& name, int depth = -1);
  TWindow* FindWindowAt(const TPoint& p, int depth = -1);
  TModalWindow* GetParentModal();
  bool IsModal() const { return (mFlags & kWindowModal) != 0; }
  bool IsVisible() const { return (mFlags & kWindowVisible) != 0; }
  void SetVisible(bool on);

  // Flags.
  uint32_t GetFlags() const { return mFlags; }
  void SetFlags(uint32_t f) { mFlags |= f; }
  void ClearFlags(uint32_t f) { mFlags &= ~f; }

  // Geometry.
  const TRect& GetRect() const { return mRect; }
  void GetScreenRect(TRect* rect) const;
  int GetClientRect(TRect* rect) const;
  int GetWidth() const { return mRect.Width(); }
  int GetHeight() const { return mRect.Height(); }
  void ClientToScreen(TPoint& p) const;
  void ScreenToClient(TPoint& p) const;
  void ClientToParent(TPoint& p) const;
  void TransformRect(TRect& r) const;
  void SetPosition(int x, int y);
  void SetSize(int w, int h);
  void Invalidate(TRect* rect = nullptr);

  // Events and messages.
  bool OnEvent(const TEvent& event, bool focusGiven);
  bool SendMessage(TMessage* message);

  // Animation.
  TWindowAnimation* GetWindowAnimation();
  void StartWindowAnimation(int32_t delay, bool repeat, bool fromNow, bool catchUp);

  // Drawing.
  bool DrawTree(int phase);
  void RedrawDirty();
  std::list<TRect>* GetDirtyRects() const { return mDirtyRects; }
  bool MarkDirty(TRect* rect, bool fromChild, bool force);

  // The serial counter (a test seam for id strings).
  static void ResetSerialForTests(int next);

 protected:
  friend class TWindowAnimation;
  bool DispatchHandler(const TEvent& event, const TPoint& p);

  TWindow* mParent = nullptr;
  std::list<TWindow*> mChildren;
  TRect mRect;
  str mName;
  uint32_t mFlags = kWindowVisible;
  int mId;
  std::list<TRect>* mDirtyRects = nullptr;
  TWindowAnimation* mAnimation = nullptr;
};

// The window's own timed task: each step calls the window's Animate.
class TWindowAnimation : public TTimedTask {
 public:
  explicit TWindowAnimation(TWindow* window) : mWindow(window) {}
  ~TWindowAnimation() override;
  bool Animate() override;
  void Forget() { mWindow = nullptr; }
  TWindow* GetWindow() const { return mWindow; }

 private:
  TWindow* mWindow;
};

// One level of the modal stack with its own task list.
class TModalWindow : public TWindow {
 public:
  SKV_WINDOW_CLASSID(TModalWindow)
  TModalWindow();
  ~TModalWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool OnMessage(TMessage* message) override;
  bool OnChar(unsigned char c) override;
  void OnFocus(TWindow* previous) override;

  void AddTask(TTask* task) { mTasks->Add(task); }
  void ClearTasks() { mTasks->DeleteAll(); }
  void RunTasks(int32_t pass) { mTasks->Run(pass); }
  TTaskList* GetTaskList() { return mTasks; }
  void SetFocusWindow(TWindow* window);
  TWindow* GetFocusWindow() const { return mFocusWindow; }
  void ForgetWindow(TWindow* window) {
    if (mFocusWindow == window) mFocusWindow = nullptr;
  }

 private:
  TTaskList* mTasks;
  TWindow* mFocusWindow = nullptr;
};

// A class id made into a window; null for a plain class id.
TWindow* CreateWindowOfClass(TClassId id);

template <typename T>
T* CastTo(TWindow* w) {
  return w && w->IsKindOf(T::Id()) ? static_cast<T*>(w) : nullptr;
}
inline TModalWindow* CastToModal(TWindow* w) { return CastTo<TModalWindow>(w); }
