// The layout of a marked-up text block: lines of runs, each run in one
// style, with word wrap, explicit breaks, alignment, tabs and the default
// font standing in for characters a font lacks. Positions along a line are
// quarter pixels; heights are pixels.
#include "engine/text/textgraphic.h"

#include <cmath>

#include "engine/base/log.h"
#include "engine/text/mvec.h"

namespace {
// The next character of the text at *i (the index is left on its last
// byte), with the backslash escape; -1 for a lone backslash at the end.
int64_t NextCharacter(const char* text, int length, int* i) {
  if (text[*i] == '\\') {
    if (*i + 1 >= length) return -1;
    ++*i;
  }
  return DecodeUtf8(text, length, i);
}

// Where a line may break: a space, with what the layout knew before it.
struct TBreak {
  int index = -1;
  float pen = 0;
  size_t runs = 0;  // closed runs of the line when the space was read
  TMarkupState state;
  bool useDefault = false;
  float lastOutline = 0;
};
}  // namespace

void TTextRun::Init(const TMarkupState& state, int start, TMVecFont* defaultFont) {
  const TFontSpec& spec = state.GetFont();
  TFontCache* cache = TFontCache::Get();
  TMVecFont* looked = cache ? cache->GetFont(spec.mFace.empty() ? str(kDefaultFontName) : spec.mFace) : nullptr;
  mFont = defaultFont ? defaultFont : looked;
  mRequestedFont = defaultFont ? looked : nullptr;
  mFirst = start;
  mLast = -2;
  mCursor = 0;
  if (!mFont) return;
  float height = mFont->GetAscent() + mFont->GetDescent();
  int size = spec.mSize < 0 ? 0 : spec.mSize > kMaxFontSize ? kMaxFontSize : spec.mSize;
  // A font without height (no glyphs) lays out nothing visible.
  mScale = height > 0 ? TMVecFont::GetLineFraction() * (float)size * 4.0f / height : 0.0f;
  mSize = size;
  mAscent = (int)((mFont->GetAscent() + mFont->GetMargin(true)) * mScale);
  mColor = spec.mColor;
  mBold = state.mBold;
  mItalic = state.mItalic;
  mUnderline = state.mUnderline;
  mLinkId = state.mLinkId;
  mLinkColor = state.mLinkColor;
  mOutlineWidth = state.mOutlineWidth;
  mOutlineColor = state.mOutlineColor;
  mTabPosition = 0;
}

TTextGraphic* TTextGraphic::Create(const str& text, int width, int height, int flags, const str& face, int size,
                                   const TColor& color) {
  TTextGraphic* t = new TTextGraphic;
  t->mWidth = width;
  t->mHeight = height;
  t->mFlags = flags;
  t->mDefaultFont.mFace = face;
  t->mDefaultFont.mSize = size < 0 ? 0 : size > kMaxFontSize ? kMaxFontSize : size;
  t->mDefaultFont.mColor = color;
  t->SetText(text);
  return t;
}

void TTextGraphic::Delete(TTextGraphic* text) { delete text; }

void TTextGraphic::SetText(const str& text) {
  if (text == mText && (mText.empty() || !mLines.empty())) return;
  mText = text;
  Layout();
}

void TTextGraphic::SetColor(const TColor& c) {
  const TColor& o = mDefaultFont.mColor;
  if (c.r == o.r && c.g == o.g && c.b == o.b && c.a == o.a) return;
  mDefaultFont.mColor = c;
  Layout();
}

void TTextGraphic::SetRotation(float degrees, int originX, int originY) {
  float a = degrees * 0.0174533f;
  mRotationCos = std::cos(a);
  mRotationSin = std::sin(a);
  if (std::fabs(mRotationCos - 1) < 0.0001f && std::fabs(mRotationSin) < 0.0001f) mRotationCos = 1, mRotationSin = 0;
  mRotationX = originX;
  mRotationY = originY;
  Layout();
}

