// TWindow: the tree, geometry, events to handlers, the message climb,
// invalidation and drawing; TModalWindow: one level of the modal stack.
#include "engine/window/window.h"

#include <vector>

#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"

namespace {
const char kWindowSource[] = "src/core/window";
// Gives each window its id, which GetIdString turns into the text that close messages are matched
// against.
int gNextSerial = 0;
}  // namespace

// ---- rectangles

namespace rects {
// All four edges belong to the rect, so two windows that share an edge both contain the points on
// it. Intersects likewise counts touching rects as overlapping.
bool Contains(const TRect& r, int x, int y) { return r.mX1 <= x && x <= r.mX2 && r.mY1 <= y && y <= r.mY2; }
bool Intersects(const TRect& a, const TRect& b) {
  return !(a.mX2 < b.mX1 || b.mX2 < a.mX1 || a.mY2 < b.mY1 || b.mY2 < a.mY1);
}
// An empty rect gets no special treatment: (0, 0, 0, 0) joined with (5, 5, 9, 9) gives (0, 0, 9,
// 9).
TRect Union(const TRect& a, const TRect& b) {
  return TRect(std::min(a.mX1, b.mX1), std::min(a.mY1, b.mY1), std::max(a.mX2, b.mX2), std::max(a.mY2, b.mY2));
}
// Rects that do not meet give an inverted result, not an empty one: 0 to 10 and 20 to 30 give 20
// to 10. TClipVisitor asks Intersects first.
TRect Intersect(const TRect& a, const TRect& b) {
  return TRect(std::max(a.mX1, b.mX1), std::max(a.mY1, b.mY1), std::min(a.mX2, b.mX2), std::min(a.mY2, b.mY2));
}
}  // namespace rects

// ---- drawing through the platform

namespace windraw {
namespace {
const int gFallbackW = 800, gFallbackH = 600;
// Without a platform the viewport is only remembered, so clipping shows.
TRect gFallbackViewport(0, 0, 800, 600);
str gFallbackClipboard;
str gLastURL;
int gFramesEnded = 0;
int gCursorPresents = 0;
}  // namespace
bool Begin2d() {
  TPlatform* p = GetPlatform();
  return p && p->Begin2d();
}
void End2d() {
  if (TPlatform* p = GetPlatform()) p->End2d();
}
TRect GetViewport() {
  // The remembered viewport is the answer both without a platform and while the platform has no
  // display handler yet.
  TRect r = gFallbackViewport;
  if (TPlatform* p = GetPlatform()) {
    if (p->GetDisplayHandler()) p->GetViewport(&r.mX1, &r.mY1, &r.mX2, &r.mY2);
  }
  return r;
}
void SetViewport(const TRect& r) {
  if (TPlatform* p = GetPlatform())
    p->SetViewport(r.mX1, r.mY1, r.mX2, r.mY2);
  else
    gFallbackViewport = r;
}
void ResetViewport() {
  if (TPlatform* p = GetPlatform())
    p->ResetViewport();
  else
    gFallbackViewport = TRect(0, 0, gFallbackW, gFallbackH);
}
void GetDisplaySize(int* width, int* height) {
  *width = gFallbackW;
  *height = gFallbackH;
  // The fallback size is already written, so the caller gets usable numbers even without a
  // display, or with one that reports zero or less.
  TPlatform* p = GetPlatform();
  if (p && p->GetDisplayHandler()) {
    bool full = false;
    p->GetDisplay(width, height, &full);
    if (*width <= 0 || *height <= 0) {
      *width = gFallbackW;
      *height = gFallbackH;
    }
  }
}
void FillRect(const TRect& r, const TColor& color) {
  if (TPlatform* p = GetPlatform()) p->FillRect(r.mX1, r.mY1, r.mX2, r.mY2, color, boost::shared_ptr<TTexture>());
}
bool IsFullscreen() {
  TPlatform* p = GetPlatform();
  return p && p->IsFullscreen();
}
bool IsFlipDone() {
  TPlatform* p = GetPlatform();
  // Without a platform there is nothing to wait for, so this and BeginDraw answer true and a frame
  // can run through.
  return !p || p->IsFlipDone();
}
bool BeginDraw(bool flag) {
  TPlatform* p = GetPlatform();
  return !p || p->BeginDraw(flag);
}
void EndDraw(bool flag) {
  gFramesEnded++;
  if (TPlatform* p = GetPlatform()) p->EndDraw(flag);
}
int FramesEnded() { return gFramesEnded; }
void PresentCursor() {
  gCursorPresents++;
  if (TPlatform* p = GetPlatform()) p->PresentCursor();
}
int CursorPresents() { return gCursorPresents; }
str GetClipboardText() {
  TPlatform* p = GetPlatform();
  return p ? p->GetClipboardText() : gFallbackClipboard;
}
void OpenURL(const str& url) {
  gLastURL = url;
  if (TPlatform* p = GetPlatform()) p->OpenURL(url.c_str());
}
void SetFallbackClipboard(const str& text) { gFallbackClipboard = text; }
const str& LastOpenedURL() { return gLastURL; }
}  // namespace windraw

