// The vector rasteriser: program execution into edges, the scan into
// coverage difference rows, run emission, the span cache and the start-up
// calibration of the display's line placement.
#include "engine/text/minivecdraw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/display/displayhandler.h"
#include "engine/base/log.h"
#include "engine/text/mvec.h"
#include "engine/platform/platform.h"
#include "engine/display/texture.h"

namespace {
constexpr int kBuckets = 2039;
constexpr int kBlockRecords = 8192;
constexpr int kEndOfRuns = 255;
constexpr int kKeyChunk = 256;
// Scan rows beyond this are not worth a table (a glyph far above 512 px).
constexpr int kMaxScanCount = 1 << 20;
constexpr int kLineList = 2;

TMiniVecDraw* gCurrentDraw = nullptr;

int16_t Operand(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

// Rows of the scan: floor for fractions, one lower again for negative whole numbers.
int ScanRow(float y) { return (int)(y < 0 ? y - 1 : y); }

// The same as adding 0.5 for v >= 0 and subtracting it below (-0 gives 0
// either way), without a branch.
int RoundHalfAway(float v) { return (int)(v + std::copysign(0.5f, v)); }

// Floor of a number well inside the int range.
int FloorToInt(float y) {
  int i = (int)y;
  return (float)i > y ? i - 1 : i;
}

// Coverage row of each colour slot: strokes first, the text colour last.
struct TSlotRows {
  uint8_t row[256];
  constexpr TSlotRows() : row() {
    for (int i = 0; i < 256; ++i) row[i] = i == 255 ? 0 : i == 254 ? 1 : i == 1 ? 3 : 2;
  }
};
constexpr TSlotRows kSlotRows;

// Italic shear, scale and rotation of a point into quarter pixels.
[[gnu::always_inline]] inline void PlacePoint(float& x, float& y, bool italic, float xScale, float yScale,
                                              float cosine, float sine) {
  if (italic) x -= y / 3;
  x *= xScale, y *= yScale;
  if (sine != 0) {
    float a = x * cosine - y * sine, b = x * sine + y * cosine;
    x = a, y = b;
  }
}
}  // namespace

// An edge as the scan sees it: x where it crosses the current sub-scanline
// (at first its start row, the x phase added), its slope, its y extent.
struct TMiniVecDraw::TActive {
  float x, dxdy, y0, y1;
  uint8_t colour, layer;
  bool flipped;
};

struct TMiniVecDraw::TQueuedRun {
  int x1, x2, row;
};

struct TMiniVecDraw::TEdge {
  TActive start;
  int nextInRow;
};



struct TMiniVecDraw::TKey {
  const uint8_t* program;
  uint8_t xPhase, yPhase, italic;
  float xScale, yScale, stroke0, stroke1, cosine, sine;
  int block, index;
  TKey* next;
};

struct TMiniVecDraw::TRunRecord {
  int16_t x1, x2, y;
  uint8_t coverage, row;
};


TMiniVecDraw::TMiniVecDraw() {
  for (auto& row : mCoverage) row.assign(SPAN_LENGTH + 2, 0);
  mBuckets.assign(kBuckets, nullptr);
  mRowStart.assign(4096, -1);
  mEdges.resize(512);
  // Only x, y and the colour change from line to line.
  mVertices.assign(256, TVertex{0, 0, 0.1f, 0.5f, 0, 0, 0, 0});
  mBatch = new TVertexBatch(TVertexBatch::Kind3(), mVertices.data(), 0);
}

TMiniVecDraw::~TMiniVecDraw() {
  End();
  for (TKey* chunk : mKeyChunks) delete[] chunk;
  for (TRunRecord* b : mBlocks) delete[] b;
  delete mBatch;
  if (gCurrentDraw == this) gCurrentDraw = nullptr;
}

TMiniVecDraw* TMiniVecDraw::Get() {
  if (TPlatform* p = GetPlatform())
    if (auto* d = dynamic_cast<TMiniVecDraw*>(p->GetFontRasteriser())) return d;
  return gCurrentDraw;
}

void TMiniVecDraw::SetCurrent(TMiniVecDraw* draw) { gCurrentDraw = draw; }

TPlatformFontRasteriser* CreatePlatformFontRasteriser() { return new TMiniVecDraw; }

// ---- Colours

int TMiniVecDraw::RowOfSlot(int slot) { return kSlotRows.row[slot & 255]; }

void TMiniVecDraw::SetSlotRow(int slot, uint32_t argb, uint8_t a) {
  uint32_t rgb = argb & 0xFFFFFF;
  // Slot 0 is cleared before every program; that is skipped while neither
  // it nor the ramp of its row has changed since.
  if (RowOfSlot(slot) == RowOfSlot(0)) mSlotZeroClear = slot == 0 && rgb == 0 && a == 0;
  mSlotColour[slot] = rgb | (uint32_t)a << 24;
  static const int kLevels[4] = {17, 40, 73, 128};
  for (int i = 0; i < 4; ++i) mLevels[slot][i] = rgb | (uint32_t)((a * kLevels[i]) >> 8) << 24;
  uint32_t* ramp = mRamp[RowOfSlot(slot)];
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
  Flush();
  if (mTarget) {
    if (mPixels) mTarget->Unlock();
    mPixels = nullptr;
    mTarget.reset();
  }
}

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
    for (int x = x1; x < x2; ++x, p += 4)
      for (int k = 0; k < 3; ++k) p[k] = (uint8_t)((src[k] * alpha + p[k] * (255 - alpha)) / 255);
  }
}

