// The vector rasteriser: program execution into edges, the scan into
// coverage difference rows, run emission, the span cache and the start-up
// calibration of the display's line placement.
#include "minivecdraw.h"

#include <cmath>
#include <cstring>

#include "displayhandler.h"
#include "log.h"
#include "mvec.h"
#include "platform.h"
#include "texture.h"

namespace {
// A prime bucket count spreads program addresses well, even when they share an alignment.
constexpr int kBuckets = 2039;
// Blocks have a fixed size and are never moved or reused, so a key can name its first record by
// block and index for as long as the rasteriser lives.
constexpr int kBlockRecords = 8192;
// Stored in a record's coverage to close a key's list. EmitRow stores 254 at most, so no real run
// can be mistaken for it.
constexpr int kEndOfRuns = 255;
// Scan rows beyond this are not worth a table (a glyph far above 512 px).
constexpr int kMaxScanCount = 1 << 20;
constexpr int kLineList = 2;

// Fallback for Get when the platform offers no rasteriser of this class. It is not owned, and the
// destructor clears it if it points to the dying object.
TMiniVecDraw* gCurrentDraw = nullptr;

// Operands are signed, low byte first: bytes 0x80 0xFF make 0xFF80, which is -128, or -1.0 after
// the division by 128 in Run.
int16_t Operand(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

// Rows of the scan: floor for fractions, one lower again for negative whole numbers.
int ScanRow(float y) { return y < 0 ? (int)(y - 1) : (int)y; }

int RoundHalfAway(float v) { return v >= 0 ? (int)(v + 0.5f) : (int)(v - 0.5f); }
}  // namespace

// AddEdge orders the ends so that y0 is not below y1 in value order; flipped remembers that they
// were swapped, which gives strokes their winding direction.
struct TMiniVecDraw::TEdge {
  float x0, y0, x1, y1;
  // Index into mEdges of the next edge starting in the same scan row, -1 at the end. An index
  // survives when the vector grows, where a pointer would not.
  int nextInRow;
  float x, dxdy;
  uint8_t colour, layer;
  bool flipped;
};

// An edge while it crosses the scan, kept apart so the row loop walks one
// small contiguous array.
struct TMiniVecDraw::TActive {
  float x, dxdy, y0, y1;
  uint8_t colour, layer;
  bool flipped;
};

// Holds what decides the shape of the recorded runs. Colours are left out because the records name
// a ramp row, and replay looks the colour up at that time.
struct TMiniVecDraw::TKey {
  const uint8_t* program;
  uint8_t xPhase, yPhase, italic;
  float xScale, yScale, stroke0, stroke1, cosine, sine;
  int block, index;
  TKey* next;
};

// Positions are relative to the glyph's whole pixel, so one recording serves every place with the
// same quarter-pixel phase. Coverage is stored less one.
struct TMiniVecDraw::TRunRecord {
  int16_t x1, x2, y;
  uint8_t coverage, row;
};

TMiniVecDraw::TMiniVecDraw() {
  // Two spare cells: AddRun can write one past the last column, and EmitRow may read one beyond
  // that.
  for (auto& row : mCoverage) row.assign(SPAN_LENGTH + 2, 0);
  mBuckets.assign(kBuckets, nullptr);
  mRowStart.assign(4096, -1);
  mEdges.reserve(512);
  // Only x, y and the colour change from line to line.
  mVertices.assign(256, TVertex{0, 0, 0.1f, 0.5f, 0, 0, 0, 0});
  // The batch is built once over this array and later only its count changes, so mVertices must
  // never be resized.
  mBatch = new TVertexBatch(TVertexBatch::Kind3(), mVertices.data(), 0);
}

TMiniVecDraw::~TMiniVecDraw() {
  // Pending lines go out and a locked target is released while the vertices and the batch still
  // exist.
  End();
  for (TKey* head : mBuckets)
    while (head) {
      TKey* next = head->next;
      delete head;
      head = next;
    }
  for (TRunRecord* b : mBlocks) delete[] b;
  delete mBatch;
  if (gCurrentDraw == this) gCurrentDraw = nullptr;
}

// The platform's own rasteriser comes first, if it is of this class; otherwise the one given to
// SetCurrent is returned, which may be null.
TMiniVecDraw* TMiniVecDraw::Get() {
  if (TPlatform* p = GetPlatform())
    if (auto* d = dynamic_cast<TMiniVecDraw*>(p->GetFontRasteriser())) return d;
  return gCurrentDraw;
}

void TMiniVecDraw::SetCurrent(TMiniVecDraw* draw) { gCurrentDraw = draw; }

TPlatformFontRasteriser* CreatePlatformFontRasteriser() { return new TMiniVecDraw; }

// ---- Colours

int TMiniVecDraw::RowOfSlot(int slot) {
  // Slots 255 and 254 are what Scan assigns to stroke layers 0 and 1. Slot 1 has a row of its own,
  // and the remaining slots, 0 included, share row 2.
  if (slot == 255) return 0;
  if (slot == 254) return 1;
  if (slot == 1) return 3;
  return 2;
}

void TMiniVecDraw::SetSlotRow(int slot, uint32_t argb, uint8_t a) {
  uint32_t rgb = argb & 0xFFFFFF;
  mSlotColour[slot] = rgb | (uint32_t)a << 24;
  static const int kLevels[4] = {17, 40, 73, 128};
  for (int i = 0; i < 4; ++i) mLevels[slot][i] = rgb | (uint32_t)((a * kLevels[i]) >> 8) << 24;
  uint32_t* ramp = mRamp[RowOfSlot(slot)];
  // A pixel has 4 by 4 samples, so coverage 16 is full and lands on entry 15. With a = 255, entry
  // 0 gives 255 * 16 >> 8 = 15 and entry 15 gives 255. Higher entries serve coverage above 16,
  // where runs overlap.
  for (int k = 0; k < 32; ++k) {
    int w = k <= 15 ? 16 * (k + 1) : 255;
    ramp[k] = rgb | (uint32_t)((a * w) >> 8) << 24;
  }
}

void TMiniVecDraw::SetColor(int slot, const TColor& color, float alphaFactor) {
  if (slot < 0 || slot > 255) return;
  uint32_t argb = TColor::ToARGB(color);
  float a = (float)(argb >> 24) * alphaFactor;
  SetSlotRow(slot, argb, (uint8_t)(int)a);
}

// ---- Target and output

bool TMiniVecDraw::SetTarget(float x, float y, const boost::shared_ptr<TTexture>& target) {
  if (TPlatform* p = GetPlatform()) p->SetTexture(TTextureRef());
  mOriginX = (int)x;
  mOriginY = (int)y;
  // Setting the same target again only moves the origin and keeps the lock. For a new one, End
  // first sends pending lines to the old target; their coordinates already include the old origin.
  if (target != mTarget) {
    End();
    mTarget = target;
    if (mTarget && !mTarget->Lock(&mPixels, &mTargetWidth, &mTargetHeight, &mTargetPitch)) mPixels = nullptr;
  }
  return true;
}

void TMiniVecDraw::SubmitLines(const TVertexBatch& batch) {
  if (TPlatform* p = GetPlatform()) p->DrawVertices(kLineList, batch);
}

// Lines are blended by the processor when a texture target is set, otherwise drawn by the
// platform. The count is reset either way, so lines that could not be drawn are dropped.
void TMiniVecDraw::Flush() {
  if (mVertexCount == 0) return;
  if (mTarget) {
    BlendIntoTarget();
  } else {
    mBatch->SetCount(mVertexCount);
    SubmitLines(*mBatch);
  }
  mVertexCount = 0;
}

void TMiniVecDraw::End() {
  // Flushing must come before the unlock, because BlendIntoTarget writes through mPixels.
  Flush();
  if (mTarget) {
    if (mPixels) mTarget->Unlock();
    mPixels = nullptr;
    mTarget.reset();
  }
}

// Each vertex pair is one horizontal line with its right end excluded. The offsets EmitLine added
// are taken off again to get whole pixels, so they must not change while lines are pending.
void TMiniVecDraw::BlendIntoTarget() {
  if (!mPixels) return;  // a target that could not be locked receives nothing
  for (int i = 0; i + 1 < mVertexCount; i += 2) {
    const TVertex& a = mVertices[(size_t)i];
    const TVertex& b = mVertices[(size_t)i + 1];
    int row = (int)(a.y - mYOffset);
    if (row < 0 || row >= mTargetHeight) continue;
    int x1 = (int)(a.x - mX1Offset);
    if (x1 < 0) x1 = 0;
    if (x1 >= mTargetWidth) continue;
    int x2 = (int)(b.x - mX2Offset);
    if (x2 > mTargetWidth) x2 = mTargetWidth;
    uint32_t c = a.diffuse;
    int alpha = (int)(c >> 24);
    int src[3] = {(int)(c & 0xFF), (int)(c >> 8 & 0xFF), (int)(c >> 16 & 0xFF)};
    uint8_t* p = mPixels + (size_t)row * (size_t)mTargetPitch + (size_t)x1 * 4;
    // Plain alpha blend on three bytes, with the fourth left as it was: source 200, alpha 128 over
    // 100 gives (25600 + 12700) / 255 = 150.
    for (int x = x1; x < x2; ++x, p += 4)
      for (int k = 0; k < 3; ++k) p[k] = (uint8_t)((src[k] * alpha + p[k] * (255 - alpha)) / 255);
  }
}

// Does no bounds check; callers must make sure that the array has room.
inline void TMiniVecDraw::PushVertex(float x, float y, uint32_t colour) {
  TVertex& v = mVertices[(size_t)mVertexCount++];
  v.x = x;
  v.y = y;
  v.diffuse = colour;
}

// Coverage 1 to 32 picks ramp entry 0 to 31, and anything outside is clamped. The flush comes
// after the pair is stored, as soon as another pair would exceed mBatchSize, so the next call
// always finds room.
inline void TMiniVecDraw::EmitLine(int x1, int x2, int y, int coverage, int row) {
  int k = coverage - 1;
  if (k < 0) k = 0;
  if (k > 31) k = 31;
  uint32_t colour = mRamp[row][k];
  PushVertex((float)x1 + mX1Offset, (float)y + mYOffset, colour);
  PushVertex((float)x2 + mX2Offset, (float)y + mYOffset, colour);
  if (mObserver) mObserver->push_back(TMiniVecRun{x1, x2, y, coverage, row});
  if (mVertexCount + 2 > mBatchSize) Flush();
}

// ---- Span cache

TMiniVecDraw::TKey* TMiniVecDraw::FindKey(const uint8_t* program, int xPhase, int yPhase) {
  // Programs are compared by address, not by content, so a cached program must stay in place and
  // unchanged. The floats must match exactly, and each program can have 16 entries per setting,
  // one for each x and y phase.
  for (TKey* k = mBuckets[(uintptr_t)program % kBuckets]; k; k = k->next)
    if (k->program == program && k->xPhase == xPhase && k->yPhase == yPhase && k->xScale == mXScale &&
        k->yScale == mYScale && k->stroke0 == mStroke[0] && k->stroke1 == mStroke[1] && k->italic == mItalic &&
        k->cosine == mCos && k->sine == mSin)
      return k;
  return nullptr;
}

// Needs at least one block to exist, which DrawPath ensures. A key's records may run on into the
// next block.
inline void TMiniVecDraw::Record(int x1, int x2, int y, int coverage, int row) {
  if (mBlockUsed == kBlockRecords) {
    mBlocks.push_back(new TRunRecord[kBlockRecords]);
    mBlockUsed = 0;
  }
  mBlocks.back()[mBlockUsed++] = TRunRecord{(int16_t)x1, (int16_t)x2, (int16_t)y, (uint8_t)coverage, (uint8_t)row};
}

// The base position mirrors what EmitRow subtracted when recording, with the current origin and
// glyph position put in its place.
void TMiniVecDraw::Replay(const TKey& key, int y) {
  int block = key.block, index = key.index;
  int baseX = mGlyphX + mOriginX, baseY = mOriginY + (y >> 2);
  for (;;) {
    if (index == kBlockRecords) {
      ++block;
      index = 0;
    }
    if (block >= (int)mBlocks.size()) return;
    const TRunRecord& r = mBlocks[(size_t)block][index++];
    if (r.coverage == kEndOfRuns) return;
    // Adding one undoes the stored coverage less one, so EmitLine picks the same ramp entry as in
    // the first drawing.
    EmitLine(r.x1 + baseX, r.x2 + baseX, r.y + baseY, r.coverage + 1, r.row);
  }
}

// Coordinates are in quarter pixels: x = 13 is pixel 3 with phase 1, and x = -3 is pixel -1 with
// phase 1. A known key is replayed; otherwise the program is run, drawn and recorded in one go.
void TMiniVecDraw::DrawPath(const uint8_t* program, int x, int y) {
  if (!program) return;
  mGlyphX = x >> 2;
  if (TKey* k = FindKey(program, x & 3, y & 3)) {
    ++mReplayed;
    Replay(*k, y);
    return;
  }
  if (mBlocks.empty() || mBlockUsed == kBlockRecords) {
    mBlocks.push_back(new TRunRecord[kBlockRecords]);
    mBlockUsed = 0;
  }
  // The key takes the current write position before Run moves it on, so it points at the first
  // record of this program.
  TKey* k = new TKey{program, (uint8_t)(x & 3), (uint8_t)(y & 3), mItalic, mXScale, mYScale, mStroke[0],
                     mStroke[1], mCos, mSin, (int)mBlocks.size() - 1, mBlockUsed, nullptr};
  TKey*& head = mBuckets[(uintptr_t)program % kBuckets];
  k->next = head;
  head = k;
  Run(program, x, y, true);
}

// Neither looks up nor stores a key, so the program's memory may be reused once this returns.
void TMiniVecDraw::DrawTransient(const uint8_t* program, int x, int y) {
  if (!program) return;
  mGlyphX = x >> 2;
  Run(program, x, y, false);
}

// ---- Program execution

void TMiniVecDraw::AddEdge(float x0, float y0, float x1, float y1, int colour, int layer) {
  // The order is slant, scale, rotate. The slant works on unscaled coordinates: a point at y = -3
  // moves right by 1, a point at y = 0 stays.
  if (mItalic) {
    x0 -= y0 / 3;
    x1 -= y1 / 3;
  }
  x0 *= mXScale, x1 *= mXScale, y0 *= mYScale, y1 *= mYScale;
  if (mSin != 0) {
    float a = x0 * mCos - y0 * mSin, b = x0 * mSin + y0 * mCos;
    x0 = a, y0 = b;
    a = x1 * mCos - y1 * mSin, b = x1 * mSin + y1 * mCos;
    x1 = a, y1 = b;
  }
  bool flipped = y0 > y1;
  if (flipped) std::swap(x0, x1), std::swap(y0, y1);
  if (!(y0 >= -1e7f && y1 <= 1e7f)) return;  // NaN or far outside: nothing to scan
  uint8_t c = layer <= 1 ? (flipped ? 1 : 0) : (uint8_t)colour;
  int r0 = ScanRow(y0), r1 = ScanRow(y1);
  // An edge that stays within one scan row crosses no sample line, so it can go without upsetting
  // the even-odd count. This also removes level edges, for which the slope below would divide by
  // zero.
  if (r0 == r1) return;
  // Row 0 of the shape sits in the middle of the table, which leaves room for negative rows.
  r0 += mOriginRow;
  r1 += mOriginRow;
  if (!(r0 >= 0 && r0 < mScanCount)) {
    AssertFailed("(iy1 >= 0) && (iy1 < mScanCount)", __FILE__, __LINE__);
    return;
  }
  if (r1 >= mScanCount) r1 = mScanCount - 1;
  mEdges.push_back(TEdge{x0, y0, x1, y1, mRowStart[(size_t)r0], 0, (x1 - x0) / (y1 - y0), c, (uint8_t)layer,
                         flipped});
  mRowStart[(size_t)r0] = (int)mEdges.size() - 1;
  if (r0 < mMinRow) mMinRow = r0;
  if (r1 > mMaxRow) mMaxRow = r1;
}

// Turns a segment into a closed six-point outline with pointed ends. With both scales 1 and stroke
// 0.5, w is 2, and the line (0,0) to (10,0) becomes (0,-2), (-2,0), (0,2), (10,2), (12,0),
// (10,-2).
void TMiniVecDraw::AddStroke(int which, float x0, float y0, float x1, float y1) {
  if (mXScale == 0 || mYScale == 0) return;
  float w = mStroke[which] * 4;
  // Dividing by the scale cancels the scaling in AddEdge, so the stroke keeps its width whatever
  // the size of the shape.
  float wx = w / mXScale, wy = w / mYScale;
  float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  if (!(len > 0)) return;
  float v = (x1 - x0) * wx / len, o = (y1 - y0) * wy / len;
  float px[6] = {x0 + o, x0 - v, x0 - o, x1 - o, x1 + v, x1 + o};
  float py[6] = {y0 - v, y0 - o, y0 + v, y1 + v, y1 + o, y1 - v};
  // Every segment's outline runs round in the same sense, so where outlines overlap at a joint
  // their windings add up and do not cancel.
  for (int i = 0; i < 6; ++i) {
    int j = (i + 5) % 6;
    AddEdge(px[i], py[i], px[j], py[j], 1, which);
  }
}

void TMiniVecDraw::AddSegment(float x0, float y0, float x1, float y1) {
  // The loop stops at the first zero width, so the second stroke is used only together with the
  // first.
  for (int i = 0; i < 2 && mStroke[i] != 0; ++i) AddStroke(i, x0, y0, x1, y1);
  AddEdge(x0, y0, x1, y1, mColourA ? mColourA : mColourB, mLayer);
}

void TMiniVecDraw::Run(const uint8_t* program, int x, int y, bool record) {
  ++mRasterised;
  float ys = std::fabs(mYScale);
  // The table grows with the vertical scale: 1.5 gives 2 * 1024 = 2048 rows. The limit is tested
  // on the float first, so a huge scale never reaches the integer conversion.
  mScanCount = ys < (float)(kMaxScanCount / 1024 - 1) ? (int)(ys + 1) * 1024 : kMaxScanCount;
  if ((int)mRowStart.size() < mScanCount) {
    size_t n = mRowStart.size();
    while ((int)n < mScanCount) n *= 2;
    mRowStart.assign(n, -1);
  }
  // Layers 0 and 1 are the strokes, so fills begin at 2.
  mLayer = 2;
  mColourCount = mColourBase = mColourA = mColourB = 0;
  SetColor(0, TColor(0, 0, 0, 0), 1.0f);
  mEdges.clear();
  // Start values that no edge has touched; if they stay, Scan returns at once.
  mMinRow = 99999;
  mMaxRow = -99999;
  mOriginRow = mScanCount / 2;

  float cx = 0, cy = 0;
  const uint8_t* p = program;
  for (bool done = false; !done;) {
    switch (*p) {
      case kMvecLayer:
        if (mLayer < 3) ++mLayer;  // two fill layers: deeper ones share the top
        mColourBase = mColourCount;
        mColourA = mColourB = 0;
        p += 1;
        break;
      case kMvecColorA:
      case kMvecColorB: {
        int n = p[1];
        // Colour numbers count from the colours defined before the layer began: with a base of 3,
        // number 2 is slot 5. Number 0 means no colour.
        int c = n ? mColourBase + n : 0;
        if (c > 255) c = 255;
        (*p == kMvecColorA ? mColourA : mColourB) = c;
        p += 2;
        break;
      }
      case kMvecMove:
        cx = Operand(p + 1) / 128.0f;
        cy = Operand(p + 3) / 128.0f;
        p += 5;
        break;
      case kMvecLine: {
        float nx = Operand(p + 1) / 128.0f, ny = Operand(p + 3) / 128.0f;
        AddSegment(cx, cy, nx, ny);
        cx = nx, cy = ny;
        p += 5;
        break;
      }
      case kMvecCurve: {
        float ccx = Operand(p + 1) / 128.0f, ccy = Operand(p + 3) / 128.0f;
        float ex = Operand(p + 5) / 128.0f, ey = Operand(p + 7) / 128.0f;
        // The quadratic curve is written as q * t * t + r * t + s and cut into three lines. For x
        // from 0 to 0 with control 3, q is -6 and r is 6, so both inner points lie at 1.33. The
        // last point is taken directly, free of rounding.
        float qx = cx + ex - 2 * ccx, qy = cy + ey - 2 * ccy;
        float rx = 2 * (ccx - cx), ry = 2 * (ccy - cy);
        float sx = cx, sy = cy;
        for (int i = 1; i <= 3; ++i) {
          float t = i / 3.0f;
          float nx = i == 3 ? ex : qx * t * t + rx * t + sx;
          float ny = i == 3 ? ey : qy * t * t + ry * t + sy;
          AddSegment(cx, cy, nx, ny);
          cx = nx, cy = ny;
        }
        p += 9;
        break;
      }
      case kMvecDefineColor:
        // Stopping at 253 keeps slots 254 and 255 for the strokes. The operands are skipped even
        // when the colour is not stored.
        if (mColourCount < 253) {
          ++mColourCount;
          SetColor(mColourCount, TColor(p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, 1.0f), 1.0f);
        }
        p += 4;
        break;
      default:  // the end, or a byte that is no opcode
        done = true;
        break;
    }
  }
  Scan(x & 3, y, record);
  // Written even when nothing was drawn, so that replaying an empty shape stops at once.
  if (record) Record(0, 0, 0, kEndOfRuns, 0);
}

// Adds a run of quarter columns, both ends included, as coverage differences; 6400 quarters shift
// the origin to column 1600. For 2 to 9, s is 6402 and e is 6410: columns 1600 and 1601 get +2,
// 1602 and 1603 get -2, which sums to 2, 4, 2, 0, or 8 quarters.
inline void TMiniVecDraw::AddRun(int x1, int x2) {
  int s = x1 + 6400, e = x2 + 6401;
  if (s < 0 || s >= SPAN_LENGTH * 4 || e < 0 || e >= SPAN_LENGTH * 4) {
    // Beyond the coverage rows: noted, and cut at their ends.
    if (!(s >= 0)) AssertFailed("ix1>=0", __FILE__, __LINE__);
    if (!(s < SPAN_LENGTH * 4)) AssertFailed("ix1<SPAN_LENGTH", __FILE__, __LINE__);
    if (!(e >= 0)) AssertFailed("ix2>=0", __FILE__, __LINE__);
    if (!(e < SPAN_LENGTH * 4)) AssertFailed("ix2<SPAN_LENGTH", __FILE__, __LINE__);
    if (s < 0) s = 0;
    if (e > SPAN_LENGTH * 4 - 1) e = SPAN_LENGTH * 4 - 1;
    if (e < 0 || s >= SPAN_LENGTH * 4 || e < s) return;
  }
  int sc = s >> 2, ec = e >> 2;
  int r = RowOfSlot(mCurrentSlot);
  int16_t* row = mCoverage[r].data();
  row[sc] += (int16_t)(4 - (s & 3));
  row[sc + 1] += (int16_t)(s & 3);
  row[ec] += (int16_t)((e & 3) - 4);
  row[ec + 1] -= (int16_t)(e & 3);
  mDirty[r] = true;
  if (sc < mMinColumn) mMinColumn = sc;
  if (ec + 1 > mMaxColumn) mMaxColumn = ec + 1;
}

// Sums the differences from left to right and emits one line per stretch of equal coverage. Up to
// four scan rows have been added into the same cells by then.
void TMiniVecDraw::EmitRow(int pixelY, int y, bool record) {
  int last = mMaxColumn + 1;
  if (last > SPAN_LENGTH + 1) last = SPAN_LENGTH + 1;
  int baseX = mGlyphX + mOriginX - 1600;
  for (int r = 0; r < 4; ++r) {
    if (!mDirty[r]) continue;
    mDirty[r] = false;
    int16_t* cov = mCoverage[r].data();
    int sum = 0, from = mMinColumn;
    for (int c = mMinColumn; c <= last; ++c) {
      int next = sum + cov[c];
      // Cells are cleared as they are read, so the next pixel row starts from zero without a
      // separate pass.
      cov[c] = 0;
      if (next != sum) {
        if (sum > 0) {
          EmitLine(from + baseX, c + baseX, pixelY, sum, r);
          // The y is stored without the origin and the glyph's own row, so Replay can add those of
          // another place.
          if (record) Record(from - 1600, c - 1600, pixelY - mOriginY - (y >> 2), sum > 255 ? 254 : sum - 1, r);
        }
        from = c;
        sum = next;
      }
    }
  }
  mMinColumn = SPAN_LENGTH - 1;
  mMaxColumn = 0;
}

void TMiniVecDraw::Scan(int xPhase, int y, bool record) {
  if (mMinRow > mMaxRow) return;
  // Room for every edge at once; plain locals, so the byte fields written in
  // the loop cannot make the compiler reload the array's bounds.
  mActive.resize(mEdges.size());
  TActive* act = mActive.data();
  const TEdge* edges = mEdges.data();
  int* rowStart = mRowStart.data();
  size_t count = 0;
  for (int row = mMinRow; row <= mMaxRow; ++row) {
    float v = (float)(row - mOriginRow);
    // Drop finished edges, step the rest, keep them in x order.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      TActive a = act[i];
      // An edge counts for rows above y0 and up to y1, together with the test of y0 below. Two
      // edges meeting at a point on a row are therefore counted once.
      if (a.y1 < v) continue;
      a.x += a.dxdy;
      size_t j = kept++;
      // Insertion sort, cheap because the order seldom changes from one row to the next.
      while (j > 0 && act[j - 1].x > a.x) {
        act[j] = act[j - 1];
        --j;
      }
      act[j] = a;
    }
    count = kept;
    // New edges of this row.
    for (int id = rowStart[row]; id >= 0; id = edges[id].nextInRow) {
      const TEdge& e = edges[id];
      TActive a{(v - e.y0) * e.dxdy + e.x0 + (float)xPhase, e.dxdy, e.y0, e.y1, e.colour, e.layer, e.flipped};
      size_t j = count++;
      while (j > 0 && act[j - 1].x > a.x) {
        act[j] = act[j - 1];
        --j;
      }
      act[j] = a;
    }
    // Emptying each list after use leaves the table ready for the next program without a full
    // reset.
    rowStart[row] = -1;

    // Walk the crossings: even-odd per fill layer, non-zero for strokes.
    int layerColour[4] = {0, 0, 0, 0};
    int winding[2] = {0, 0};
    int start = 0, end = 0;
    mCurrentSlot = 0;
    for (size_t i = 0; i < count; ++i) {
      const TActive& e = act[i];
      if (e.y0 >= v) continue;
      // The colour in force to the left of this crossing: the upper fill layer wins over the
      // lower, and fills win over strokes.
      int u = layerColour[3] ? layerColour[3] : layerColour[2] ? layerColour[2] : layerColour[1] ? layerColour[1]
                                                                                              : layerColour[0];
      int x = RoundHalfAway(e.x);
      // A run stays open while the colour is unchanged. With crossings at 10, 20 and 30 and colour
      // only between the first two, start and end are 10, then end is 20, and the third crossing
      // sends 10 to 20 to AddRun.
      if (u) {
        if (u != mCurrentSlot) {
          if (start != end) AddRun(start, end);
          start = end;
          mCurrentSlot = u;
        }
        end = x;
      } else {
        if (start != end) AddRun(start, end);
        start = end = x;
      }
      if (e.layer > 1) {
        layerColour[e.layer] = layerColour[e.layer] == e.colour ? 0 : e.colour;
      } else {
        winding[e.layer] += e.flipped ? 1 : -1;
        layerColour[e.layer] = winding[e.layer] ? 255 - e.layer : 0;
      }
    }
    if (start != end) AddRun(start, end);
    // Four scan rows make one pixel row, emitted after its fourth. With y = 6, shape rows 0 and 1
    // are rows 6 and 7, and row 7 completes pixel row 1.
    int sub = row + y - mOriginRow;
    if ((sub & 3) == 3) EmitRow((sub >> 2) + mOriginY, y, record);
  }
  // Emits a last pixel row that did not get all four scan rows. If it was already complete, no row
  // is dirty and nothing is drawn.
  EmitRow(((mMaxRow + y - mOriginRow) >> 2) + mOriginY, y, record);
  mCurrentSlot = 0;
}

