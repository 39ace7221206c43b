// Drawing a laid-out text block through the vector rasteriser, and the
// questions scrolling and links ask of a layout.
#include <cmath>

#include "engine/base/log.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/platform/platform.h"
#include "engine/text/textgraphic.h"
#include "engine/display/texture.h"

namespace {
// Limiting to ±255 keeps the product inside int16_t: 255 * 128 is 32640, while 256 * 128 would
// overflow. A coordinate of 3 becomes 384, and 300 is drawn as 255.
int16_t RectCoord(int units) {
  if (units > 255) units = 255;
  if (units < -255) units = -255;
  return (int16_t)(units * 128);
}

// Writes five bytes, the op and two 16-bit coordinates with the low byte first, and returns the
// position after them so calls can be chained. The caller's buffer must have room. x = 3 gives
// 384, stored as 0x80, 0x01.
uint8_t* PutPoint(uint8_t* p, uint8_t op, int x, int y) {
  int16_t a = RectCoord(x), b = RectCoord(y);
  *p++ = op;
  *p++ = (uint8_t)(a & 0xFF), *p++ = (uint8_t)((a >> 8) & 0xFF);
  *p++ = (uint8_t)(b & 0xFF), *p++ = (uint8_t)((b >> 8) & 0xFF);
  return p;
}
}  // namespace

void TTextGraphic::DrawRect(TMiniVecDraw* draw, int x1, int y1, int x2, int y2, int x, int y) {
  if (!draw) return;
  // Two colour bytes, five points of five bytes and the end mark: 28 bytes, filled exactly.
  uint8_t program[2 + 5 * 5 + 1];
  uint8_t* p = program;
  *p++ = kMvecColorA;
  *p++ = 1;
  p = PutPoint(p, kMvecMove, x1, y1);
  p = PutPoint(p, kMvecLine, x2, y1);
  p = PutPoint(p, kMvecLine, x2, y2);
  p = PutPoint(p, kMvecLine, x1, y2);
  p = PutPoint(p, kMvecLine, x1, y1);
  *p = kMvecEnd;
  // Made for this draw only: an earlier rectangle at this address must
  // never be replayed for it.
  draw->DrawTransient(program, x, y);
}

// The pen and the italic flag belong to the caller and carry over from run to run of a line, so
// runs must be drawn in order.
void TTextGraphic::DrawRun(TMiniVecDraw* draw, const TTextRun& run, float drawScale, float ws, bool scaled,
                           float alpha, float* penX, float* penY, bool* italic, float scale) {
  draw->SetItalic(run.mItalic);
  float stroke[2] = {0, 0};
  bool outline = run.mOutlineWidth != 0;
  if (outline) {
    stroke[0] = run.mOutlineWidth;
    draw->SetColor(255, run.mOutlineColor, alpha);
  }
  // The empty test matters: without it, runs that have no link would match an empty hover link and
  // take the link colour.
  bool lit = !mHoverLink.empty() && mHoverLink == run.mLinkId;
  const TColor& colour = lit ? run.mLinkColor : run.mColor;
  if (run.mBold) {
    // The bold stroke takes the next free stroke and the run's colour.
    float bold = (float)run.mSize * scale * 0.0125f;
    // With an outline, bold moves to stroke 1 and the outline is widened by the same amount, so it
    // still shows around the thicker glyph. Size 40 at scale 1 gives a bold of 0.5; an outline of
    // 2 then becomes 2.5.
    stroke[outline ? 1 : 0] = bold;
    draw->SetColor(outline ? 254 : 255, colour, alpha);
    if (outline) stroke[0] = run.mOutlineWidth + bold;
  }
  float factor = scaled ? ws : 1.0f;
  draw->SetStroke(0, stroke[0] * factor);
  draw->SetStroke(1, stroke[1] * factor);
  draw->SetColor(1, colour, alpha);
  float cs = mRotationCos, sn = mRotationSin;
  // A change of slant moves the pen along the baseline by a third of the ascent when leaving
  // italics, or of the descent when entering them. A run without a font leaves the flag alone, so
  // the change waits for the next run that has one.
  if ((bool)run.mItalic != *italic && run.mFont) {
    float shift = (*italic ? run.mFont->GetAscent() : run.mFont->GetDescent()) * run.mScale * scale / 3;
    *penX += shift * cs;
    *penY += shift * sn;
    *italic = run.mItalic;
  }
  float startX = *penX, startY = *penY;
  float total = 0;
  if (run.mFont) {
    const char* t = mText.c_str();
    int n = mText.length();
    // The default mLast of -2 makes the loop draw nothing, and the limit keeps a run inside the
    // text.
    int last = run.mLast < n ? run.mLast : n - 1;
    for (int i = run.mFirst; i >= 0 && i <= last; ++i) {
      // A backslash is skipped and the character after it drawn literally; one at the very end of
      // the text stops the run.
      if (t[i] == '\\') {
        if (i + 1 >= n) break;
        ++i;
      }
      uint32_t code = DecodeUtf8(t, n, &i);
      int g = run.mFont->FindGlyph(code);
      if (g < 0) continue;
      float xs = drawScale * run.mScale;
      draw->SetScale(xs, xs * run.mFont->GetGlyphScale(g));
      draw->DrawPath(run.mFont->GetProgram(g), RoundQuarter(*penX), (int)*penY);
      float adv = run.mFont->GetAdvance(g) * run.mScale * drawScale;
      *penX += adv * cs;
      *penY += adv * sn;
      // Kept in unscaled font units, because the underline applies the scale once for the whole
      // run.
      total += run.mFont->GetAdvance(g);
    }
  }
  // A tab replaces the pen instead of adding to it, so it counts from the start of the line
  // however much text came before. It follows the glyphs and therefore places the cursor and the
  // next run. Zero means no tab.
  if (run.mTabPosition) {
    *penX = (float)run.mTabPosition * cs;
    *penY = (float)run.mTabPosition * sn;
  }
  if (run.mCursor && run.mFont) {
    draw->SetScale(1, drawScale * run.mScale);
    DrawRect(draw, 0, RoundQuarter(run.mFont->GetDescent()), 3, RoundQuarter(-run.mFont->GetAscent()),
             RoundQuarter(*penX), (int)*penY);
  }
  if (run.mUnderline) {
    draw->SetItalic(false);
    // The bar is one unit wide and stretched to the run's advance: a total of 200 at run scale 0.5
    // and draw scale 2 gives 200. The vertical scale of 1 keeps its thickness the same for every
    // font size.
    draw->SetScale(total * run.mScale * drawScale, 1);
    draw->SetStroke(0, 0);
    draw->SetStroke(1, 0);
    DrawRect(draw, 0, 8, 1, 11, RoundQuarter(startX), (int)startY);
  }
}