// ---- creation

TWindow* CreateWindowOfClass(TClassId id) {
  // A class id is itself a function that makes an object of the class. A result equal to the id is
  // not an object and gives null. The cast from void* holds only if that function returned a
  // TWindow pointer.
  if (!id) return nullptr;
  void* made = id();
  if (made == reinterpret_cast<void*>(id)) return nullptr;
  TWindow* p = static_cast<TWindow*>(made);
  if (p && !p->IsKindOf(id)) AssertFailed("p->IsKindOf(id)", kWindowSource, __LINE__);
  return p;
}

// ---- TWindow

TWindow::TWindow() : mId(gNextSerial++) {}

void TWindow::ResetSerialForTests(int next) { gNextSerial = next; }

TWindow::~TWindow() {
  if (mAnimation) {
    // The animation was handed to the modal's task list and may outlive this window, so it is
    // detached and not deleted here; a detached animation returns false from Animate.
    mAnimation->Forget();
    mAnimation = nullptr;
  }
  if (mParent) {
    TRect r = mRect;
    // The area is reported while the parent link still exists, so that what lies beneath is drawn
    // again.
    mParent->Invalidate(&r);
    // A parent never keeps a pointer to a deleted child.
    mParent->mChildren.remove(this);
    mParent = nullptr;
  }
  while (!mChildren.empty()) {
    TWindow* child = mChildren.front();
    mChildren.pop_front();
    // Cut the link before the delete, or the child's destructor would come back to invalidate this
    // half-destroyed window and edit its list.
    child->mParent = nullptr;
    delete child;
  }
  delete mDirtyRects;
  mDirtyRects = nullptr;
  if (TWindowManager* wm = TWindowManager::Get()) wm->RemoveWindowReferences(this);
}

// Padded with spaces to eight characters, so id 26 becomes six spaces and "1a". A kCloseWindow
// message must carry exactly this text.
str TWindow::GetIdString() const { return str::Format("%8x", (unsigned)mId); }

bool TWindow::AddChild(TWindow* child, bool init) {
  if (!child || child == this) return false;
  bool present = false;
  for (TWindow* c : mChildren) present = present || c == child;
  if (!present) {
    if (child->mParent && child->mParent != this) child->mParent->RemoveChild(child);
    // The front of the list is the top of the stack: FindWindowAt searches from the front and
    // DrawTree paints from the back, so the newest child lies on top.
    mChildren.push_front(child);
    child->mParent = this;
    // A child's rect is relative to its parent, so its right edge is the width the parent needs. A
    // parent 100 wide given a child that ends at 120 grows to 120; nothing shrinks it again.
    if (GetWidth() < child->mRect.mX2) mRect.mX2 = mRect.mX1 + child->mRect.mX2;
    if (GetHeight() < child->mRect.mY2) mRect.mY2 = mRect.mY1 + child->mRect.mY2;
  }
  // Init runs after linking because it may need the parents, as an animation does. On failure the
  // child is unlinked but not deleted, so it stays with the caller, and the growth above remains.
  if (init && !child->Init()) {
    mChildren.remove(child);
    child->mParent = nullptr;
    return false;
  }
  return true;
}