void TTextGraphic::GetBounds(TRect* out) const {
  if (out) *out = TRect(mBounds.mX1 / 4, mBounds.mY1, mBounds.mX2 / 4, mBounds.mY2);
}

void TTextGraphic::Layout() {
  mLines.clear();
  mBounds = TRect(INT_MAX, 0, 0, 0);
  mState.Reset(mDefaultFont);
  int pendingAlign = -1;
  int total = 0;
  TFontCache* cache = TFontCache::Get();
  TMVecFont* def = cache ? cache->GetFont(str(kDefaultFontName)) : nullptr;
  bool useDefault = false;
  const char* t = mText.c_str();
  const int n = mText.length();
  int pos = 0;
  bool missingLogged = false;

  while (pos < n) {
    auto line = boost::shared_ptr<TTextLine>(new TTextLine);
    const int lineStart = pos;
    float pen = 0, carry = 0, shift = 0;
    bool lineDone = false, alignEnded = false, italic = false, firstGlyph = true;
    int breakPad = 0;
    float firstOutline = 0, lastOutline = 0;
    TBreak lastBreak;

    while (pos < n && !lineDone) {
      TTextRun run;
      run.Init(mState, pos, useDefault ? def : nullptr);
      run.mXStart = RoundQuarter(pen) / 4;
      if (run.mFont && (bool)run.mItalic != italic) {
        pen += (run.mItalic ? run.mFont->GetDescent() : run.mFont->GetAscent()) * run.mScale / 3;
        italic = run.mItalic;
      }
      bool hasChars = false;
      bool rewound = false;
      for (;;) {
        if (pos >= n) {
          run.mLast = n - 1;
          break;
        }
        // a. A tag: it ends the run; the next one starts with its state. A
        // tag of no known name is taken out and changes nothing; a bracket
        // that never closes is an ordinary character.
        if (t[pos] == '<') {
          int used = mState.ReadTag(t, n, pos);
          if (used) {
            int kind = mState.ParseTag();
            run.mLast = pos - 1;
            pos += used;
            if (kind == TMarkupState::kTagCursor) run.mCursor = 1;
            if (kind == TMarkupState::kTagCursor || kind == TMarkupState::kTagBreak) hasChars = true;
            if (kind == TMarkupState::kTagBreak) {
              breakPad += mState.mBreakPad;
              lineDone = true;
            }
            if (kind == TMarkupState::kTagAlignment) lineDone = alignEnded = true;
            if (kind == TMarkupState::kTagTab) {
              run.mTabPosition = mState.mTabPosition;
              pen = (float)mState.mTabPosition;
              carry = 0;
            }
            break;
          }
        }
        // b. A character.
        const int at = pos;
        int end = pos;
        int64_t code = NextCharacter(t, n, &end);
        if (code < 0) {  // a lone backslash at the end shows nothing
          run.mLast = at - 1;
          pos = n;
          break;
        }
        if (code == 10) {
          run.mLast = at - 1;
          pos = end + 1;
          lineDone = true;
          break;
        }
        if (!run.mFont) {
          if (!missingLogged)
            LogMessage("ERROR: FONT missing in text when attempting to render string %s.", mText.c_str());
          missingLogged = true;
          pos = end + 1;
          continue;
        }
        if (code == ' ') {
          lastBreak.index = at;
          lastBreak.pen = pen;
          lastBreak.runs = line->mRuns.size();
          lastBreak.state = mState;
          lastBreak.useDefault = useDefault;
          lastBreak.lastOutline = lastOutline;
        }
        // c. The font of the character.
        int glyph = run.mFont->FindGlyph((uint32_t)code);
        if (run.mRequestedFont && run.mRequestedFont != run.mFont && run.mRequestedFont->FindGlyph((uint32_t)code) >= 0) {
          run.mLast = at - 1;
          useDefault = false;
          break;
        }
        if (glyph < 0) {
          if (def && run.mFont != def && def->FindGlyph((uint32_t)code) >= 0) {
            run.mLast = at - 1;
            useDefault = true;
            break;
          }
          pos = end + 1;  // in neither font: skipped
          continue;
        }
        // d. Advance: the pen stands at the visible right edge.
        float before = pen;
        pen += carry;
        float adv = run.mFont->GetAdvance(glyph), right = run.mFont->GetRight(glyph);
        if (right > adv) {
          pen += right * run.mScale;
          carry = (adv - right) * run.mScale;
        } else {
          pen += adv * run.mScale;
          carry = 0;
        }
        bool wasFirst = firstGlyph;
        if (firstGlyph) {
          shift = 4 - run.mFont->GetLeft(glyph) * run.mScale;
          pen += shift;
          firstGlyph = false;
          firstOutline = run.mOutlineWidth;
        }
        lastOutline = run.mOutlineWidth;
        // e. Word wrap; the last character of the text always stays.
        bool last = end + 1 >= n;
        if (!wasFirst && !last && RoundQuarter((firstOutline + lastOutline) * 4 + pen) > mWidth * 4) {
          lineDone = true;
          if (lastBreak.index > lineStart && lastBreak.pen != 0) {
            // Back to the space, which is dropped; runs after it go too.
            pen = lastBreak.pen;
            carry = 0;
            lastOutline = lastBreak.lastOutline;
            if (lastBreak.runs < line->mRuns.size()) {
              line->mRuns.resize(lastBreak.runs + 1);
              TTextRun& kept = line->mRuns.back();
              kept.mLast = lastBreak.index - 1;
              kept.mXEnd = RoundQuarter(pen) / 4;
              rewound = true;
            } else {
              run.mLast = lastBreak.index - 1;
            }
            mState = lastBreak.state;
            useDefault = lastBreak.useDefault;
            pos = lastBreak.index + 1;
          } else {
            pen = before;
            run.mLast = at - 1;
            pos = at;
          }
          break;
        }
        hasChars = true;
        run.mLast = at;
        pos = end + 1;
      }
      if (rewound) break;
      // 4. Close the run.
      run.mXEnd = RoundQuarter(pen) / 4;
      if (!hasChars) run.mSize = run.mAscent = 0;
      line->mRuns.push_back(run);
    }

    // 5. Close the line.
    for (const TTextRun& r : line->mRuns) {
      if (r.mSize > line->mHeight) line->mHeight = r.mSize;
      if (r.mAscent > line->mAscent) line->mAscent = r.mAscent;
    }
    line->mHeight += breakPad;
    int align = pendingAlign != -1 ? pendingAlign : (mFlags & 3);
    int width = RoundQuarter(pen) / 4;
    if (align == kHAlignCenter) {
      line->mX = mWidth / 2;
      line->mXOffset = -(float)width * 0.5f;
    } else if (align == kHAlignRight) {
      line->mX = mWidth - RoundQuarter(lastOutline);
      line->mXOffset = -(float)width;
    } else {
      line->mX = RoundQuarter(firstOutline);
      line->mXOffset = 0;
    }
    line->mXOffset += shift / 4 + 0.5f;
    if (alignEnded) pendingAlign = mState.GetAlignment();
    int64_t lx = (int64_t)line->mX * 4;
    int64_t rx = lx + RoundQuarter(pen);
    if (lx < mBounds.mX1) mBounds.mX1 = (int32_t)lx;
    if (rx > mBounds.mX2) mBounds.mX2 = (int32_t)(rx > INT_MAX ? INT_MAX : rx);
    total += line->mHeight;
    mLines.push_back(line);
  }

  int v = mFlags & 12;
  if (v == kVAlignCenter) {
    mBounds.mY1 = mHeight / 2;
    mBounds.mY2 = mHeight - mHeight / 2;
    mVerticalOffset = -(float)total * 0.5f;
  } else if (v == kVAlignBottom) {
    mBounds.mY1 = mBounds.mY2 = mHeight;
    mVerticalOffset = -(float)total;
  } else {
    mBounds.mY1 = 0;
    mBounds.mY2 = total;
    mVerticalOffset = 0;
  }
  if (mBounds.mX1 == INT_MAX) mBounds.mX1 = 0;
}