// ---- Calibration

void TMiniVecDraw::Calibrate() {
  TPlatform* p = GetPlatform();
  if (!p) return;
  // Runs twice at most, since the retry is taken only while the batch size is not yet 64.
  for (;;) {
    int blank = 0;
    bool found = false;
    float best[3] = {0, 0, 0};
    uint32_t bestSum = 0;
    LogMessage("TEXT CALLIBRATION pass 0");
    TTextureRef tex = TTexture::CreateRenderTarget(1024, 512);
    bool drawn = false;
    if (tex) {
      p->FillRect(0, 0, 800, 4, TColor(0, 0, 0, 1), tex);
      if (p->BeginRenderTarget(tex)) {
        bool began = p->Begin2d();
        SetColor(0, TColor(1, 1, 1, 1), 1.0f);
        mCurrentSlot = 0;
        SetTarget(0, 0, TTextureRef());
        // Tries four left, eight right and four vertical offsets. Trial 77 has x1 = -0.75, x2 =
        // 0.25 and y = 0.5. Each trial has its own cell four pixels wide.
        for (int n = 0; n < 128; ++n) {
          mX1Offset = 0.25f * (float)((n % 32) / 8) - 1;
          mX2Offset = 0.25f * (float)(n % 8) - 1;
          mYOffset = 0.25f * (float)(n / 32);
          for (int k = 0; k < 2; ++k) {
            // One pixel fully covered by four quarters: level 3.
            int px = 1 + k + 4 * n, py = 1 + k;
            if (mBatchSize - mVertexCount <= 6) Flush();
            uint32_t c = mLevels[0][3];
            PushVertex((float)px + mX1Offset, (float)py + mYOffset, c);
            PushVertex((float)(px + 1) + mX2Offset, (float)py + mYOffset, c);
          }
        }
        // Must come before the render target ends, or the remaining lines would be drawn
        // elsewhere.
        Flush();
        if (began) p->End2d();
        p->EndRenderTarget();
        drawn = true;
      }
    }
    uint8_t* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
    if (drawn) {
      LogMessage("TEXT CALLIBRATION pass 1");
      drawn = tex->Lock(&pixels, &w, &h, &pitch) && pixels && w >= 515 && h >= 4;
    }
    if (drawn) {
      for (int n = 0; n < 128; ++n) {
        int o = 1 + 4 * n;
        float x1 = 0.25f * (float)((n % 32) / 8) - 1, x2 = 0.25f * (float)(n % 8) - 1, yo = 0.25f * (float)(n / 32);
        // Entries 1 and 5 are the two pixels the trial lines should light; the other six are
        // neighbours that must stay black.
        static const int kAt[8][2] = {{-1, 1}, {0, 1}, {1, 1}, {0, 0}, {0, 2}, {1, 2}, {2, 2}, {1, 3}};
        uint32_t c[8];
        for (int i = 0; i < 8; ++i) {
          const uint8_t* q = pixels + (size_t)kAt[i][1] * (size_t)pitch + (size_t)(o + kAt[i][0]) * 4;
          c[i] = (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
        }
        LogMessage("TEXT CALLIBRATION PIXELS x1: %f x2: %f y: %f: %08x %08x %08x %08x %08x %08x %08x %08x\n", x1,
                   x2, yo, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        bool allBlack = true;
        for (uint32_t v : c) allBlack = allBlack && v == 0;
        if (allBlack) ++blank;
        bool ok = c[1] && c[5] && !c[0] && !c[2] && !c[3] && !c[4] && !c[6] && !c[7];
        if (ok) {
          LogMessage("TEXT CALLIBRATION SUCCESS: %f %f %f\n", x1, x2, yo);
          // Among the fitting trials the one with the largest colour sum wins, and the first is
          // kept on a tie.
          if (!found || c[1] + c[5] > bestSum) best[0] = x1, best[1] = x2, best[2] = yo, bestSum = c[1] + c[5];
          found = true;
        }
      }
      tex->Unlock();
    }
    if (found) {
      SetOffsets(best[0], best[1], best[2]);
      return;
    }
    SetOffsets(-0.75f, -0.75f, 0.25f);
    // More than 75 of 128 empty trials lead to one more attempt with smaller batches. When nothing
    // could be drawn or read back, blank is 0 and there is no retry.
    if (blank > 75 && mBatchSize != 64) {
      LogMessage("TEXT CALIBRATION FAILURE: LOWERING VERT BUFFER TO %d", 64);
      mBatchSize = 64;
      continue;
    }
    return;
  }
}