// Only unlinks; the caller then owns the child. DestroyChildren is the one that also deletes.
void TWindow::RemoveChild(TWindow* child) {
  if (!child) return;
  bool present = false;
  for (TWindow* c : mChildren) present = present || c == child;
  if (present) {
    TRect r = child->mRect;
    Invalidate(&r);
    mChildren.remove(child);
  }
  if (child->mParent == this) child->mParent = nullptr;
}

void TWindow::DestroyChildren() {
  // RemoveChild changes the list during the loop, hence the copy.
  std::vector<TWindow*> children(mChildren.begin(), mChildren.end());
  for (TWindow* c : children) {
    RemoveChild(c);
    if (TWindowManager* wm = TWindowManager::Get())
      wm->DeleteWindow(c);
    else
      delete c;
  }
}

void TWindow::SetScroll(float, int) {}
bool TWindow::OnMessage(TMessage*) { return false; }
bool TWindow::OnMouseDown(const TPoint&) { return false; }
bool TWindow::OnMouseButton(const TPoint&, int) { return false; }
bool TWindow::OnMouseUp(const TPoint&) { return false; }
bool TWindow::OnMouseMove(const TPoint&) { return false; }
bool TWindow::OnChar(unsigned char) { return false; }
bool TWindow::OnKeyDown(unsigned char, int) { return false; }
bool TWindow::OnKeyUp(unsigned char) { return false; }

bool TWindow::OnMouseHover(const TPoint& p) {
  TWindowManager* wm = TWindowManager::Get();
  return wm && wm->HandleHover(this, p);
}

void TWindow::SetVisible(bool on) {
  if (on == IsVisible()) return;
  if (on) {
    mFlags |= kWindowVisible;
    Invalidate();
  } else {
    // The area it covered is drawn again by what lies beneath.
    if (mParent) {
      TRect r = mRect;
      mParent->Invalidate(&r);
    }
    mFlags &= ~kWindowVisible;
  }
}

// Returns false when the visitor stopped the walk, which lets nested visits stop the outer one.
// The copy protects the list and not the windows: a visit must not delete a sibling still to come.
bool TWindow::VisitChildren(TWindowVisitor& visitor, bool reverse) {
  // A copy: a visit may add or remove children.
  std::vector<TWindow*> children(mChildren.begin(), mChildren.end());
  if (reverse) {
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (!visitor.Visit(*it)) return false;
  } else {
    for (TWindow* c : children)
      if (!visitor.Visit(c)) return false;
  }
  return true;
}

// Depth-first, starting with this window itself. Depth 0 looks no further than this name, and -1
// counts down without meeting 0, so it searches the whole subtree.
TWindow* TWindow::FindChild(const str& name, int depth) {
  if (mName == name) return this;
  if (depth == 0) return nullptr;
  for (TWindow* c : mChildren)
    if (TWindow* hit = c->FindChild(name, depth - 1)) return hit;
  return nullptr;
}

// The point is relative to this window. The first visible child from the front that contains it
// decides the result; siblings beneath are not tried, even if that child finds nothing because the
// depth ran out.
TWindow* TWindow::FindWindowAt(const TPoint& p, int depth) {
  if (depth == 0) return nullptr;
  for (TWindow* c : mChildren) {
    if (!c->IsVisible() || !rects::Contains(c->mRect, p.mX, p.mY)) continue;
    return c->FindWindowAt(TPoint(p.mX - c->mRect.mX1, p.mY - c->mRect.mY1), depth - 1);
  }
  return this;
}