inline void TMiniVecDraw::PushVertex(float x, float y, uint32_t colour) {
  TVertex& v = mVertices[(size_t)mVertexCount++];
  v.x = x;
  v.y = y;
  v.diffuse = colour;
}

void TMiniVecDraw::AfterLine(int x1, int x2, int y, int coverage, int row) {
  if (mObserver) mObserver->push_back(TMiniVecRun{x1, x2, y, coverage, row});
  if (mVertexCount + 2 > mBatchSize) Flush();
}

// ---- Span cache

TMiniVecDraw::TKey* TMiniVecDraw::FindKey(const uint8_t* program, int xPhase, int yPhase) {
  for (TKey* k = mBuckets[(uintptr_t)program % kBuckets]; k; k = k->next)
    if (k->program == program && k->xPhase == xPhase && k->yPhase == yPhase && k->xScale == mXScale &&
        k->yScale == mYScale && k->stroke0 == mStroke[0] && k->stroke1 == mStroke[1] && k->italic == mItalic &&
        k->cosine == mCos && k->sine == mSin)
      return k;
  return nullptr;
}

// The edge array doubles when a program needs more; it never shrinks.
void TMiniVecDraw::GrowEdges() { mEdges.resize(mEdges.size() * 2); }

void TMiniVecDraw::NewBlock() {
  mBlock = new TRunRecord[kBlockRecords];
  mBlocks.push_back(mBlock);
  mBlockUsed = 0;
}

inline void TMiniVecDraw::Record(int x1, int x2, int y, int coverage, int row) {
  if (mBlockUsed == kBlockRecords) NewBlock();
  mBlock[mBlockUsed++] = TRunRecord{(int16_t)x1, (int16_t)x2, (int16_t)y, (uint8_t)coverage, (uint8_t)row};
}

void TMiniVecDraw::Replay(const TKey& key, int y) {
  const int baseX = mGlyphX + mOriginX, baseY = mOriginY + (y >> 2);
  const float x1Offset = mX1Offset, x2Offset = mX2Offset, yOffset = mYOffset;
  // Locals, as in EmitRow: written back around every call out.
  int count = mVertexCount;
  const int limit = mObserver ? 0 : mBatchSize - 2;
  TVertex* vertices = mVertices.data();
  for (size_t block = (size_t)key.block; block < mBlocks.size(); ++block) {
    const TRunRecord* records = mBlocks[block];
    for (int index = block == (size_t)key.block ? key.index : 0; index < kBlockRecords; ++index) {
      const TRunRecord r = records[index];
      if (r.coverage == kEndOfRuns) {
        mVertexCount = count;
        return;
      }
      int x1 = r.x1 + baseX, x2 = r.x2 + baseX, py = r.y + baseY;
      uint32_t colour = mRamp[r.row & 3][r.coverage > 31 ? 31 : r.coverage];
      float fy = (float)py + yOffset;
      TVertex* v = vertices + count;
      v[0].x = (float)x1 + x1Offset;
      v[0].y = fy;
      v[0].diffuse = colour;
      v[1].x = (float)x2 + x2Offset;
      v[1].y = fy;
      v[1].diffuse = colour;
      count += 2;
      if (count > limit) {
        mVertexCount = count;
        AfterLine(x1, x2, py, r.coverage + 1, r.row);
        count = mVertexCount;
      }
    }
  }
  mVertexCount = count;
}

void TMiniVecDraw::DrawPath(const uint8_t* program, int x, int y) {
  if (!program) return;
  mGlyphX = x >> 2;
  if (TKey* k = FindKey(program, x & 3, y & 3)) {
    ++mReplayed;
    Replay(*k, y);
    return;
  }
  if (mBlocks.empty() || mBlockUsed == kBlockRecords) NewBlock();
  // Keys come from chunks, not one allocation each: they live as long as
  // the rasteriser anyway.
  if (mKeysUsed == kKeyChunk) {
    mKeyChunks.push_back(new TKey[kKeyChunk]);
    mKeysUsed = 0;
  }
  TKey* k = &mKeyChunks.back()[mKeysUsed++];
  *k = TKey{program, (uint8_t)(x & 3), (uint8_t)(y & 3), mItalic, mXScale, mYScale, mStroke[0],
            mStroke[1], mCos, mSin, (int)mBlocks.size() - 1, mBlockUsed, nullptr};
  TKey*& head = mBuckets[(uintptr_t)program % kBuckets];
  k->next = head;
  head = k;
  Run(program, x, y, true);
}

