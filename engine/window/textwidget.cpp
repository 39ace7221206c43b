// TText and TTextEdit over a text block.
#include "engine/window/textwidget.h"

#include <algorithm>

#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"

namespace {
const char kTextWidgetSource[] = "src/core/textwidget";

// Until the layout engine is installed: the text, its line count from
// its line breaks, a scroll position, and no links.
class TPlainTextBlock : public TTextBlock {
 public:
  TPlainTextBlock(const str& text, int width, int height, const TFontSpec& font)
      : mText(text), mWidth(width), mHeight(height), mFont(font) {}
  void SetText(const str& text) override { mText = text; }
  str GetText() const override { return mText; }
  void SetColor(const TColor& c) override { mFont.mColor = c; }
  TColor GetColor() const override { return mFont.mColor; }
  void SetRotation(float, int, int) override {}
  // The height is the line count times the font size, with 16 standing in for a size of zero or
  // less. Three lines at size 20 in a block 300 wide give (0, 0, 300, 60); line spacing is not
  // counted.
  void GetBounds(TRect* out) const override {
    *out = TRect(0, 0, mWidth, GetLineCount() * (mFont.mSize > 0 ? mFont.mSize : 16));
  }
  int GetLineCount() const override {
    if (mText.empty()) return 0;
    // A text that is not empty has one line more than it has line breaks, so "a\nb" counts 2 and a
    // trailing break adds an empty line.
    int n = 1;
    for (int i = 0; i < mText.length(); i++) n += mText.at(i) == '\n';
    return n;
  }
  int GetMaxScroll(float scale, int spacing) const override {
    int lines = GetLineCount();
    if (lines <= 1) return 0;
    float e = 0;
    int lineHeight = mFont.mSize > 0 ? mFont.mSize : 16;
    for (int i = lines - 1; i >= 0; i--) {
      e += (lineHeight + spacing) * scale;
      if (e > mHeight) return i + 1;
    }
    return 0;
  }
  int GetScroll() const override { return mScroll; }
  void SetScroll(int line) override { mScroll = line; }
  str GetLinkAt(const TPoint&, int) const override { return str(); }
  bool SetHoverLink(const TPoint*, int) override { return false; }
  void Draw(const TRect&, float, int, float) override {}

 private:
  str mText;
  int mWidth, mHeight;
  TFontSpec mFont;
  int mScroll = 0;
};

// A static inside a function is built at its first use, so a factory can be installed even while
// other globals are still being constructed.
TTextBlockFactory& Factory() {
  static TTextBlockFactory f;
  return f;
}
}  // namespace

void SetTextBlockFactory(const TTextBlockFactory& factory) { Factory() = factory; }

TTextBlock* CreateTextBlock(const str& text, int width, int height, int flags, const TFontSpec& font) {
  if (Factory()) {
    // A factory may decline by returning null; the plain block then takes over, so the caller gets
    // a block either way.
    if (TTextBlock* b = Factory()(text, width, height, flags, font)) return b;
  }
  return new TPlainTextBlock(text, width, height, font);
}

// ---- TText

TText::TText(bool cacheable) {
  if (cacheable) mFlags |= kWindowCacheable;
}

TText::~TText() {
  if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  delete mBlock;
  mBlock = nullptr;
}

bool TText::Setup(const TFontSpec& font, int width, int height, int flags, const str& text) {
  if (width == 0) AssertFailed("w", kTextWidgetSource, __LINE__);
  if (height == 0) AssertFailed("h", kTextWidgetSource, __LINE__);
  // Refused before the old block is deleted, so a failed Setup leaves an earlier text in place.
  if (width == 0 || height == 0) return false;
  delete mBlock;
  // The block starts empty and the text follows through the virtual SetText, so that a TTextEdit
  // also records it as its own text and places its caret.
  mBlock = CreateTextBlock(str(), width, height, flags, font);
  SetSize(width, height);
  SetText(text);
  return true;
}