TModalWindow* TWindow::GetParentModal() {
  // The search starts at this window, so a modal is its own parent modal. The cast relies on the
  // modal flag being set on TModalWindow objects alone.
  for (TWindow* w = this; w; w = w->mParent)
    if (w->IsModal()) return static_cast<TModalWindow*>(w);
  return nullptr;
}

// ---- geometry

void TWindow::GetScreenRect(TRect* rect) const {
  if (!rect) {
    AssertFailed("rect", kWindowSource, __LINE__);
    return;
  }
  // A window without a parent holds screen coordinates already. The others add the corners of
  // their ancestors: a child at 10 in a parent at 100 lies at 110.
  if (!mParent) {
    *rect = mRect;
    return;
  }
  TRect parent;
  mParent->GetScreenRect(&parent);
  *rect = rects::Offset(mRect, parent.mX1, parent.mY1);
}

int TWindow::GetClientRect(TRect* rect) const {
  if (!rect) {
    AssertFailed("rect", kWindowSource, __LINE__);
    return GetWidth();
  }
  *rect = TRect(0, 0, GetWidth(), GetHeight());
  return rect->mX2;
}

void TWindow::ClientToScreen(TPoint& p) const {
  TRect s;
  GetScreenRect(&s);
  p.mX += s.mX1;
  p.mY += s.mY1;
}

void TWindow::ScreenToClient(TPoint& p) const {
  TRect s;
  GetScreenRect(&s);
  p.mX -= s.mX1;
  p.mY -= s.mY1;
}

void TWindow::ClientToParent(TPoint& p) const {
  p.mX += mRect.mX1;
  p.mY += mRect.mY1;
}

void TWindow::TransformRect(TRect& r) const {
  TPoint a(r.mX1, r.mY1), b(r.mX2, r.mY2);
  ClientToScreen(a);
  ClientToScreen(b);
  r = TRect(a.mX, a.mY, b.mX, b.mY);
}

void TWindow::SetPosition(int x, int y) {
  // Marked once at the old place and once at the new one; without the first call the window would
  // leave its old image behind.
  Invalidate();
  int w = GetWidth(), h = GetHeight();
  mRect = TRect(x, y, x + w, y + h);
  Invalidate();
}

void TWindow::SetSize(int w, int h) {
  if (mParent) {
    TRect old = mRect;
    // The old area goes through the parent because a smaller window no longer covers all of it,
    // and the Invalidate below reports just the new rect.
    mParent->Invalidate(&old);
  }
  mRect.mX2 = mRect.mX1 + w;
  mRect.mY2 = mRect.mY1 + h;
  Invalidate();
}

// ---- invalidation

void TWindow::Invalidate(TRect* rect) {
  // A right or bottom edge of 0 is taken to mean an empty rect.
  if (rect && (rect->mX2 == 0 || rect->mY2 == 0)) return;
  if (rect) {
    // MarkDirty may widen the rect it is given, so the caller's own is kept out of its reach.
    TRect copy = *rect;
    MarkDirty(&copy, false, true);
  } else {
    MarkDirty(nullptr, false, true);
  }
}

bool TWindow::AddDirtyRect(TRect* rect) {
  TRect client;
  GetClientRect(&client);
  TRect r = rect ? *rect : client;
  if (!mDirtyRects) mDirtyRects = new std::list<TRect>;
  if (mDirtyRects->empty()) {
    mDirtyRects->push_back(r);
    return false;
  }
  // One rect is stored, the union of what was reported: (0, 0, 10, 10) and (20, 20, 30, 30) become
  // (0, 0, 30, 30). The caller's rect is left as it was, so MarkDirty does not count this merge as
  // widening.
  TRect& stored = mDirtyRects->front();
  if (r == stored) return false;
  stored = rects::Union(stored, r);
  return true;
}

