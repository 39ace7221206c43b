// Marked-up text: the mark-up reader, the layout of a text block into lines
// of styled runs, and its drawing through the vector rasteriser.
//
// Decisions where the callers' summary of this API differs:
// - Draw, GetMaxScroll, GetLinkAt and SetHoverLink take the line spacing
//   (pixels added below every line; text windows pass their "padding").
// - The scroll position is the index of the first visible line
//   (SetFirstLine); GetMaxScroll answers a line index too.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "engine/base/fontspec.h"
#include "engine/base/str.h"

class TMVecFont;
class TMiniVecDraw;
class TTexture;

enum {
  kHAlignLeft = 0,
  kHAlignCenter = 1,
  kHAlignRight = 2,
  kVAlignTop = 0,
  kVAlignCenter = 4,
  kVAlignBottom = 8,
};

// Font sizes (and outline widths) from mark-up or scripts stop here.
constexpr int kMaxFontSize = 512;


// One code point at text[*index] (the index is left on its last byte); a
// sequence cut off by the end of the text or by a byte that is no
// continuation gives U+FFFD and ends before that byte.
uint32_t DecodeUtf8(const char* text, int length, int* index);
// Plain text made safe for mark-up: "\" before every "<" and "\".
str EscapeMarkup(const str& plain);
// r(v): half away from zero, limited to the int range.
int RoundQuarter(float v);

class TMarkupState {
 public:
  enum { kStackSize = 32, kTagBuffer = 128 };
  // What a tag asks of the layout.
  enum { kTagState, kTagBreak, kTagAlignment, kTagCursor, kTagTab, kTagUnknown };

  void Reset(const TFontSpec& base);
  // The characters of the tag at text[pos] (an opening angle bracket), 0
  // when it never closes.
  int ReadTag(const char* text, int length, int pos);
  bool TagIs(const char* name) const;
  bool GetAttribute(const char* name, str* value) const;
  // Interprets the tag last read: one of the kTag values.
  int ParseTag();

  const TFontSpec& GetFont() const { return mFonts[mFontDepth < kStackSize ? mFontDepth : kStackSize - 1]; }
  int GetAlignment() const { return mAlign[mAlignDepth < kStackSize ? mAlignDepth : kStackSize - 1]; }

  bool mBold = false, mItalic = false, mUnderline = false;
  str mLinkId;
  TColor mLinkColor;
  float mOutlineWidth = 0;
  TColor mOutlineColor;
  // Set by the last tag: the pad of "br", the pen of "tab" (quarter pixels).
  int mBreakPad = 0;
  int mTabPosition = 0;

 private:
  TFontSpec mFonts[kStackSize];
  int mFontDepth = 0;
  int mAlign[kStackSize] = {};
  int mAlignDepth = 0;
  char mTag[kTagBuffer + 1] = {};
  int mTagLength = 0;
  char mName[kTagBuffer + 1] = {};  // the name as written, before any blank
};

struct TTextRun {
  TMVecFont* mFont = nullptr;
  TMVecFont* mRequestedFont = nullptr;
  float mScale = 0;
  int mSize = 0;
  int mAscent = 0;  // quarter pixels
  TColor mColor;
  uint8_t mBold = 0, mItalic = 0, mUnderline = 0, mCursor = 0;
  int mFirst = 0, mLast = -2;
  int mXStart = 0, mXEnd = 0;
  str mLinkId;
  TColor mLinkColor;
  float mOutlineWidth = 0;
  TColor mOutlineColor;
  int mTabPosition = 0;

  void Init(const TMarkupState& state, int start, TMVecFont* defaultFont);
};

struct TTextLine {
  int mHeight = 0;
  int mAscent = 0;  // quarter pixels
  int mX = 0;
  float mXOffset = 0;
  std::vector<TTextRun> mRuns;
};

class TTextGraphic {
 public:
  static TTextGraphic* Create(const str& text, int width, int height, int flags, const str& face, int size,
                              const TColor& color);
  static void Delete(TTextGraphic* text);

  void SetText(const str& text);
  const str& GetText() const { return mText; }
  void SetColor(const TColor& color);
  void SetRotation(float degrees, int originX, int originY);
  void Layout();
  void GetBounds(TRect* out) const;
  int GetLineCount() const { return (int)mLines.size(); }
  const std::vector<boost::shared_ptr<TTextLine>>& GetLines() const { return mLines; }
  float GetVerticalOffset() const { return mVerticalOffset; }
  int GetFirstLine() const { return mFirstLine; }
  void SetFirstLine(int line) { mFirstLine = line < 0 ? 0 : line; }
  const str& GetHoverLink() const { return mHoverLink; }

  void Draw(const TRect& dest, float scale, int lineSpacing, float alpha,
            const boost::shared_ptr<TTexture>& target);
  int GetMaxScroll(float scale, int lineSpacing);
  str GetLinkAt(const TPoint& point, int lineSpacing);
  bool SetHoverLink(const TPoint* point, int lineSpacing);
  // A filled rectangle (font units) drawn at quarter pixel (x, y).
  static void DrawRect(TMiniVecDraw* draw, int x1, int y1, int x2, int y2, int x, int y);

 private:
  TTextGraphic() {}
  void DrawRun(TMiniVecDraw* draw, const TTextRun& run, float drawScale, float windowScale, bool scaled,
               float alpha, float* penX, float* penY, bool* italic, float scale);

  str mText;
  TRect mBounds;
  int mWidth = 0, mHeight = 0;
  float mRotationCos = 1, mRotationSin = 0;
  int mRotationX = 0, mRotationY = 0;
  std::vector<boost::shared_ptr<TTextLine>> mLines;
  TFontSpec mDefaultFont;
  int mFirstLine = 0;
  float mVerticalOffset = 0;
  str mHoverLink;
  int mFlags = 0;
  TMarkupState mState;
};