void TText::SetText(const str& text) {
  if (!mBlock) return;
  str old = mBlock->GetText();
  if (old == text) return;
  if (!old.empty()) Invalidate();
  mBlock->SetText(text);
}

str TText::GetText() { return mBlock ? mBlock->GetText() : str(); }

void TText::SetOutsideText(const str& text) {
  // Later calls of SetText do not turn this on again; the program's own text needs
  // SetLinksPressButtons(true) first.
  mLinksPressButtons = false;
  SetText(EscapeMarkup(text));
}

void TText::SetAlpha(float alpha) {
  if (alpha == mAlpha) return;
  mAlpha = alpha;
  Invalidate();
}

void TText::SetColor(const TColor& c) {
  if (!mBlock) return;
  TColor old = mBlock->GetColor();
  if (old.r == c.r && old.g == c.g && old.b == c.b && old.a == c.a) return;
  mBlock->SetColor(c);
  Invalidate();
}

void TText::SetRotation(float degrees, int x, int y) {
  if (mBlock) mBlock->SetRotation(degrees, x, y);
}

void TText::GetTextBounds(TRect* out) const {
  if (mBlock)
    mBlock->GetBounds(out);
  else
    *out = TRect();
}

int TText::GetLineCount() const { return mBlock ? mBlock->GetLineCount() : 0; }

int TText::GetMaxScroll() const { return mBlock ? mBlock->GetMaxScroll(mScale, mPadding) : 0; }

void TText::Draw() {
  if (!mBlock) return;
  // End2d is called only for a Begin2d that returned true. Without a platform Begin2d returns
  // false, and the block is still asked to draw.
  bool began = windraw::Begin2d();
  TRect screen;
  GetScreenRect(&screen);
  mBlock->Draw(screen, mScale, mPadding, mAlpha);
  if (began) windraw::End2d();
}

// Text is redrawn as a whole, so a partial rect is widened to the full client area. MarkDirty
// compares the rect before and after this call to notice the growth and tell the parent. Null
// already means the whole window and has nothing to widen.
bool TText::AddDirtyRect(TRect* rect) {
  if (!rect) return false;
  *rect = TRect(0, 0, GetWidth(), GetHeight());
  return true;
}

void TText::SetScroll(float position, int) {
  if (!mBlock) return;
  // Position 0 is the top and 1 the last scroll line. The half line added before the cast keeps a
  // rounding error at 1 from losing a line: with a maximum of 10, position 1 gives 10.5 and so 10,
  // and 0.5 gives 5.25 and so 5.
  int offset = (int)((GetMaxScroll() + 0.5f) * position);
  if (offset == mBlock->GetScroll()) return;
  mBlock->SetScroll(offset);
  Invalidate();
}

bool TText::OnMouseDown(const TPoint& p) {
  if (!mBlock) return false;
  // The press only remembers the link; OnMouseUp acts on it. A press beside a link returns false
  // and so goes on to the windows beneath and above in the tree.
  mPressedLink = mBlock->GetLinkAt(p, mPadding);
  return !mPressedLink.empty();
}

bool TText::OnMouseMove(const TPoint& p) {
  // The redraw and the capture happen only when the highlighted link changes; other moves climb on
  // unhandled. OnMouseLeave clears the highlight and gives the capture back.
  if (!mBlock || !mBlock->SetHoverLink(&p, mPadding)) return false;
  Invalidate();
  if (TWindowManager* wm = TWindowManager::Get()) wm->SetCapture(this);
  return true;
}

bool TText::OnMouseLeave() {
  if (mBlock && mBlock->SetHoverLink(nullptr, mPadding)) Invalidate();
  if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  return true;
}