void TMiniVecDraw::DrawTransient(const uint8_t* program, int x, int y) {
  if (!program) return;
  mGlyphX = x >> 2;
  Run(program, x, y, false);
}

// ---- Program execution

[[gnu::always_inline]] inline void TMiniVecDraw::Place(float& x0, float& y0, float& x1, float& y1) const {
  PlacePoint(x0, y0, mItalic != 0, mXScale, mYScale, mCos, mSin);
  PlacePoint(x1, y1, mItalic != 0, mXScale, mYScale, mCos, mSin);
}

[[gnu::always_inline]] inline void TMiniVecDraw::AddEdge(float x0, float y0, float x1, float y1, int colour, int layer) {
  Place(x0, y0, x1, y1);
  bool flipped = y0 > y1;
  if (flipped) std::swap(x0, x1), std::swap(y0, y1);
  if (!(y0 >= -1e7f && y1 <= 1e7f)) return;  // NaN or far outside: nothing to scan
  uint8_t c = layer <= 1 ? (flipped ? 1 : 0) : (uint8_t)colour;
  int r0 = ScanRow(y0), r1 = ScanRow(y1);
  if (r0 == r1) return;
  r0 += mOriginRow;
  r1 += mOriginRow;
  if (!(r0 >= 0 && r0 < mScanCount)) {
    AssertFailed("(iy1 >= 0) && (iy1 < mScanCount)", __FILE__, __LINE__);
    return;
  }
  if (r1 >= mScanCount) r1 = mScanCount - 1;
  mLayersUsed |= 1u << layer;
  if (layer == 2 && mFillColour != c) mFillColour = mFillColour == -1 ? c : -2;
  float dxdy = (x1 - x0) / (y1 - y0);
  float x = ((float)(r0 - mOriginRow) - y0) * dxdy + x0 + mXPhase;
  if (mEdgeCount == (int)mEdges.size()) GrowEdges();
  mEdges[(size_t)mEdgeCount] = TEdge{TActive{x, dxdy, y0, y1, c, (uint8_t)layer, flipped}, mRowStart[(size_t)r0]};
  mRowStart[(size_t)r0] = mEdgeCount++;
  if (r0 < mMinRow) mMinRow = r0;
  if (r1 > mMaxRow) mMaxRow = r1;
}

void TMiniVecDraw::AddStroke(int which, float x0, float y0, float x1, float y1) {
  if (mXScale == 0 || mYScale == 0) return;
  float w = mStroke[which] * 4;
  float wx = w / mXScale, wy = w / mYScale;
  float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  if (!(len > 0)) return;
  float v = (x1 - x0) * wx / len, o = (y1 - y0) * wy / len;
  float px[6] = {x0 + o, x0 - v, x0 - o, x1 - o, x1 + v, x1 + o};
  float py[6] = {y0 - v, y0 - o, y0 + v, y1 + v, y1 + o, y1 - v};
  for (int i = 0; i < 6; ++i) {
    int j = (i + 5) % 6;
    AddEdge(px[i], py[i], px[j], py[j], 1, which);
  }
}

[[gnu::always_inline]] inline void TMiniVecDraw::AddSegment(float x0, float y0, float x1, float y1) {
  for (int i = 0; i < 2 && mStroke[i] != 0; ++i) AddStroke(i, x0, y0, x1, y1);
  AddEdge(x0, y0, x1, y1, mColourA ? mColourA : mColourB, mLayer);
}

// The segments of a program as edges for the edge list.
struct TMiniVecDraw::TEdgeSink {
  explicit TEdgeSink(TMiniVecDraw* d) : draw(*d) {}
  TMiniVecDraw& draw;
  float x = 0, y = 0;
  bool Finish() { return true; }
  bool Layer() { return true; }
  void Colour(int) {}
  void MoveTo(float nx, float ny) { x = nx, y = ny; }
  bool LineTo(float nx, float ny) {
    draw.AddSegment(x, y, nx, ny);
    x = nx, y = ny;
    return true;
  }
};

// The segments of a plain glyph (one fill colour, no strokes) straight to
// the rounded x of every sub-scanline each crosses, as the edge list would
// step them: a segment from y0 up to y1 crosses the sub-scanlines v with
// y0 < v <= y1, its x stepped from its start row by dx/dy once per row.
// The program's points are gathered first and then handled in passes over
// plain arrays (placed once each, then segment by segment), which keeps
// every pass's state in registers. Finish fails where the program needs
// the edge list after all: a second layer, a second colour or colour 0, a
// start row outside the scan, an x beyond what rounds into an int, or a
// row full of crossings (mCrossingsFull).
class TMiniVecDraw::TCrossingSink {
 public:
  explicit TCrossingSink(TMiniVecDraw* draw) : mDraw(*draw) {}
  bool Layer() { return false; }
  void Colour(int c) { mColour = c; }
  [[gnu::always_inline]] void MoveTo(float x, float y) { Push(x, y, kMove); }
  [[gnu::always_inline]] bool LineTo(float x, float y) {
    Push(x, y, mColour);
    return true;
  }
  bool Finish() {
    Place();
    bool done = Cross();
    mDraw.mMinRow = mMinRow, mDraw.mMaxRow = mMaxRow;
    mDraw.mMinTouched = mMinTouched, mDraw.mMaxTouched = mMaxTouched;
    mDraw.mFillColour = mFill;
    mDraw.mCrossingsFull = mFull;
    return done;
  }