// The rect is in client coordinates, and null stands for the whole window. Returns true when the
// area had to grow, with the larger area left in *rect. With force the mark climbs to the parent
// even without growth; MarkAll and TClipVisitor pass false because they are already on their way
// down.
bool TWindow::MarkDirty(TRect* rect, bool fromChild, bool force) {
  TWindowManager* wm = TWindowManager::Get();
  TRect before = rect ? *rect : mRect;
  bool answered = AddDirtyRect(rect);
  bool widened = answered && rect && *rect != before;
  mFlags |= kWindowDirty;
  if (wm) {
    wm->AddDirty(this);
    TModalWindow* root = wm->GetRoot();
    // A fully dirty window of the same rect as the root leaves nothing of the old frame to keep.
    if (!rect && root && mRect == root->GetRect()) wm->SetFullRedraw();
    // When a child's mark reaches a window that belongs to the backdrop, the climb ends here and
    // the area goes straight to the root in screen coordinates.
    if (fromChild && (mFlags & kWindowInBackdrop)) {
      TRect s;
      if (rect) {
        s = *rect;
        TransformRect(s);
      } else {
        GetScreenRect(&s);
      }
      if (root && root != this && s.mX2 != 0 && s.mY2 != 0) root->MarkDirty(&s, false, true);
      return widened;
    }
  }
  // An opaque window hides what lies behind it, so its parent need not be drawn again and the
  // climb ends.
  if ((force || widened) && !(mFlags & kWindowOpaque) && mParent) {
    if (!rect) {
      TRect own = mRect;
      mParent->MarkDirty(&own, true, true);
    } else {
      TRect moved = rects::Offset(*rect, mRect.mX1, mRect.mY1);
      // The parent may need more than was asked. The part inside this window is handed back in
      // client coordinates: a rect at (5, 5) in a window at (100, 50) is (105, 55) to the parent,
      // and the offset is taken off again.
      if (mParent->MarkDirty(&moved, true, true)) {
        TRect cut = rects::Intersect(moved, mRect);
        *rect = rects::Offset(cut, -mRect.mX1, -mRect.mY1);
        widened = true;
      }
    }
  }
  return widened;
}

namespace {
// Marks a window and, recursively, every child.
void MarkAll(TWindow* w) {
  w->MarkDirty(nullptr, false, false);
  for (TWindow* c : std::vector<TWindow*>(w->GetChildren().begin(), w->GetChildren().end())) MarkAll(c);
}

// Marks what a rect (in the visited windows' parent's coordinates) covers.
class TClipVisitor : public TWindowVisitor {
 public:
  explicit TClipVisitor(const TRect& r) : mRect(r) {}
  // Marks the overlap with the window, descends, then adds back what grew. With (0, 0, 10, 10)
  // dirty and a text window at (5, 5, 50, 25), the local overlap (0, 0, 5, 5) is widened to (0, 0,
  // 45, 20). That is (5, 5, 50, 25) to the parent, and the merged (0, 0, 50, 25) differs from the
  // start, so the walk stops with mGrew set.
  bool Visit(TWindow* w) override {
    const TRect& wr = w->GetRect();
    if (!rects::Intersects(wr, mRect)) return true;
    TRect cut = rects::Intersect(mRect, wr);
    TRect local = rects::Offset(cut, -wr.mX1, -wr.mY1);
    w->MarkDirty(&local, false, false);
    TClipVisitor inner(local);
    w->VisitChildren(inner, false);
    TRect grownLocal = rects::Union(local, inner.mRect);
    TRect back = rects::Offset(grownLocal, wr.mX1, wr.mY1);
    TRect merged = rects::Union(mRect, back);
    // A child whose area grew stopped its own visit, so its later siblings
    // were never marked; that counts as growth here even when this rect
    // held the widened area already, or they would stay undrawn.
    if (merged != mRect || inner.mGrew) {
      mRect = merged;
      mGrew = true;
      return false;
    }
    return true;
  }
  TRect mRect;
  bool mGrew = false;
};
}  // namespace