bool TText::OnMouseUp(const TPoint& p) {
  if (mPressedLink.empty()) return false;
  // A click counts only when the button is released over the link it was pressed on. Releasing
  // elsewhere cancels it, yet the event is still consumed.
  if (mBlock && mBlock->GetLinkAt(p, mPadding) == mPressedLink) {
    if (!mLinksPressButtons) {
      LogMessage("Link %s in a text from outside presses nothing", mPressedLink.c_str());
    } else {
      TModalWindow* modal = GetParentModal();
      // The link id is the name of a window in the same modal. Depth -1 searches without a limit.
      TWindow* w = modal ? modal->FindChild(mPressedLink, -1) : nullptr;
      if (TButton* b = CastToButton(w))
        b->DoCommand();
      else if (w)
        LogMessage("ERROR: Command window %s not a derived class of TButton", mPressedLink.c_str());
      else
        LogMessage("ERROR: Command window %s not found", mPressedLink.c_str());
    }
  }
  mPressedLink = str();
  return true;
}

// ---- TTextEdit

TTextEdit::TTextEdit() : TText(false) {
  mFlags |= kWindowFocusable;
  mBlinkClock.Start();
}

TTextEdit::~TTextEdit() {
  // The ring holds plain pointers and is shared by the edits of a dialog, so an edit must take
  // itself out or Tab could focus a deleted window. The vector itself lives as long as one edit
  // still refers to it.
  if (mRing) mRing->erase(std::remove(mRing->begin(), mRing->end(), this), mRing->end());
  mBlinkClock.Pause();
}

namespace {
class TEditFinder : public TWindowVisitor {
 public:
  explicit TEditFinder(TTextEdit* self) : mSelf(self) {}
  bool Visit(TWindow* w) override {
    TTextEdit* e = CastToTextEdit(w);
    if (e && e != mSelf && e->GetTabRing()) {
      mFound = e;
      return false;
    }
    // Passing the result on lets a find deep in the tree stop the whole walk.
    return w->VisitChildren(*this, false);
  }
  TTextEdit* mSelf;
  TTextEdit* mFound = nullptr;
};
}  // namespace

// The edit must already hang under a modal, since StartWindowAnimation needs one; AddChild sets
// the parent before it calls Init. Tab order is the order of Init: the first edit makes the ring,
// and later ones find a member in the top modal and append themselves.
bool TTextEdit::Init() {
  StartWindowAnimation(200, true, true, false);
  if (mRing) return true;
  TWindowManager* wm = TWindowManager::Get();
  TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
  TEditFinder finder(this);
  if (top) top->VisitChildren(finder, false);
  if (finder.mFound) {
    mRing = finder.mFound->GetTabRing();
    mRing->push_back(this);
  } else {
    mRing = std::make_shared<std::vector<TTextEdit*>>(1, this);
  }
  return true;
}

bool TTextEdit::Animate() {
  UpdateDisplay();
  return true;
}

void TTextEdit::UpdateDisplay() {
  str plain;
  if (mPassword)
    for (int i = 0; i < mText.length(); i++) plain += '*';
  else
    plain = mText;
  // What the player types is shown as typed, never read as mark-up.
  int at = std::min(mCaret, plain.length());
  // The split comes before the escaping because mCaret counts typed characters, not the longer
  // escaped ones. For "a<b" with the caret at 2, "a<" and "b" are escaped apart and the caret mark
  // goes between them.
  str before = EscapeMarkup(plain.substr(0, at)), after = EscapeMarkup(plain.substr(at));
  str shown = before + after;
  TWindowManager* wm = TWindowManager::Get();
  if (wm && wm->GetFocus() == this) {
    // The caret shows in the second half of each 800 count of the clock: hidden at 300, shown at
    // 500.
    bool visible = mBlinkClock.GetTime() % 800 > 400;
    if (visible != mBlinkVisible) {
      mBlinkVisible = visible;
      Invalidate();
    }
    if (visible && mEditable) shown = before + "<cursor>" + after;
  }
  mShown = shown;
  // The call must name TText: the virtual SetText would store the masked and escaped text as the
  // typed one and call this method again without end.
  TText::SetText(shown);
}

