// Every picture of the pack on one sheet (build/assets-contact.png), each on
// a checkerboard that shows its transparency, named with its size, so the
// whole look can be judged at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/display/image.h"
#include "engine/base/xml.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
  std::string rel;
  int width, height;
};

// Decodes the whole picture just to learn its size, then frees the pixels. Names ending in
// lower-case ".jpg" go to the JPEG loader, all others to the PNG loader. The length is tested
// first because size() - 4 would wrap for a shorter name.
bool Size(const std::string& path, int* w, int* h) {
  uint8_t* pixels = nullptr;
  int side = 0;
  bool alpha = false;
  bool ok = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0
                ? LoadJpegImage(str(path.c_str()), &pixels, w, h, &side)
                : LoadPngImage(str(path.c_str()), &pixels, w, h, &side, &alpha, str(), nullptr, false);
  if (ok) FreeImage(pixels);
  return ok;
}

// Lays the sheet out as an SVG, has an outside program render it to a PNG, and loads the result to
// compare its size with the layout.
TEST(ContactSheet, ShowsEveryPictureOfThePack) {
  const fs::path pack = SKV_ASSETS_DIR;
  const fs::path sheet = SKV_CONTACT_SHEET;
  std::vector<Picture> pictures;
  for (const auto& e : fs::recursive_directory_iterator(pack)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".png" && ext != ".jpg")) continue;
    Picture p{fs::relative(e.path(), pack).generic_string(), 0, 0};
    ASSERT_TRUE(Size(e.path().string(), &p.width, &p.height)) << p.rel << " does not load";
    pictures.push_back(p);
  }
  ASSERT_FALSE(pictures.empty());
  // Directory iteration has no fixed order; sorting by path gives the same layout on every run.
  std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.rel < b.rel; });

  // The sheet grows wider as the pack grows, so that it stays within the
  // largest picture the loader reads.
  const int cellW = 200, cellH = 178, boxW = 184, boxH = 134, top = 48;
  // Solves the height formula below for the rows, rounding down. If the limit were 1000, (1000 -
  // 56) / 178 would allow 5 rows, a sheet 946 high.
  const int maxRows = (kMaxImageSide - top - 8) / cellH;
  // Division rounded up, with at least six columns. At 5 rows, 32 pictures need (32 + 4) / 5 = 7
  // columns, which then fill (32 + 6) / 7 = 5 rows.
  const int columns = std::max(6, (static_cast<int>(pictures.size()) + maxRows - 1) / maxRows);
  const int rows = (static_cast<int>(pictures.size()) + columns - 1) / columns;
  const int width = columns * cellW + 8, height = top + rows * cellH + 8;
  // Image links are relative to the sheet, which sits beside the pack.
  const std::string base = fs::relative(pack, sheet.parent_path()).generic_string();
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n" +
                    "<defs><pattern id=\"check\" width=\"16\" height=\"16\" patternUnits=\"userSpaceOnUse\">"
                    "<rect width=\"16\" height=\"16\" fill=\"#d8d8d8\"/><rect width=\"8\" height=\"8\" fill=\"#f4f4f4\"/>"
                    "<rect x=\"8\" y=\"8\" width=\"8\" height=\"8\" fill=\"#f4f4f4\"/></pattern></defs>\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#2b2630\"/>\n"
                    "<text x=\"12\" y=\"32\" font-family=\"DejaVu Sans\" font-size=\"22\" fill=\"#ffffff\">Skyvolt assets: " +
                    std::to_string(pictures.size()) + " pictures</text>\n";
  for (size_t i = 0; i < pictures.size(); i++) {
    const Picture& p = pictures[i];
    // Fills each row from left to right: with 6 columns, picture 7 sits in column 1 of row 1, at x
    // 208 and y 226.
    int x = 8 + static_cast<int>(i % columns) * cellW, y = top + static_cast<int>(i / columns) * cellH;
    // Small pictures keep their pixels (up to 3x); big ones shrink to fit.
    double scale = std::min({3.0, static_cast<double>(boxW) / p.width, static_cast<double>(boxH) / p.height});
    // A 368 x 67 picture is halved to 184 x 33 and starts 50 below the top of its box; a 16 x 16
    // one grows to 48 x 48. The minimum of 1 keeps very thin pictures drawable: 2000 x 4 would
    // otherwise round down to height 0.
    int w = std::max(1, static_cast<int>(p.width * scale)), h = std::max(1, static_cast<int>(p.height * scale));
    int ix = x + (boxW - w) / 2, iy = y + (boxH - h) / 2;
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(boxW) +
           "\" height=\"" + std::to_string(boxH) + "\" fill=\"url(#check)\"/>\n";
    // The path goes into an XML attribute, so characters such as & must be escaped or the SVG
    // would not parse.
    svg += "<image x=\"" + std::to_string(ix) + "\" y=\"" + std::to_string(iy) + "\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" "
           "xlink:href=\"" + std::string(TXmlElement::Escape(str((base + "/" + p.rel).c_str())).c_str()) + "\"/>\n";
    // Name and size on two lines under the picture.
    const std::string lines[] = {p.rel, std::to_string(p.width) + " x " + std::to_string(p.height)};
    for (int l = 0; l < 2; l++)
      svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y + boxH + 14 + 13 * l) +
             "\" font-family=\"DejaVu Sans\" font-size=\"10\" fill=\"" + (l ? "#b8aaa0" : "#f0e6dc") + "\">" +
             TXmlElement::Escape(str(lines[l].c_str())).c_str() + "</text>\n";
  }
  svg += "</svg>\n";
  fs::path source = sheet;
  source.replace_extension(".svg");
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // renderer reads it.
  std::ofstream(source) << svg;
  // Without this, a sheet left by an earlier run could pass the checks below although nothing new
  // was written.
  fs::remove(sheet);
  // The quotes keep a path with spaces in one shell argument.
  std::string command = std::string("'") + SKV_RSVG + "' -o '" + sheet.string() + "' '" + source.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int w = 0, h = 0;
  ASSERT_TRUE(Size(sheet.string(), &w, &h));
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
}

}  // namespace