void TWindow::RedrawDirty() {
  if (!(mFlags & kWindowDirty) || mChildren.empty()) return;
  // A dirty window without a stored rect is dirty as a whole, so its entire subtree is marked.
  if (!mDirtyRects || mDirtyRects->empty()) {
    MarkAll(this);
    return;
  }
  for (TRect& stored : *mDirtyRects) {
    // Stored rects are in client coordinates, while the visitor works in those of the window's
    // parent; the offset is undone when the result is stored below.
    TClipVisitor v(rects::Offset(stored, mRect.mX1, mRect.mY1));
    v.Visit(this);
    // Growth ended the walk early, so some windows were not reached. Marking everything replaces
    // the partial result. The loop variable refers into the deleted list, so the return must
    // follow.
    if (v.mGrew) {
      delete mDirtyRects;
      mDirtyRects = nullptr;
      MarkAll(this);
      return;
    }
    stored = rects::Offset(v.mRect, -mRect.mX1, -mRect.mY1);
  }
}

bool TWindow::DrawTree(int phase) {
  if (!IsVisible()) return false;
  // Phase 1 takes cacheable windows whose parent is already in the backdrop and flags them as part
  // of it; phase 2 leaves the flagged ones out. An early return leaves out the whole subtree.
  if (phase == 1) {
    if (!(mFlags & kWindowCacheable) || !mParent || !(mParent->mFlags & kWindowInBackdrop)) return false;
    mFlags |= kWindowInBackdrop;
  } else if (phase == 2 && (mFlags & kWindowInBackdrop)) {
    return false;
  }
  TRect screen;
  GetScreenRect(&screen);
  TRect cut = rects::Intersect(windraw::GetViewport(), screen);
  bool clipped = false;
  if (cut.mX2 != 0) {
    windraw::SetViewport(cut);
    clipped = true;
  }
  if (mFlags & kWindowDirty) {
    Draw();
    mFlags &= ~kWindowDirty;
  }
  // Back to front, so that the front child is painted last and ends on top. The copy keeps the
  // loop valid if Draw changes the children.
  std::vector<TWindow*> children(mChildren.rbegin(), mChildren.rend());
  // A modal is a level of its own and is not drawn as part of its parent's tree.
  for (TWindow* c : children)
    if (!c->IsModal()) c->DrawTree(phase);
  if (clipped) windraw::ResetViewport();
  if (mDirtyRects) mDirtyRects->clear();
  return true;
}

// ---- events

bool TWindow::DispatchHandler(const TEvent& e, const TPoint& p) {
  switch (e.mType) {
    case kEventLeftDown: return OnMouseDown(p);
    case kEventButton: return OnMouseButton(p, e.mParam);
    case kEventLeftUp: return OnMouseUp(p);
    case kEventMouseMove: return OnMouseMove(p);
    case kEventHover: return OnMouseHover(p);
    case kEventKeyDown: return OnKeyDown((unsigned char)(e.mParam & 0xff), e.mModifiers);
    case kEventKeyUp: return OnKeyUp((unsigned char)(e.mParam & 0xff));
    case kEventChar: return OnChar((unsigned char)(e.mParam & 0xff));
    default: return false;
  }
}

namespace {
// Relies on the order of the event constants: the mouse events run from kEventLeftDown to
// kEventMouseMove, and hover stands outside that range.
bool IsMouseEvent(int type) { return (type >= kEventLeftDown && type <= kEventMouseMove) || type == kEventHover; }
}  // namespace

