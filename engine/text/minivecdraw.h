// The vector rasteriser: outline programs (glyphs and small rectangles) to
// anti-aliased horizontal lines. Coverage is counted on 4 sub-scanlines per
// pixel row at quarter-pixel resolution; every run of equal coverage becomes
// one line whose alpha carries the coverage. The runs of each program at a
// given phase, scale, stroke, italic and rotation are kept in a span cache
// and replayed on later draws.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "engine/platform/platformslots.h"

class TTexture;
class TVertexBatch;

// One emitted run in whole pixels, before the display's sub-pixel offsets:
// pixels [x1, x2) of row y, coverage 1..16 (more where runs overlap), in
// coverage row 0..3.
struct TMiniVecRun {
  int x1, x2, y, coverage, row;
};

class TMiniVecDraw : public TPlatformFontRasteriser {
 public:
  enum { SPAN_LENGTH = 3200 };
  struct TVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
  };

  TMiniVecDraw();
  ~TMiniVecDraw() override;
  TMiniVecDraw(const TMiniVecDraw&) = delete;
  TMiniVecDraw& operator=(const TMiniVecDraw&) = delete;

  // Drawing state, read by DrawPath.
  void SetScale(float x, float y) { mXScale = x, mYScale = y; }
  void SetRotation(float cosine, float sine) { mCos = cosine, mSin = sine; }
  void SetStroke(int which, float width) { mStroke[which & 1] = width; }
  void SetItalic(bool on) { mItalic = on ? 1 : 0; }
  float GetXScale() const { return mXScale; }
  float GetYScale() const { return mYScale; }

  void SetColor(int slot, const TColor& color, float alphaFactor);
  bool SetTarget(float x, float y, const boost::shared_ptr<TTexture>& target);
  // One program with its origin at quarter pixel (x, y) from the origin.
  void DrawPath(const uint8_t* program, int x, int y);
  // The same for a program made for one draw: never cached or replayed.
  void DrawTransient(const uint8_t* program, int x, int y);
  void Flush();
  void End();
  void Calibrate() override;

  // Every run emitted from now on is also appended here (null: none).
  void SetRunObserver(std::vector<TMiniVecRun>* runs) { mObserver = runs; }
  // Counters of the span cache, for tests and benchmarks.
  int GetRasterisedCount() const { return mRasterised; }
  int GetReplayedCount() const { return mReplayed; }
  int GetBatchSize() const { return mBatchSize; }
  void GetOffsets(float* x1, float* x2, float* y) const { *x1 = mX1Offset, *x2 = mX2Offset, *y = mYOffset; }
  void SetOffsets(float x1, float x2, float y) { mX1Offset = x1, mX2Offset = x2, mYOffset = y; }

  // The platform's rasteriser; without a platform, the one set for tests.
  static TMiniVecDraw* Get();
  static void SetCurrent(TMiniVecDraw* draw);

 protected:
  // Hands a full line list to the display; tests override it.
  virtual void SubmitLines(const TVertexBatch& batch);

 private:
  struct TEdge;
  struct TActive;
  struct TQueuedRun;
  class TCoverageRows;
  struct TKey;
  struct TRunRecord;

  void Run(const uint8_t* program, int x, int y, bool record);
  void BeginProgram();
  struct TEdgeSink;
  class TCrossingSink;
  template <class TSink>
  bool Interpret(const uint8_t* program);
  template <class TSink>
  bool Walk(const uint8_t* program, TSink& sink);
  bool MakeCrossingRows();
  void Place(float& x0, float& y0, float& x1, float& y1) const;
  void AddEdge(float x0, float y0, float x1, float y1, int colour, int layer);
  void AddStroke(int which, float x0, float y0, float x1, float y1);
  void AddSegment(float x0, float y0, float x1, float y1);
  void Scan(int y, bool record);
  template <int kLayers>
  void ScanRows(int y, bool record);
  void ScanCrossings(int y, bool record);
  static std::pair<int, int> ClipRun(int s, int e);
  static bool AddQuarterRun(int16_t* row, int x1, int x2, int& minColumn, int& maxColumn);
  void EmitRow(int pixelY, int y, bool record, int minColumn, int maxColumn, unsigned dirty);
  void AfterLine(int x1, int x2, int y, int coverage, int row);
  void NewBlock();
  void GrowEdges();
  void Replay(const TKey& key, int y);
  void Record(int x1, int x2, int y, int coverage, int row);
  void PushVertex(float x, float y, uint32_t colour);
  void BlendIntoTarget();
  TKey* FindKey(const uint8_t* program, int xPhase, int yPhase);
  void SetSlotRow(int slot, uint32_t argb, uint8_t alpha);
  static int RowOfSlot(int slot);

  // State.
  float mXScale = 1, mYScale = 1;
  float mCos = 1, mSin = 0;
  float mStroke[2] = {0, 0};
  uint8_t mItalic = 0;

  // Colours.
  uint32_t mSlotColour[256] = {};
  uint32_t mLevels[256][4] = {};
  uint32_t mRamp[4][32] = {};
  bool mSlotZeroClear = false;  // slot 0 and its row's ramp are transparent black

  // Coverage rows (difference arrays), all clear between programs.
  std::vector<int16_t> mCoverage[4];

  // Program execution.
  std::vector<TEdge> mEdges;  // its first mEdgeCount are the program's
  int mEdgeCount = 0;
  std::vector<TActive> mActive;  // the edges crossing the current row, by x
  std::vector<TQueuedRun> mQueue;  // the runs of the current row
  // A plain glyph (one fill colour, no strokes): its points, gathered and
  // then placed; the rounded x of each sub-scanline's crossings, a row of
  // mCrossingsPerRow places per sub-scanline, their number in
  // mCrossingCount (all 0 between programs); the rows the program touched.
  enum { kMaxCrossingsPerRow = 64 };
  struct TPathPoint {
    float x, y;
    int tag;         // the colour of the segment ending here, -1 where a contour starts
    int row, floor;  // placed: ScanRow(y) (INT_MIN far outside) and the floor of y
  };
  std::vector<TPathPoint> mPath;
  std::vector<int> mCrossings;
  std::vector<uint16_t> mCrossingCount;
  int mCrossingsPerRow = 8;
  bool mCrossingsFull = false;
  int mMinTouched = 0, mMaxTouched = 0;
  std::vector<int> mRowStart;
  int mScanCount = 0, mOriginRow = 0, mMinRow = 0, mMaxRow = 0;
  unsigned mLayersUsed = 0;  // bit n: the program has edges in layer n
  int mFillColour = -1;      // the one colour of layer 2 (-1 none yet, -2 several)
  int mLayer = 2, mColourCount = 0, mColourBase = 0, mColourA = 0, mColourB = 0;
  int mGlyphX = 0;
  float mXPhase = 0;  // of the program being run, in quarter pixels
  int mOriginX = 0, mOriginY = 0;

  // Span cache.
  std::vector<TKey*> mBuckets;
  std::vector<TKey*> mKeyChunks;
  int mKeysUsed = 256;  // full: the first key takes a fresh chunk
  std::vector<TRunRecord*> mBlocks;
  TRunRecord* mBlock = nullptr;  // the last block
  int mBlockUsed = 8192;  // full: the first record takes a fresh block

  // Output.
  std::vector<TVertex> mVertices;
  TVertexBatch* mBatch = nullptr;
  int mBatchSize = 256;
  int mVertexCount = 0;
  float mX1Offset = 0.25f, mX2Offset = 0.25f, mYOffset = 0.25f;
  boost::shared_ptr<TTexture> mTarget;
  uint8_t* mPixels = nullptr;
  int mTargetWidth = 0, mTargetHeight = 0, mTargetPitch = 0;

  std::vector<TMiniVecRun>* mObserver = nullptr;
  int mRasterised = 0, mReplayed = 0;
};

// A new rasteriser for the platform's slot.
TPlatformFontRasteriser* CreatePlatformFontRasteriser();
