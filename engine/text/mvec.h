// Vector fonts (".mvec" files, magic "MVC4") and the process-wide font cache.
//
// A font file is outside data: the loader checks every count, offset and
// outline program before the font is used, and a damaged file leaves an
// empty font (no glyphs) with a log line naming the fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "engine/platform/platformslots.h"
#include "engine/base/str.h"

// Outline program opcodes.
enum {
  kMvecLayer = 1,
  kMvecColorA = 2,
  kMvecColorB = 3,
  kMvecMove = 4,
  kMvecLine = 5,
  kMvecCurve = 6,
  kMvecDefineColor = 7,
  kMvecEnd = 8,
};

// Size of the file header and of one glyph record.
constexpr size_t kMvecHeaderSize = 12;
constexpr size_t kMvecRecordSize = 18;

class TMVecFont {
 public:
  TMVecFont();
  ~TMVecFont();
  TMVecFont(const TMVecFont&) = delete;
  TMVecFont& operator=(const TMVecFont&) = delete;

  // Builds the font over a copy of a whole file (null: an empty font).
  // False, with a log line, when the file is damaged; the font is then empty.
  bool Parse(const uint8_t* bytes, size_t size);
  bool Parse(std::vector<uint8_t> image);

  int GetGlyphCount() const { return mCount; }
  int FindGlyph(uint32_t code) const;
  float GetAscent() const { return mAscent; }
  float GetDescent() const { return mDescent; }
  float GetMargin(bool top) const;
  static float GetLineFraction();
  float GetAdvance(int index) const;
  float GetLeft(int index) const;
  float GetRight(int index) const;
  float GetTop(int index) const;
  float GetBottom(int index) const;
  const uint8_t* GetProgram(int index) const;
  float GetGlyphScale(int index) const;
  uint32_t GetCode(int index) const;

  // The compact line metrics of the game (top margin 0.05, descent from 'y').
  // Only fonts loaded afterwards see the change.
  static void SetCompactMetrics();
  // Back to the normal metrics (for tests).
  static void SetNormalMetrics();
  static bool IsCompact();

  // Length of the outline program at data[0], up to and including its end
  // opcode; -1 when it holds an unknown opcode, an operand cut off by the
  // end of the data, or no end.
  static long ProgramLength(const uint8_t* data, size_t available);

 private:
  void Reset();
  bool Reject(const char* why, long detail);
  int16_t Field16(int index, int offset) const;

  std::vector<uint8_t> mImage;
  int mCount = 0;
  std::vector<uint32_t> mCodes;
  std::vector<float> mScales;
  float mAscent = 0;
  float mDescent = 0;
  float mTopFraction = 0.15f;
  float mBottomFraction = 0.05f;
};

// Font names reach the cache from scripts and from mark-up that players
// write: only files of the assets' font folder are opened.
class TFontCache : public TPlatformFontCache {
 public:
  // Opens a file by a checked font name; null when it is missing.
  typedef std::function<FILE*(const str& name)> TOpener;

  TFontCache();
  explicit TFontCache(TOpener opener);
  ~TFontCache() override;

  // The cached font of that name, loaded on first request; a missing file
  // (or a name outside the fonts folder) maps to the default font, and to
  // an empty font when that is missing too. Never null.
  TMVecFont* GetFont(const str& name);
  void Clear() override;
  int GetCount() const { return (int)mFonts.size(); }

  // "fonts/<name>.mvec" (or with "\"), the name made of letters, digits,
  // "_", "-" and "." without "..".
  static bool IsFontName(const str& name);
  // The platform's cache; without a platform, the one set for tests.
  static TFontCache* Get();
  static void SetCurrent(TFontCache* cache);

 private:
  bool ReadFile(const str& name, std::vector<uint8_t>* image);

  TOpener mOpener;
  std::map<str, TMVecFont*> mFonts;
  // Each font once: every missing name shares the default font.
  std::vector<TMVecFont*> mOwned;
};

// The default font of every text block and of the cache's fall-back.
extern const char kDefaultFontName[];
// A new font cache for the platform's slot.
TPlatformFontCache* CreatePlatformFontCache();