 private:
  static constexpr int kMove = -1;  // the tag of a point that starts a contour
  static constexpr int kOutside = INT_MIN;  // the row of a point far outside or NaN

  [[gnu::always_inline]] void Push(float x, float y, int tag) {
    std::vector<TPathPoint>& path = mDraw.mPath;
    if (mCount == path.size()) path.resize(path.size() * 2 + 64);
    path[mCount++] = TPathPoint{x, y, tag, 0, 0};
  }

  // Italic shear, scale and rotation into quarter pixels, as AddEdge does,
  // and each point's rows: the edge list's start or end row (ScanRow) and
  // the last sub-scanline v <= y (the floor).
  void Place() {
    TMiniVecDraw& d = mDraw;
    const float xScale = d.mXScale, yScale = d.mYScale, cosine = d.mCos, sine = d.mSin;
    const bool italic = d.mItalic != 0;
    TPathPoint* path = d.mPath.data();
    for (size_t i = 0; i < mCount; ++i) {
      float x = path[i].x, y = path[i].y;
      PlacePoint(x, y, italic, xScale, yScale, cosine, sine);
      bool ok = y >= -1e7f && y <= 1e7f;
      path[i].x = x;
      path[i].y = y;
      path[i].row = ok ? ScanRow(y) : kOutside;
      path[i].floor = ok ? FloorToInt(y) : 0;
    }
  }

  bool Cross() {
    TMiniVecDraw& d = mDraw;
    const TPathPoint* path = d.mPath.data();
    const int originRow = d.mOriginRow, scanCount = d.mScanCount, perRow = d.mCrossingsPerRow;
    const float xPhase = d.mXPhase;
    int* const xs = d.mCrossings.data();
    uint16_t* const counts = d.mCrossingCount.data();
    int fill = -1;
    int minRow = 99999, maxRow = -99999, minTouched = INT_MAX, maxTouched = INT_MIN;
    bool done = true;
    for (size_t i = 1; i < mCount; ++i) {
      const int colour = path[i].tag;
      if (colour == kMove) continue;
      const TPathPoint* top = &path[i - 1];
      const TPathPoint* bottom = &path[i];
      if (top->row == kOutside || bottom->row == kOutside) continue;  // nothing to scan
      if (top->y > bottom->y) std::swap(top, bottom);
      if (top->row == bottom->row) continue;
      int r0 = top->row + originRow, r1 = bottom->row + originRow;
      if (!(r0 >= 0 && r0 < scanCount)) {  // the edge list notes it
        done = false;
        break;
      }
      if (r1 >= scanCount) r1 = scanCount - 1;
      if (colour != fill) {
        if (fill != -1 || colour == 0) {
          done = false;
          break;
        }
        fill = colour;
      }
      minRow = std::min(minRow, r0);
      maxRow = std::max(maxRow, r1);
      float dxdy = (bottom->x - top->x) / (bottom->y - top->y);
      float x = ((float)top->row - top->y) * dxdy + top->x + xPhase;
      // Rows below the last row of the whole program are left out when scanned.
      int lo = originRow + top->floor + 1, hi = originRow + bottom->floor;
      if (hi >= scanCount) hi = scanCount - 1;
      if (lo > hi) continue;
      constexpr float kLimit = 1 << 22;
      if (!(std::fabs(x) + std::fabs(dxdy) * (float)(hi - r0 + 1) < kLimit)) {
        done = false;
        break;
      }
      minTouched = std::min(minTouched, lo);
      maxTouched = std::max(maxTouched, hi);
      for (int r = r0; r < lo; ++r) x += dxdy;
      uint16_t* count = counts + lo;
      int* row = xs + (size_t)lo * (size_t)perRow;
      for (int k = hi - lo;; --k) {
        int n = *count;
        if (n == perRow) {
          mFull = true;
          done = false;
          break;
        }
        row[n] = RoundHalfAway(x);
        *count = (uint16_t)(n + 1);
        if (k == 0) break;
        x += dxdy;
        ++count;
        row += perRow;
      }
      if (!done) break;
    }
    mFill = fill;
    mMinRow = minRow, mMaxRow = maxRow, mMinTouched = minTouched, mMaxTouched = maxTouched;
    return done;
  }

  TMiniVecDraw& mDraw;
  size_t mCount = 0;
  int mColour = 0, mFill = -1;
  int mMinRow = 99999, mMaxRow = -99999;
  int mMinTouched = INT_MAX, mMaxTouched = INT_MIN;
  bool mFull = false;
};

