// Fonts for the text tests: the fonts the build converted, small made-up
// fonts with known metrics, a font cache over a folder, and a rasteriser
// that keeps what it would send to the display.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/display/displayhandler.h"
#include "engine/base/log.h"
#include "engine/text/minivecdraw.h"
#include "engine/text/mvec.h"
#include "engine/text/textgraphic.h"

namespace skvtext {

// The fonts the build converted, in build/assets/fonts.
inline std::string FontsDir() { return std::string(SKV_BINARY_DIR) + "/assets/fonts"; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Outline program building, in font units.
struct TProgram {
  std::vector<uint8_t> bytes;
  TProgram& Op(uint8_t op) {
    bytes.push_back(op);
    return *this;
  }
  TProgram& Byte(int v) {
    bytes.push_back((uint8_t)v);
    return *this;
  }
  TProgram& Coord(double units) {
    int v = (int)(units * 128);
    bytes.push_back((uint8_t)(v & 0xFF));
    bytes.push_back((uint8_t)((v >> 8) & 0xFF));
    return *this;
  }
  TProgram& Colour(int n) { return Op(kMvecColorA).Byte(n); }
  TProgram& Move(double x, double y) { return Op(kMvecMove).Coord(x).Coord(y); }
  TProgram& Line(double x, double y) { return Op(kMvecLine).Coord(x).Coord(y); }
  TProgram& Curve(double cx, double cy, double x, double y) { return Op(kMvecCurve).Coord(cx).Coord(cy).Coord(x).Coord(y); }
  TProgram& Box(double x0, double y0, double x1, double y1) {
    return Move(x0, y0).Line(x1, y0).Line(x1, y1).Line(x0, y1).Line(x0, y0);
  }
  TProgram& End() { return Op(kMvecEnd); }
};

struct TGlyphSpec {
  uint32_t code;
  double left, right, top, bottom, advance;  // font units
  std::vector<uint8_t> program;              // empty: a box over the ink edges
};

// A font file of these glyphs (codes ascending), each program after the records.
inline std::vector<uint8_t> MakeFont(const std::vector<TGlyphSpec>& glyphs) {
  std::vector<uint8_t> f = {'M', 'V', 'C', '4', (uint8_t)(glyphs.size() & 0xFF), (uint8_t)(glyphs.size() >> 8),
                            0, 0, 0, 0, 0, 0};
  f.resize(kMvecHeaderSize + kMvecRecordSize * glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const TGlyphSpec& g = glyphs[i];
    std::vector<uint8_t> prog = g.program;
    if (prog.empty()) prog = TProgram().Colour(1).Box(g.left, g.top, g.right, g.bottom).End().bytes;
    uint32_t off = (uint32_t)f.size();
    f.insert(f.end(), prog.begin(), prog.end());
    uint8_t* r = &f[kMvecHeaderSize + kMvecRecordSize * i];
    double m[5] = {g.left, g.right, g.top, g.bottom, g.advance};
    for (int k = 0; k < 4; ++k) r[k] = (uint8_t)(g.code >> (8 * k));
    for (int k = 0; k < 5; ++k) {
      int v = (int)(m[k] * 128);
      r[4 + 2 * k] = (uint8_t)(v & 0xFF);
      r[5 + 2 * k] = (uint8_t)((v >> 8) & 0xFF);
    }
    for (int k = 0; k < 4; ++k) r[14 + k] = (uint8_t)(off >> (8 * k));
  }
  return f;
}

// A font whose every glyph of these codes is a box: ink 0..width units,
// top -ascent, bottom 0 ('y' and those in `deep` reach down to descent).
inline std::vector<uint8_t> BoxFont(const std::string& codes, double width, double ascent, double descent,
                                    const std::string& deep = "y") {
  std::string sorted = codes;
  std::sort(sorted.begin(), sorted.end());
  std::vector<TGlyphSpec> g;
  for (char c : sorted) {
    bool down = deep.find(c) != std::string::npos;
    if (c == ' ')
      g.push_back({(uint32_t)' ', 0, 0, 0, 0, width, TProgram().End().bytes});
    else
      g.push_back({(uint32_t)(uint8_t)c, 0, width, -ascent, down ? descent : 0, width, {}});
  }
  return MakeFont(g);
}

// A font cache over files written into a temporary fonts folder; it notes
// every name it is asked to open.
class TTestFonts {
 public:
  TTestFonts() {
    char tmpl[] = "/tmp/skv_fonts_XXXXXX";
    mRoot = mkdtemp(tmpl);
    std::string cmd = "mkdir -p '" + mRoot + "/fonts'";
    if (std::system(cmd.c_str()) != 0) mRoot.clear();
    mCache = new TFontCache([this](const str& name) -> FILE* {
      opened.push_back(name.c_str());
      std::string n = name.c_str();
      for (char& c : n)
        if (c == '\\') c = '/';
      return std::fopen((mRoot + "/" + n).c_str(), "rb");
    });
    TFontCache::SetCurrent(mCache);
  }
  ~TTestFonts() {
    TFontCache::SetCurrent(nullptr);
    delete mCache;
    std::string cmd = "rm -rf '" + mRoot + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(mRoot + "/" + name, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  void CopyBuilt(const std::string& face, const std::string& as) { Write("fonts/" + as, ReadBytes(FontsDir() + "/" + face)); }
  TFontCache* Cache() { return mCache; }
  std::vector<std::string> opened;

 private:
  std::string mRoot;
  TFontCache* mCache = nullptr;
};

// A text block that deletes itself.
struct TTextDeleter {
  void operator()(TTextGraphic* t) { TTextGraphic::Delete(t); }
};
typedef std::unique_ptr<TTextGraphic, TTextDeleter> TTextHolder;

// A rasteriser whose line lists are kept instead of drawn.
class TCapturingDraw : public TMiniVecDraw {
 public:
  TCapturingDraw() {
    SetRunObserver(&runs);
    SetCurrent(this);
  }
  ~TCapturingDraw() override { SetCurrent(nullptr); }
  std::vector<TMiniVecRun> runs;
  std::vector<TVertex> vertices;
  int submits = 0;

 protected:
  void SubmitLines(const TVertexBatch& batch) override {
    ++submits;
    auto* v = static_cast<const TVertex*>(batch.GetVertices());
    vertices.insert(vertices.end(), v, v + batch.GetCount());
  }
};

// Log lines written since the object was made.
class TLogWatch {
 public:
  TLogWatch() {
    char tmpl[] = "/tmp/skv_textlog_XXXXXX";
    mDir = mkdtemp(tmpl);
    InitLog(str(mDir.c_str()));
  }
  ~TLogWatch() {
    std::string cmd = "rm -rf '" + mDir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  std::string Text() const {
    std::ifstream f(mDir + "/logfile.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool Has(const std::string& s) const { return Text().find(s) != std::string::npos; }

 private:
  std::string mDir;
};

}  // namespace skvtext