void TTextGraphic::Draw(const TRect& dest, float scale, int lineSpacing, float alpha,
                        const boost::shared_ptr<TTexture>& target) {
  TMiniVecDraw* draw = TMiniVecDraw::Get();
  if (!draw) return;
  float ws = 1.0f;
  TPlatform* platform = GetPlatform();
  // The window scale applies only when drawing to the window; a texture target is drawn at the
  // plain scale.
  bool scaled = !target && platform && platform->GetWindowScale(&ws);
  if (!scaled) ws = 1.0f;
  float drawScale = scaled ? scale * ws : scale;
  draw->SetRotation(mRotationCos, mRotationSin);
  float y = (float)mBounds.mY1 + scale * mVerticalOffset;
  for (size_t i = mFirstLine < 0 ? 0 : (size_t)mFirstLine; i < mLines.size(); ++i) {
    const TTextLine& line = *mLines[i];
    // A line is drawn whole or not at all, judged by the default font size. With a height of 100,
    // scale 1 and size 16, a line at y = 84 is drawn and one at 85 is not. Skipped lines still
    // advance y.
    bool visible = !(y + scale * (float)mDefaultFont.mSize > (float)dest.Height() || y < 0);
    if (visible) {
      float penX = 0, penY = 0;
      bool italic = false;
      for (const TTextRun& run : line.mRuns) {
        float x = (float)line.mX + scale * line.mXOffset;
        float yy = scale * (y + (float)line.mAscent / 4);
        if (mRotationSin != 0) {
          float ox = (float)mRotationX, oy = (float)mRotationY;
          // Both results are worked out before x and yy are overwritten, since each needs the
          // unrotated pair.
          float rx = ox + (x - ox) * mRotationCos - (yy - oy) * mRotationSin;
          float ry = oy + (x - ox) * mRotationSin + (yy - oy) * mRotationCos;
          x = rx, yy = ry;
        }
        if (scaled) {
          // The destination corner is rounded to a whole device pixel before the offset is added:
          // 11 at a window scale of 1.5 gives 16.5 and lands on 17.
          x = (float)(int)(ws * (float)dest.mX1 + 0.5f) + x * ws;
          yy = (float)(int)(ws * (float)dest.mY1 + 0.5f) + yy * ws;
        } else {
          x += (float)dest.mX1;
          yy += (float)dest.mY1;
        }
        draw->SetTarget(x, yy, target);
        DrawRun(draw, run, drawScale, ws, scaled, alpha, &penX, &penY, &italic, scale);
      }
    }
    y += (float)(line.mHeight + lineSpacing);
  }
  draw->End();
}

int TTextGraphic::GetMaxScroll(float scale, int lineSpacing) {
  if (mBounds.mY1 != 0)
    AssertFailed(
        "mBounds.mY1==0 && \"TTextGraphic::GetMaxScroll can only be called on text that is top-justified "
        "(kVAlignTop)\"",
        __FILE__, __LINE__);
  if (mRotationCos != 1) AssertFailed("mRotationCos == 1", __FILE__, __LINE__);
  if (mRotationSin != 0) AssertFailed("mRotationSin == 0", __FILE__, __LINE__);
  if (mLines.size() <= 1) return 0;
  float e = 0;
  for (int i = (int)mLines.size() - 1; i >= 0; --i) {
    e += (float)(mLines[(size_t)i]->mHeight + lineSpacing) * scale;
    if (e > (float)mHeight) return i + 1;
  }
  return 0;
}

str TTextGraphic::GetLinkAt(const TPoint& point, int lineSpacing) {
  float top = (float)mBounds.mY1 + mVerticalOffset;
  for (size_t i = mFirstLine < 0 ? 0 : (size_t)mFirstLine; i < mLines.size(); ++i) {
    const TTextLine& line = *mLines[i];
    float py = (float)point.mY, px = (float)point.mX;
    // The spacing above a line counts as part of it, so no gap between lines is dead. With height
    // 20 and spacing 4, the line whose top is 24 takes y from 20 to 43.
    if (top - (float)lineSpacing <= py && py < top + (float)line.mHeight) {
      float base = (float)line.mX + line.mXOffset;
      for (const TTextRun& run : line.mRuns)
        if (base + (float)run.mXStart <= px && px < base + (float)run.mXEnd) return run.mLinkId;
      return str();
    }
    top += (float)(lineSpacing + line.mHeight);
  }
  return str();
}

// Answers true only when the link under the point has changed, which is when DrawRun would colour
// runs differently. A null point clears the link.
bool TTextGraphic::SetHoverLink(const TPoint* point, int lineSpacing) {
  str link = point ? GetLinkAt(*point, lineSpacing) : str();
  if (link == mHoverLink) return false;
  mHoverLink = link;
  return true;
}