// Runs the program's opcodes into a sink of segments; false as soon as the
// sink refuses one or cannot finish.
template <class TSink>
bool TMiniVecDraw::Interpret(const uint8_t* program) {
  TSink sink(this);
  return Walk(program, sink) && sink.Finish();
}

template <class TSink>
[[gnu::always_inline]] inline bool TMiniVecDraw::Walk(const uint8_t* program, TSink& sink) {
  float cx = 0, cy = 0;
  const uint8_t* p = program;
  for (;;) {
    switch (*p) {
      case kMvecLayer:
        if (!sink.Layer()) return false;
        if (mLayer < 3) ++mLayer;  // two fill layers: deeper ones share the top
        mColourBase = mColourCount;
        mColourA = mColourB = 0;
        sink.Colour(0);
        p += 1;
        break;
      case kMvecColorA:
      case kMvecColorB: {
        int n = p[1];
        int c = n ? mColourBase + n : 0;
        if (c > 255) c = 255;
        (*p == kMvecColorA ? mColourA : mColourB) = c;
        sink.Colour(mColourA ? mColourA : mColourB);
        p += 2;
        break;
      }
      case kMvecMove:
        cx = Operand(p + 1) / 128.0f;
        cy = Operand(p + 3) / 128.0f;
        sink.MoveTo(cx, cy);
        p += 5;
        break;
      case kMvecLine:
        cx = Operand(p + 1) / 128.0f;
        cy = Operand(p + 3) / 128.0f;
        if (!sink.LineTo(cx, cy)) return false;
        p += 5;
        break;
      case kMvecCurve: {
        float ccx = Operand(p + 1) / 128.0f, ccy = Operand(p + 3) / 128.0f;
        float ex = Operand(p + 5) / 128.0f, ey = Operand(p + 7) / 128.0f;
        float qx = cx + ex - 2 * ccx, qy = cy + ey - 2 * ccy;
        float rx = 2 * (ccx - cx), ry = 2 * (ccy - cy);
        // The points at t = 1/3 and 2/3, then the end point itself.
        const float t1 = 1 / 3.0f, t2 = 2 / 3.0f;
        if (!sink.LineTo(qx * t1 * t1 + rx * t1 + cx, qy * t1 * t1 + ry * t1 + cy) ||
            !sink.LineTo(qx * t2 * t2 + rx * t2 + cx, qy * t2 * t2 + ry * t2 + cy) || !sink.LineTo(ex, ey))
          return false;
        cx = ex, cy = ey;
        p += 9;
        break;
      }
      case kMvecDefineColor:
        if (mColourCount < 253) {
          ++mColourCount;
          SetColor(mColourCount, TColor(p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, 1.0f), 1.0f);
        }
        p += 4;
        break;
      default:  // the end, or a byte that is no opcode
        return true;
    }
  }
}

// Back to the state a program starts in.
void TMiniVecDraw::BeginProgram() {
  mLayer = 2;
  mColourCount = mColourBase = mColourA = mColourB = 0;
  if (!mSlotZeroClear) SetColor(0, TColor(0, 0, 0, 0), 1.0f);
  mEdgeCount = 0;
  mLayersUsed = 0;
  mFillColour = -1;
  mMinRow = 99999;
  mMaxRow = -99999;
  mMinTouched = INT_MAX;
  mMaxTouched = INT_MIN;
}

void TMiniVecDraw::Run(const uint8_t* program, int x, int y, bool record) {
  ++mRasterised;
  float ys = std::fabs(mYScale);
  mScanCount = ys < (float)(kMaxScanCount / 1024 - 1) ? (int)(ys + 1) * 1024 : kMaxScanCount;
  if ((int)mRowStart.size() < mScanCount) {
    size_t n = mRowStart.size();
    while ((int)n < mScanCount) n *= 2;
    mRowStart.assign(n, -1);
  }
  mOriginRow = mScanCount / 2;
  mXPhase = (float)(x & 3);
  // A glyph of one fill colour without strokes goes straight from its
  // segments to each sub-scanline's crossings. Anything else (met at any
  // point of the program) starts it again through the edge list.
  while (mStroke[0] == 0 && MakeCrossingRows()) {
    BeginProgram();
    if (Interpret<TCrossingSink>(program)) {
      ScanCrossings(y, record);
      if (record) Record(0, 0, 0, kEndOfRuns, 0);
      return;
    }
    for (int r = mMinTouched; r <= mMaxTouched; ++r) mCrossingCount[(size_t)r] = 0;
    if (!mCrossingsFull) break;
    // A sub-scanline with more crossings than a row holds: wider rows.
    mCrossingsPerRow *= 2;
    mCrossings.clear();
  }
  BeginProgram();
  Interpret<TEdgeSink>(program);
  Scan(y, record);
  if (record) Record(0, 0, 0, kEndOfRuns, 0);
}

