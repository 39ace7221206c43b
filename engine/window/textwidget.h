// Text windows: TText shows a laid-out, marked-up text block; TTextEdit is
// a one-line entry with a caret, a maximum length, a password mask, ignored
// characters, clipboard paste and a Tab ring among the edits of a dialog.
//
// The text block is reached through TTextBlock, so the windows work with
// any layout engine: the program installs a factory for the real one, and
// without it a plain block keeps the text and counts its lines.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/base/displaytypes.h"
#include "engine/script/script.h"
#include "engine/text/textgraphic.h"
#include "engine/window/window.h"

class TTextBlock {
 public:
  virtual ~TTextBlock() {}
  virtual void SetText(const str& text) = 0;
  virtual str GetText() const = 0;
  virtual void SetColor(const TColor& color) = 0;
  virtual TColor GetColor() const = 0;
  virtual void SetRotation(float degrees, int originX, int originY) = 0;
  virtual void GetBounds(TRect* out) const = 0;
  virtual int GetLineCount() const = 0;
  virtual int GetMaxScroll(float scale, int lineSpacing) const = 0;
  // The first visible line.
  virtual int GetScroll() const = 0;
  virtual void SetScroll(int firstLine) = 0;
  virtual str GetLinkAt(const TPoint& p, int lineSpacing) const = 0;
  // Null: no link highlighted. True when the highlighted link changed.
  virtual bool SetHoverLink(const TPoint* p, int lineSpacing) = 0;
  virtual void Draw(const TRect& destination, float scale, int lineSpacing, float alpha) = 0;
};

typedef std::function<TTextBlock*(const str& text, int width, int height, int flags, const TFontSpec& font)>
    TTextBlockFactory;
// An empty factory restores the plain block.
void SetTextBlockFactory(const TTextBlockFactory& factory);
TTextBlock* CreateTextBlock(const str& text, int width, int height, int flags, const TFontSpec& font);


class TText : public TWindow {
 public:
  SKV_WINDOW_CLASSID(TText)
  explicit TText(bool cacheable = false);
  ~TText() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void Draw() override;
  void SetScroll(float position, int unused) override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  bool AddDirtyRect(TRect* rect) override;
  virtual void SetText(const str& text);
  virtual str GetText();

  bool Setup(const TFontSpec& font, int width, int height, int flags, const str& text);
  // Text from outside the program: escaped, and its links press nothing.
  void SetOutsideText(const str& text);
  // Whether a link id may press a button of the modal (on for the
  // program's own texts; off once outside text was shown).
  void SetLinksPressButtons(bool on) { mLinksPressButtons = on; }
  bool GetLinksPressButtons() const { return mLinksPressButtons; }
  void SetAlpha(float alpha);
  float GetAlpha() const { return mAlpha; }
  void SetColor(const TColor& color);
  void SetRotation(float degrees, int x, int y);
  void GetTextBounds(TRect* out) const;
  int GetLineCount() const;
  int GetMaxScroll() const;
  void SetPadding(int padding) { mPadding = padding; }
  int GetPadding() const { return mPadding; }
  void SetScale(float scale) { mScale = scale; }
  float GetScale() const { return mScale; }
  TTextBlock* GetBlock() const { return mBlock; }

 protected:
  TTextBlock* mBlock = nullptr;
  float mScale = 1.0f;
  float mAlpha = 1.0f;
  int mPadding = 0;
  str mPressedLink;
  bool mLinksPressButtons = true;
};

class TTextEdit : public TText {
 public:
  SKV_WINDOW_CLASSID(TTextEdit)
  enum { kInsert = 0, kMoveOrDelete = 1, kEnter = 2, kTab = 3, kPaste = 4, kRefused = 5 };

  TTextEdit();
  ~TTextEdit() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TText::IsKindOf(id); }
  bool Init() override;
  bool Animate() override;
  bool OnChar(unsigned char c) override;
  bool OnKeyDown(unsigned char key, int modifiers) override;
  void SetText(const str& text) override;
  str GetText() override { return mText; }
  virtual bool CanEdit(int action, int character);

  void SetPassword(bool on) { mPassword = on; }
  void SetIgnore(const str& chars) { mIgnore = chars; }
  void SetMaxLength(int n) { mMaxLength = n; }
  int GetMaxLength() const { return mMaxLength; }
  void SetEditable(bool on) { mEditable = on; }
  int GetCaret() const { return mCaret; }
  // The text handed to the block (mask and caret mark applied).
  str GetShownText() const { return mShown; }
  const std::shared_ptr<std::vector<TTextEdit*>>& GetTabRing() const { return mRing; }
  void UpdateDisplay();

 private:
  bool IsIgnored(char c) const;

  int mMaxLength = 10;
  std::shared_ptr<std::vector<TTextEdit*>> mRing;
  str mText;
  int mCaret = 0;
  bool mEditable = true;
  bool mPassword = false;
  bool mBlinkVisible = false;
  str mIgnore;
  TClock mBlinkClock;
  str mShown;
};

inline TText* CastToText(TWindow* w) { return CastTo<TText>(w); }
inline TTextEdit* CastToTextEdit(TWindow* w) { return CastTo<TTextEdit>(w); }