void TTextEdit::SetText(const str& text) {
  mText = text;
  mCaret = text.length();
  UpdateDisplay();
}

// Asked before a change is made, so an override sees the text as it was. An insert at the limit is
// reported again as kRefused through the virtual call, which lets an override react to it. With a
// limit of 10, the tenth character passes and the eleventh is refused.
bool TTextEdit::CanEdit(int action, int character) {
  switch (action) {
    case kInsert:
      if (mText.length() < mMaxLength) return true;
      CanEdit(kRefused, character);
      return false;
    case kMoveOrDelete:
    case kPaste: return true;
    default: return false;
  }
}

bool TTextEdit::IsIgnored(char c) const { return mIgnore.find(c) != str::npos; }

bool TTextEdit::OnChar(unsigned char c) {
  if (!mEditable) return false;
  if (c == 8) {
    if (mCaret > 0) {
      if (!CanEdit(kMoveOrDelete, c)) return false;
      mText = mText.substr(0, mCaret - 1) + mText.substr(mCaret);
      mCaret--;
      UpdateDisplay();
    } else if (!CanEdit(kRefused, c)) {
      return false;
    }
  } else if (c == 9) {
    // The base class says no to kTab, and that answer is what moves the focus. The last edit, or
    // one missing from the ring, goes on to the first.
    if (!CanEdit(kTab, c)) {
      if (mRing && !mRing->empty()) {
        auto it = std::find(mRing->begin(), mRing->end(), this);
        TTextEdit* next = it == mRing->end() || it + 1 == mRing->end() ? mRing->front() : *(it + 1);
        if (TWindowManager* wm = TWindowManager::Get()) wm->SetFocus(next);
      }
      return false;
    }
  } else if (c == 13) {
    // A refusal leaves Enter unhandled, so it climbs to the modal, whose OnChar presses the
    // default button.
    if (!CanEdit(kEnter, c)) return false;
  } else if ((signed char)c < 32) {
    return false;
  } else if (!IsIgnored((char)c)) {
    if (!CanEdit(kInsert, c)) return false;
    mText = mText.substr(0, mCaret) + (char)c + mText.substr(mCaret);
    mCaret++;
    UpdateDisplay();
  }
  if (TWindowManager* wm = TWindowManager::Get()) wm->PostMessage(new TMessage(kEditNotify, mName));
  return true;
}

bool TTextEdit::OnKeyDown(unsigned char key, int modifiers) {
  const unsigned char kLeft = 37, kRight = 39, kInsertKey = 45;
  if (key == kLeft || key == kRight) {
    bool atEnd = key == kLeft ? mCaret <= 0 : mCaret >= mText.length();
    if (atEnd) {
      CanEdit(kRefused, key);
      return true;
    }
    if (!CanEdit(kMoveOrDelete, key)) return false;
    mCaret += key == kLeft ? -1 : 1;
    UpdateDisplay();
    return true;
  }
  if ((key == 'V' && (modifiers & 2)) || key == kInsertKey) {
    if (!CanEdit(kPaste, key)) return true;
    str clip = windraw::GetClipboardText();
    if (clip.empty()) return true;
    // A paste replaces the whole text, and SetText does not check the length, so the cut is made
    // here. It comes before the filtering: with a limit of 5, "ab\ncdef" is cut to "ab\ncd" and
    // ends as "abcd".
    clip = clip.substr(0, std::min(clip.length(), std::max(mMaxLength, 0)));
    str clean;
    for (int i = 0; i < clip.length(); i++) {
      char c = clip.at(i);
      if (!IsIgnored(c) && (signed char)c >= 32) clean += c;
    }
    SetText(clean);
    // A paste changes the text as typing does: whoever watches the edit
    // (a name entry's OK, a high-score name) must hear of it.
    if (TWindowManager* wm = TWindowManager::Get()) wm->PostMessage(new TMessage(kEditNotify, mName));
    return true;
  }
  return false;
}