// The crossing rows for the current scan count; false when they would be
// too large (a glyph of hundreds of pixels, or a sub-scanline crossing the
// outline very many times): the edge list scans those.
bool TMiniVecDraw::MakeCrossingRows() {
  constexpr size_t kMaxCrossings = 1 << 22;
  size_t need = (size_t)mScanCount * (size_t)mCrossingsPerRow;
  if (mCrossingsPerRow > kMaxCrossingsPerRow || need > kMaxCrossings) return false;
  if (mCrossings.size() < need) mCrossings.resize(need);
  if (mCrossingCount.size() < (size_t)mScanCount) mCrossingCount.resize((size_t)mScanCount, 0);
  mCrossingsFull = false;
  return true;
}

// A run reaching past the coverage rows: noted, and cut at their ends;
// start after end when nothing of it is left. By value, so that the
// callers' ends can stay in registers.
std::pair<int, int> TMiniVecDraw::ClipRun(int s, int e) {
  if (!(s >= 0)) AssertFailed("ix1>=0", __FILE__, __LINE__);
  if (!(s < SPAN_LENGTH * 4)) AssertFailed("ix1<SPAN_LENGTH", __FILE__, __LINE__);
  if (!(e >= 0)) AssertFailed("ix2>=0", __FILE__, __LINE__);
  if (!(e < SPAN_LENGTH * 4)) AssertFailed("ix2<SPAN_LENGTH", __FILE__, __LINE__);
  if (s < 0) s = 0;
  if (e > SPAN_LENGTH * 4 - 1) e = SPAN_LENGTH * 4 - 1;
  if (e < 0 || s >= SPAN_LENGTH * 4 || e < s) return {1, 0};
  return {s, e};
}

// Quarter pixels x1 to x2 (both covered) of one sub-scanline added into a
// coverage row, widening the touched columns; false when nothing of the run
// is left after clipping.
inline bool TMiniVecDraw::AddQuarterRun(int16_t* row, int x1, int x2, int& minColumn, int& maxColumn) {
  int s = x1 + 6400, e = x2 + 6401;
  if ((unsigned)s >= SPAN_LENGTH * 4 || (unsigned)e >= SPAN_LENGTH * 4) {
    std::pair<int, int> c = ClipRun(s, e);
    if (c.first > c.second) return false;
    s = c.first, e = c.second;
  }
  int sc = s >> 2, ec = e >> 2;
  row[sc] += (int16_t)(4 - (s & 3));
  row[sc + 1] += (int16_t)(s & 3);
  row[ec] += (int16_t)((e & 3) - 4);
  row[ec + 1] -= (int16_t)(e & 3);
  if (sc < minColumn) minColumn = sc;
  if (ec + 1 > maxColumn) maxColumn = ec + 1;
  return true;
}

// The coverage rows of the pixel row being scanned: which were touched, and
// the columns touched.
class TMiniVecDraw::TCoverageRows {
 public:
  TCoverageRows(TMiniVecDraw* draw, int row) : mDraw(draw) {
    for (int r = 0; r < 4; ++r) mRows[r] = draw->mCoverage[r].data();
    SetRow(row);
  }
  void SetRow(int row) {
    mRowIndex = row;
    mRow = mRows[row];
  }
  // Quarter pixels x1 to x2 (both covered) of one sub-scanline.
  void Add(int x1, int x2) {
    if (AddQuarterRun(mRow, x1, x2, mMinColumn, mMaxColumn)) mDirty |= 1u << mRowIndex;
  }
  void EmitRow(int pixelY, int y, bool record) {
    if (mDirty) mDraw->EmitRow(pixelY, y, record, mMinColumn, mMaxColumn, mDirty);
    mDirty = 0;
    mMinColumn = SPAN_LENGTH - 1;
    mMaxColumn = 0;
  }

 private:
  TMiniVecDraw* mDraw;
  int16_t* mRows[4];
  int16_t* mRow = nullptr;
  int mRowIndex = 0;
  unsigned mDirty = 0;
  int mMinColumn = SPAN_LENGTH - 1, mMaxColumn = 0;
};