// Offers the event to this window, then to windows beneath it, then to its ancestors, until one
// handles it or a modal is reached. A handler that returns false must leave its window alive,
// since the window's parent and rect are read afterwards.
bool TWindow::OnEvent(const TEvent& event, bool focusGiven) {
  TWindow* w = this;
  TEvent e = event;
  while (w) {
    bool handled = w->DispatchHandler(e, TPoint(e.mX, e.mY));
    // The first left press gives the focus to the nearest focusable window from here upwards,
    // whether or not the handler took the press. It happens once per event, so windows reached
    // later do not take the focus over.
    if (e.mType == kEventLeftDown && !focusGiven) {
      for (TWindow* f = w; f; f = f->mParent) {
        if (f->mFlags & kWindowFocusable) {
          if (TWindowManager* wm = TWindowManager::Get()) wm->SetFocus(f);
          break;
        }
      }
      focusGiven = true;
    }
    if (handled) return true;
    // Events do not leave a modal. An unhandled mouse release or key press is posted as
    // kPressAnyKey instead: key 'A' gives "raw:A".
    if (w->IsModal()) {
      str name;
      if (e.mType == kEventLeftUp)
        name = "mouse:up";
      else if (e.mType == kEventKeyDown)
        name = str("raw:") + (char)(e.mParam & 0xff);
      if (!name.empty())
        if (TWindowManager* wm = TWindowManager::Get()) wm->PostMessage(new TMessage(kPressAnyKey, name));
      return false;
    }
    TWindow* parent = w->mParent;
    if (!parent) return false;
    TWindow* next = parent;
    if (IsMouseEvent(e.mType)) {
      // Mouse positions are relative to the window asked: (3, 4) in a window at (10, 20) is (13,
      // 24) in its parent.
      TPoint inParent(e.mX + w->mRect.mX1, e.mY + w->mRect.mY1);
      e.mX = inParent.mX;
      e.mY = inParent.mY;
      bool after = false;
      // Siblings after w in the list lie beneath it, so the event falls through to the next
      // visible one under the point before the parent is asked. Skipping those up to w keeps the
      // climb from offering it to the same sibling twice.
      for (TWindow* sib : parent->mChildren) {
        if (sib == w) {
          after = true;
          continue;
        }
        if (!after || !sib->IsVisible() || !rects::Contains(sib->mRect, inParent.mX, inParent.mY)) continue;
        TWindow* deepest =
            sib->FindWindowAt(TPoint(inParent.mX - sib->mRect.mX1, inParent.mY - sib->mRect.mY1), -1);
        if (deepest) {
          TPoint p = inParent;
          parent->ClientToScreen(p);
          deepest->ScreenToClient(p);
          e.mX = p.mX;
          e.mY = p.mY;
          next = deepest;
        }
        break;
      }
    }
    w = next;
  }
  return false;
}

// Takes ownership of the message: it is deleted here or passed to the manager for the script.
// Handlers must therefore neither delete it nor keep the pointer.
bool TWindow::SendMessage(TMessage* message) {
  if (!message) return false;
  for (TWindow* w = this; w; w = w->mParent) {
    if (w->OnMessage(message)) {
      delete message;
      return true;
    }
    if (w->IsModal()) {
      // At the modal, its focus window gets a chance too, because it need not lie on the path just
      // climbed. What it refuses goes to the script.
      TWindow* focus = static_cast<TModalWindow*>(w)->GetFocusWindow();
      if (focus && focus != w && focus->OnMessage(message)) {
        delete message;
        return true;
      }
      if (TWindowManager* wm = TWindowManager::Get())
        wm->SendToScript(message, nullptr);
      else
        delete message;
      return true;
    }
  }
  delete message;
  return false;
}

// ---- animation

TWindowAnimation::~TWindowAnimation() {
  // Clearing the pointer lets GetWindowAnimation make a fresh task once this one is gone.
  if (mWindow) mWindow->mAnimation = nullptr;
}

bool TWindowAnimation::Animate() { return mWindow ? mWindow->Animate() : false; }

