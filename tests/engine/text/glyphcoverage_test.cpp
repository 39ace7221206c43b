// The coverage of every glyph of the shipped fonts, pinned: a digest of the
// runs each font gives in several drawing states, taken from a rasteriser
// known to be right (its runs agree with the plain model and the general
// walk in minivecdraw_test.cpp). Any change of a single run, coverage or
// row in any glyph changes a digest.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/text_fixture.h"

using namespace skvtext;

namespace {
struct TState {
  const char* name;
  float scale;
  bool italic;
  float stroke0, stroke1;
  float cosine, sine;
  int phaseStep;  // phases 0..15 (x phase low two bits) by this step
};

const TState kStates[] = {
    {"16px", 2, false, 0, 0, 1, 0, 1},
    {"48px", 6, false, 0, 0, 1, 0, 5},
    {"10px", 1.25f, false, 0, 0, 1, 0, 3},
    {"italic", 2, true, 0, 0, 1, 0, 5},
    {"strokes", 2, false, 0.75f, 1.5f, 1, 0, 5},
    {"rotated", 3, false, 0, 0, 0.8f, 0.6f, 7},
};

uint64_t Mix(uint64_t h, int v) {
  for (int k = 0; k < 4; ++k) {
    h ^= (uint64_t)((unsigned)v >> (8 * k) & 0xFF);
    h *= 1099511628211ull;
  }
  return h;
}

// Digest of all glyphs 0x20..0x7E and a few beyond ASCII that the font has.
uint64_t FontDigest(const TMVecFont& font, const TState& st, long* runCount) {
  uint64_t h = 14695981039346656037ull;
  TCapturingDraw draw;
  draw.SetColor(255, TColor(1, 0, 0, 1), 1.0f);
  draw.SetColor(254, TColor(0, 1, 0, 1), 1.0f);
  draw.SetScale(st.scale, st.scale);
  draw.SetItalic(st.italic);
  draw.SetStroke(0, st.stroke0);
  draw.SetStroke(1, st.stroke1);
  draw.SetRotation(st.cosine, st.sine);
  std::vector<uint32_t> codes;
  for (uint32_t c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
  for (uint32_t c : {0xC4u, 0xE9u, 0xF6u, 0xDFu, 0x20ACu}) codes.push_back(c);
  for (uint32_t code : codes) {
    int index = font.FindGlyph(code);
    if (index < 0) continue;
    const uint8_t* glyph = font.GetProgram(index);
    for (int phase = 0; phase < 16; phase += st.phaseStep) {
      draw.runs.clear();
      draw.DrawTransient(glyph, 40 + (phase & 3), 80 + (phase >> 2));
      h = Mix(h, (int)code);
      for (const TMiniVecRun& r : draw.runs) {
        h = Mix(h, r.x1);
        h = Mix(h, r.x2);
        h = Mix(h, r.y);
        h = Mix(h, r.coverage);
        h = Mix(h, r.row);
      }
      *runCount += (long)draw.runs.size();
    }
  }
  return h;
}

struct TPinned {
  const char* font;
  const char* state;
  uint64_t digest;
};

// Taken once from the rasteriser; a new font or state needs its row here.
const TPinned kPinned[] = {
#include "glyphcoverage_digests.inc"
};
}  // namespace

TEST(GlyphCoverageTest, EveryShippedGlyphGivesItsPinnedRuns) {
  const char* fonts[] = {"default.mvec", "sans.mvec", "sansbold.mvec", "serif.mvec", "mono.mvec", "arial.mvec"};
  int checked = 0;
  for (const char* name : fonts) {
    std::vector<uint8_t> bytes = ReadBytes(FontsDir() + "/" + name);
    TMVecFont font;
    ASSERT_TRUE(font.Parse(bytes.data(), bytes.size())) << name;
    for (const TState& st : kStates) {
      long runs = 0;
      uint64_t got = FontDigest(font, st, &runs);
      EXPECT_GT(runs, 1000) << name << " " << st.name;
      const TPinned* pin = nullptr;
      for (const TPinned& p : kPinned)
        if (std::string(p.font) == name && std::string(p.state) == st.name) pin = &p;
      if (!pin) {
        ADD_FAILURE() << "no pinned digest: {\"" << name << "\", \"" << st.name << "\", 0x" << std::hex << got
                      << "ull},";
        continue;
      }
      EXPECT_EQ(got, pin->digest) << name << " " << st.name << ": got 0x" << std::hex << got;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6 * (int)(sizeof kStates / sizeof kStates[0]));
}