void TMiniVecDraw::EmitRow(int pixelY, int y, bool record, int minColumn, int maxColumn, unsigned dirty) {
  int last = maxColumn + 1;
  if (last > SPAN_LENGTH + 1) last = SPAN_LENGTH + 1;
  const int baseX = mGlyphX + mOriginX - 1600;
  const int16_t recordY = (int16_t)(pixelY - mOriginY - (y >> 2));
  const float fy = (float)pixelY + mYOffset;
  const float x1Offset = mX1Offset, x2Offset = mX2Offset;
  // Locals, written back around every call out: the byte and word stores
  // below could otherwise alias the members.
  int count = mVertexCount;
  // Past this count a line needs more than its two vertices: a full batch is
  // drawn, and an observer sees every line.
  const int limit = mObserver ? 0 : mBatchSize - 2;
  TVertex* vertices = mVertices.data();
  TRunRecord* block = mBlock;
  int used = mBlockUsed;
  for (int r = 0; r < 4; ++r) {
    if (!(dirty & 1u << r)) continue;
    const uint32_t* ramp = mRamp[r];
    int16_t* cov = mCoverage[r].data();
    int sum = 0, from = minColumn;
    for (int c = minColumn; c <= last; ++c) {
      int d = cov[c];
      if (d == 0) continue;
      cov[c] = 0;
      if (sum > 0) {
        int k = sum > 32 ? 31 : sum - 1;
        uint32_t colour = ramp[k];
        TVertex* v = vertices + count;
        v[0].x = (float)(from + baseX) + x1Offset;
        v[0].y = fy;
        v[0].diffuse = colour;
        v[1].x = (float)(c + baseX) + x2Offset;
        v[1].y = fy;
        v[1].diffuse = colour;
        count += 2;
        if (record) {
          if (used == kBlockRecords) {
            NewBlock();
            block = mBlock;
            used = 0;
          }
          block[used++] = TRunRecord{(int16_t)(from - 1600), (int16_t)(c - 1600), recordY,
                                     (uint8_t)(sum > 255 ? 254 : sum - 1), (uint8_t)r};
        }
        if (count > limit) {
          mVertexCount = count;
          AfterLine(from + baseX, c + baseX, pixelY, sum, r);
          count = mVertexCount;
        }
      }
      from = c;
      sum += d;
    }
  }
  mVertexCount = count;
  if (record) mBlockUsed = used;
}

// One pass over the sub-scanlines with the edge list in x order, made for
// the layers the program uses: without edges in layer 3 or in the stroke
// layers, their part of the walk is left out.
template <int kLayers>
void TMiniVecDraw::ScanRows(int y, bool record) {
  // Room for every edge at once; plain locals, so the stores of the loop
  // cannot make the compiler reload the arrays.
  const size_t edgeCount = (size_t)mEdgeCount;
  if (mActive.size() < edgeCount) mActive.resize(edgeCount);
  TActive* act = mActive.data();
  const TEdge* edges = mEdges.data();
  int* rowStart = mRowStart.data();
  const int originRow = mOriginRow, lastRow = mMaxRow;

  TCoverageRows cov(this, RowOfSlot(0));
  int runRowIndex = 0;
  // The walk over one sub-scanline's crossings in x order: even-odd per
  // fill layer, non-zero winding for strokes.
  int fill2 = 0, fill3 = 0, stroke0 = 0, stroke1 = 0;
  int winding0 = 0, winding1 = 0;
  int start = 0, end = 0;
  int slot = 0;
  // Runs of a row are queued and added once its walk is known to have
  // gone in x order (adding commutes, so their order does not matter).
  if (mQueue.size() < edgeCount + 2) mQueue.resize(edgeCount + 2);
  TQueuedRun* queue = mQueue.data();
  size_t queued = 0;
  auto queueRun = [&](int x1, int x2) { queue[queued++] = TQueuedRun{x1, x2, runRowIndex}; };
  auto cross = [&](const TActive& e) {
    int u = fill2;
    if (kLayers >= 1) u = fill3 ? fill3 : fill2;
    if (kLayers >= 2 && !u) u = stroke1 ? stroke1 : stroke0;
    int x = RoundHalfAway(e.x);
    if (u) {
      if (u != slot) {
        if (start != end) queueRun(start, end);
        start = end;
        slot = u;
        runRowIndex = RowOfSlot(u);
      }
      end = x;
    } else {
      if (start != end) queueRun(start, end);
      start = end = x;
    }
    int c = e.colour;
    if (kLayers == 0 || e.layer == 2) {
      fill2 = fill2 == c ? 0 : c;
    } else if (e.layer == 3) {
      fill3 = fill3 == c ? 0 : c;
    } else if (e.layer == 0) {
      winding0 += e.flipped ? 1 : -1;
      stroke0 = winding0 ? 255 : 0;
    } else {
      winding1 += e.flipped ? 1 : -1;
      stroke1 = winding1 ? 254 : 0;
    }
  };

  size_t count = 0;
  for (int row = mMinRow; row <= lastRow; ++row) {
    float v = (float)(row - originRow);
    fill2 = fill3 = stroke0 = stroke1 = winding0 = winding1 = 0;
    start = end = slot = 0;
    runRowIndex = RowOfSlot(0);
    // Drop finished edges, step the rest, keep them in x order (stable, so
    // edges at one x keep the order they came in). While no edge has to
    // move back, the list is walked in the same pass; edges added on this
    // row start below it (y0 >= v), so they take no part in the walk.
    size_t kept = 0;
    bool inOrder = true;
    for (size_t i = 0; i < count; ++i) {
      if (act[i].y1 < v) continue;
      float x = act[i].x + act[i].dxdy;
      size_t j = kept++;
      if (!(j > 0 && act[j - 1].x > x)) {
        if (j != i) act[j] = act[i];
        act[j].x = x;
        if (inOrder && !(act[j].y0 >= v)) cross(act[j]);
        continue;
      }
      inOrder = false;
      TActive a = act[i];
      a.x = x;
      while (j > 0 && act[j - 1].x > x) {
        act[j] = act[j - 1];
        --j;
      }
      act[j] = a;
    }
    count = kept;
    if (!inOrder) {
      fill2 = fill3 = stroke0 = stroke1 = winding0 = winding1 = 0;
      start = end = slot = 0;
      runRowIndex = RowOfSlot(0);
      queued = 0;
      for (size_t i = 0; i < count; ++i)
        if (!(act[i].y0 >= v)) cross(act[i]);
    }
    // New edges of this row.
    for (int id = rowStart[row]; id >= 0; id = edges[id].nextInRow) {
      const TActive& a = edges[id].start;
      size_t j = count++;
      while (j > 0 && act[j - 1].x > a.x) {
        act[j] = act[j - 1];
        --j;
      }
      act[j] = a;
    }
    rowStart[row] = -1;
    if (start != end) queueRun(start, end);
    for (size_t i = 0; i < queued; ++i) {
      cov.SetRow(queue[i].row);
      cov.Add(queue[i].x1, queue[i].x2);
    }
    queued = 0;
    int sub = row + y - originRow;
    if ((sub & 3) == 3) cov.EmitRow((sub >> 2) + mOriginY, y, record);
  }
  cov.EmitRow(((lastRow + y - originRow) >> 2) + mOriginY, y, record);
}