TWindowAnimation* TWindow::GetWindowAnimation() {
  // A window has one animation, made on first demand, so a second StartWindowAnimation schedules
  // the same task again.
  if (mAnimation) return mAnimation;
  TModalWindow* modal = GetParentModal();
  if (!modal) {
    AssertFailed("modal && \"GetWindowAnimation or StartWindowAnimation called on a window outside of the hierarchy\"",
                 kWindowSource, __LINE__);
    return nullptr;
  }
  mAnimation = new TWindowAnimation(this);
  modal->AddTask(mAnimation);
  return mAnimation;
}

void TWindow::StartWindowAnimation(int32_t delay, bool repeat, bool fromNow, bool catchUp) {
  if (TWindowAnimation* a = GetWindowAnimation()) a->Schedule(delay, repeat, fromNow, catchUp);
}

// ---- TModalWindow

TModalWindow::TModalWindow() : mTasks(new TTaskList) { mFlags |= kWindowModal | kWindowFocusable; }

TModalWindow::~TModalWindow() {
  TWindowManager* wm = TWindowManager::Get();
  // The message carries the id as text, since the window itself is about to go.
  if (wm) wm->PostMessage(new TMessage(kModalClosed, GetIdString()));
  // This body runs before ~TWindow deletes the children, so the task list goes while they still
  // exist.
  delete mTasks;
  mTasks = nullptr;
}

void TModalWindow::SetFocusWindow(TWindow* window) {
  mFocusWindow = window;
  TWindowManager* wm = TWindowManager::Get();
  // The real focus moves only if this modal holds it now, so a level in the background just
  // remembers the choice. OnFocus applies it when the modal gets the focus.
  if (wm && window && window != this && wm->GetFocus() == this) wm->SetFocus(window);
}

void TModalWindow::OnFocus(TWindow*) {
  TWindowManager* wm = TWindowManager::Get();
  // The test against this keeps the modal from handing the focus to itself over and over.
  if (wm && mFocusWindow && mFocusWindow != this) wm->SetFocus(mFocusWindow);
}

bool TModalWindow::OnMessage(TMessage* message) {
  // A close message ends here even when the id does not match, so it does not reach the script.
  if (!message || message->GetType() != kCloseWindow) return false;
  str id = GetIdString();
  if (message->GetName() == id) {
    LogMessage("TModalWindow::OnMessage: Closing window because of kCloseWindow (%s)", message->GetName().c_str());
    // This level goes, wherever it is in the stack.
    if (TWindowManager* wm = TWindowManager::Get()) wm->PopModal(this);
  } else {
    LogMessage("TModalWindow::OnMessage: NOT Closing window because of name mismatch (this window %s != %s)",
               id.c_str(), message->GetName().c_str());
  }
  return true;
}

namespace {
class TDefaultButtonFinder : public TWindowVisitor {
 public:
  bool Visit(TWindow* w) override {
    // Returning true passes over a hidden window together with its children, so a default button
    // inside a hidden panel is not pressed.
    if (!w->IsVisible()) return true;
    TButton* b = CastToButton(w);
    if (b && (b->GetButtonFlags() & TButton::kDefaultButton)) {
      mFound = b;
      return false;
    }
    return w->VisitChildren(*this, false);
  }
  TButton* mFound = nullptr;
};
}  // namespace

bool TModalWindow::OnChar(unsigned char c) {
  if (c != 13) return false;
  TDefaultButtonFinder finder;
  VisitChildren(finder, false);
  // If there is no default button, or its DoCommand returns false, kDefaultAction is sent from the
  // focus window and climbs from there. Enter counts as handled in both cases.
  if (finder.mFound && finder.mFound->DoCommand()) return true;
  TWindowManager* wm = TWindowManager::Get();
  TWindow* to = wm && wm->GetFocus() ? wm->GetFocus() : this;
  to->SendMessage(new TMessage(kDefaultAction, str()));
  return true;
}