// The crossings AddCrossings left in the rows, sub-scanline by
// sub-scanline into coverage, each row's counter back to 0. One fill
// colour: one coverage row, kept in locals for the whole glyph.
void TMiniVecDraw::ScanCrossings(int y, bool record) {
  const int first = mMinRow, last = mMaxRow, originRow = mOriginRow;
  const size_t perRow = (size_t)mCrossingsPerRow;
  int* xs = mCrossings.data();
  uint16_t* counts = mCrossingCount.data();
  if (first <= last) {
    const int row = RowOfSlot(mFillColour);
    int16_t* cov = mCoverage[row].data();
    int minColumn = SPAN_LENGTH - 1, maxColumn = 0;
    bool dirty = false;
    // Quarter pixels x1 to x2 (both covered) of one sub-scanline.
    auto add = [&](int x1, int x2) {
      if (AddQuarterRun(cov, x1, x2, minColumn, maxColumn)) dirty = true;
    };
    auto emit = [&](int sub) {
      if (dirty) EmitRow((sub >> 2) + mOriginY, y, record, minColumn, maxColumn, 1u << row);
      dirty = false;
      minColumn = SPAN_LENGTH - 1;
      maxColumn = 0;
    };
    int sub = first + y - originRow;
    for (int r = first; r <= last; ++r, ++sub) {
      if (int n = counts[r]) {
        counts[r] = 0;
        int* x = xs + (size_t)r * perRow;
        // The crossings pair up even-odd in x order; most rows cross an
        // outline two or four times.
        if (n == 2) {
          int a = std::min(x[0], x[1]), b = std::max(x[0], x[1]);
          if (a != b) add(a, b);
        } else if (n == 4) {
          int a = std::min(x[0], x[1]), b = std::max(x[0], x[1]);
          int c = std::min(x[2], x[3]), d = std::max(x[2], x[3]);
          int lo = std::min(a, c), hi = std::max(b, d);
          int m1 = std::max(a, c), m2 = std::min(b, d);
          int mid1 = std::min(m1, m2), mid2 = std::max(m1, m2);
          if (lo != mid1) add(lo, mid1);
          if (mid2 != hi) add(mid2, hi);
        } else {
          for (int i = 1; i < n; ++i) {
            int v = x[i], j = i;
            while (j > 0 && x[j - 1] > v) {
              x[j] = x[j - 1];
              --j;
            }
            x[j] = v;
          }
          for (int i = 0; i + 1 < n; i += 2)
            if (x[i] != x[i + 1]) add(x[i], x[i + 1]);
        }
      }
      if ((sub & 3) == 3) emit(sub);
    }
    emit(last + y - originRow);
  }
  // A segment ending on a whole negative row may cross one row more.
  for (int r = std::max(last + 1, mMinTouched); r <= mMaxTouched; ++r) counts[r] = 0;
}

void TMiniVecDraw::Scan(int y, bool record) {
  if (mMinRow > mMaxRow) return;
  if (mLayersUsed & 3)
    ScanRows<2>(y, record);
  else if (mLayersUsed & 8)
    ScanRows<1>(y, record);
  else
    ScanRows<0>(y, record);
}

// ---- Calibration

void TMiniVecDraw::Calibrate() {
  TPlatform* p = GetPlatform();
  if (!p) return;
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
        SetTarget(0, 0, TTextureRef());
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
    if (blank > 75 && mBatchSize != 64) {
      LogMessage("TEXT CALIBRATION FAILURE: LOWERING VERT BUFFER TO %d", 64);
      mBatchSize = 64;
      continue;
    }
    return;
  }
}
