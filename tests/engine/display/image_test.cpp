// PNG and JPEG loading from images written here: colour types, palettes,
// transparency, RIFF palettes, bad and oversized files.
#include <zlib.h>
#include <array>
#include <cstring>

#include "support/display_fixture.h"
#include "engine/display/image.h"

namespace {
// Builds PNG, JPEG and RIFF palette data in memory, some of it deliberately damaged, and checks
// what the loaders return for it. Pixels come back as blue, green, red, alpha in a square buffer
// whose side is a power of two, or as one index byte per pixel when indices are asked for. A
// TImage receives the buffers of a load and frees them when it goes out of scope. The
// size-patching helpers change only the header of a good file, so the size limits are tested
// without huge images.
struct TImage {
  uint8_t* pixels = nullptr;
  uint8_t* palette = nullptr;
  int w = 0, h = 0, side = 0;
  bool alpha = false;
  // Copying a TImage would free both buffers twice, so pass it by reference. After a refused load,
  // or when no palette was asked for, the pointers here are null.
  ~TImage() {
    FreeImage(pixels);
    FreeImage(palette);
  }
  // Rows are side pixels apart, not w: with side 8, pixel (4, 2) starts at byte (2 * 8 + 4) * 4 =
  // 80. It does not fit images loaded as indices, which have one byte per pixel.
  const uint8_t* Px(int x, int y) const { return pixels + ((size_t)y * side + x) * 4; }
};

// An empty riff is passed as a null pointer, and the palette address is handed over only on
// request, so the defaults load plain colours.
bool Png(const std::vector<uint8_t>& file, TImage& out, bool indices = false, bool wantPalette = false,
         const std::vector<uint8_t>& riff = {}) {
  return LoadPngImageFromMemory(file.data(), file.size(), &out.pixels, &out.w, &out.h, &out.side, &out.alpha,
                                riff.empty() ? nullptr : riff.data(), riff.size(), wantPalette ? &out.palette : nullptr,
                                indices);
}

// Builds a palette file from red, green, blue triples. A claimed count of zero or more replaces
// the true one in the header without adding entries, which makes a file that ends too early.
std::vector<uint8_t> Riff(const std::vector<std::array<uint8_t, 3>>& colours, int claimed = -1) {
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'P', 'A', 'L', ' ', 'd', 'a', 't', 'a'};
  uint32_t n = (uint32_t)(claimed >= 0 ? claimed : (int)colours.size());
  // For 2 colours this is 16. With claimed = 50 it is 208, though only the colours really given
  // follow.
  uint32_t chunk = 4 + 4 * n + 4;
  for (int i = 0; i < 4; ++i) f.push_back((uint8_t)(chunk >> (8 * i)));
  // The count is stored low byte first in 16 bits, after the two version bytes.
  f.insert(f.end(), {0, 3, (uint8_t)n, (uint8_t)(n >> 8)});
  for (const auto& c : colours) f.insert(f.end(), {c[0], c[1], c[2], 0});
  return f;
}

// Rewrites a PNG's header size (and its check sum).
std::vector<uint8_t> WithPngSize(std::vector<uint8_t> png, uint32_t w, uint32_t h) {
  // PNG stores its numbers high byte first, the reverse of the RIFF data above.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = (uint8_t)(v >> (24 - 8 * i));
  };
  // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, so the
  // width is at 16 and the height at 20.
  put(16, w);
  put(20, h);
  // Must run after both sizes are written. The sum covers the 4 type bytes and 13 header bytes, 17
  // from offset 12, and is stored right behind them at 29. With a stale sum the file could be
  // refused for that instead of for its size.
  uLong crc = crc32(0, png.data() + 12, 17);
  put(29, (uint32_t)crc);
  return png;
}

// Looks for the first baseline (C0) or progressive (C2) frame header. Marker, length and precision
// take 5 bytes, then come height and width, high byte first. Without such a header the data is
// returned unchanged. JPEG has no check sum to renew.
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpg, uint16_t w, uint16_t h) {
  for (size_t i = 0; i + 9 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
      jpg[i + 5] = (uint8_t)(h >> 8);
      jpg[i + 6] = (uint8_t)h;
      jpg[i + 7] = (uint8_t)(w >> 8);
      jpg[i + 8] = (uint8_t)w;
      break;
    }
  return jpg;
}
}  // namespace

// Sizes round up to the next power of two, and 0 gives 1. The function sets no limit itself: 4097
// still gives 8192, and refusing such images is left to the loaders.
TEST(ImageSideTest, PowersOfTwo) {
  EXPECT_EQ(1u, ImageSide(0));
  EXPECT_EQ(1u, ImageSide(1));
  EXPECT_EQ(128u, ImageSide(100));
  EXPECT_EQ(4096u, ImageSide(4096));
  EXPECT_EQ(8192u, ImageSide(4097));
}

TEST(PngTest, EachColourType) {
  std::vector<uint8_t> px = {200, 100, 50, 128};  // r g b a of every pixel
  // The grey cases expect 200, the red value, in all three channels. A key equal to the pixel
  // makes it transparent, while the key (1, 2, 3) matches nothing: the pixel stays at 255, but the
  // image is still reported as having alpha.
  struct Case {
    const char* name;
    int type, depth;
    std::vector<uint8_t> trns;
    uint8_t b, g, r, a;
    bool alpha;
  } cases[] = {
      {"grey", 0, 8, {}, 200, 200, 200, 255, false},
      {"grey 16-bit", 0, 16, {}, 200, 200, 200, 255, false},
      {"grey with a transparent key", 0, 8, {200}, 200, 200, 200, 0, true},
      {"grey with alpha", 4, 8, {}, 200, 200, 200, 128, true},
      {"rgb", 2, 8, {}, 50, 100, 200, 255, false},
      {"rgb 16-bit", 2, 16, {}, 50, 100, 200, 255, false},
      {"rgb with another key", 2, 8, {1, 2, 3}, 50, 100, 200, 255, true},
      {"rgba", 6, 8, {}, 50, 100, 200, 128, true},
      {"rgba 16-bit", 6, 16, {}, 50, 100, 200, 128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPngSpec s;
    s.width = 5;
    s.height = 3;
    s.colorType = c.type;
    s.bitDepth = c.depth;
    s.trns = c.trns;
    s.rgba.clear();
    for (int i = 0; i < 15; ++i) s.rgba.insert(s.rgba.end(), px.begin(), px.end());
    TImage img;
    ASSERT_TRUE(Png(MakePng(s), img));
    EXPECT_EQ(5, img.w);
    EXPECT_EQ(3, img.h);
    EXPECT_EQ(8, img.side);
    // The last pixel of the last row, which is wrong if rows are spaced by the width 5 instead of
    // the side 8.
    const uint8_t* p = img.Px(4, 2);
    EXPECT_EQ(c.b, p[0]);
    EXPECT_EQ(c.g, p[1]);
    EXPECT_EQ(c.r, p[2]);
    EXPECT_EQ(c.a, p[3]);
    EXPECT_EQ(c.alpha, img.alpha);
    EXPECT_EQ(0, img.Px(5, 0)[3]);  // outside the image: zero
    EXPECT_EQ(0, img.Px(0, 3)[3]);
  }
}

TEST(PngTest, ABufferOfPowerOfTwoSideWithZeroOutside) {
  TPngSpec s;
  s.width = 100;
  s.height = 60;
  s.colorType = 2;
  s.rgba = SolidRgba(100, 60, 9, 9, 9, 255);
  TImage img;
  ASSERT_TRUE(Png(MakePng(s), img));
  // The side follows the larger dimension: 100 rounds up to 128, and the height of 60 gets the
  // same 128 rows.
  EXPECT_EQ(128, img.side);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      bool inside = x < 100 && y < 60;
      // ASSERT stops at the first wrong pixel instead of reporting up to 16384 of them.
      ASSERT_EQ(inside ? 255 : 0, img.Px(x, y)[3]) << x << "," << y;
    }
}

TEST(PngTest, PalettesAsColoursAndAsIndices) {
  // For palette images alpha depends on the values: {255, 0} makes entry 1 transparent and sets
  // the flag, while {255, 255} leaves it clear even though the chunk is there.
  struct Case {
    const char* name;
    int depth;
    bool indices;
    std::vector<uint8_t> trns;
    bool alpha;
  } cases[] = {
      {"8-bit as colours", 8, false, {}, false},
      {"8-bit with transparency as colours", 8, false, {255, 0}, true},
      {"8-bit with transparency as indices", 8, true, {255, 0}, true},
      {"opaque transparency chunk as indices", 8, true, {255, 255}, false},
      {"4-bit as indices", 4, true, {}, false},
      {"2-bit as colours", 2, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPngSpec s;
    s.width = 3;
    s.height = 2;
    s.colorType = 3;
    s.bitDepth = c.depth;
    s.palette = {10, 20, 30, 200, 150, 100, 1, 2, 3};
    s.trns = c.trns;
    s.indices = {0, 1, 2, 1, 0, 1};
    TImage img;
    ASSERT_TRUE(Png(MakePng(s), img, c.indices, true));
    EXPECT_EQ(c.alpha, img.alpha);
    ASSERT_TRUE(img.palette);
    EXPECT_EQ(100, img.palette[4 + 0]);  // entry 1: blue, green, red
    EXPECT_EQ(150, img.palette[4 + 1]);
    EXPECT_EQ(200, img.palette[4 + 2]);
    // Entries that the transparency chunk does not cover are opaque.
    EXPECT_EQ(c.trns.size() > 1 ? c.trns[1] : 255, img.palette[4 + 3]);
    // Only three colours were given, but the returned palette reaches up to entry 255, and the
    // unused ones are opaque too.
    EXPECT_EQ(255, img.palette[255 * 4 + 3]);
    if (c.indices) {
      EXPECT_EQ(1, img.pixels[1]);  // one byte per pixel, rows of the side
      EXPECT_EQ(2, img.pixels[2]);
      // The second row starts one side after the first. Its first index is the fourth in the list,
      // 1.
      EXPECT_EQ(1, img.pixels[img.side + 0]);
    } else {
      EXPECT_EQ(100, img.Px(1, 0)[0]);
      EXPECT_EQ(200, img.Px(1, 0)[2]);
      EXPECT_EQ(c.trns.size() > 1 ? c.trns[1] : 255, img.Px(1, 0)[3]);
    }
  }
}

TEST(PngTest, RiffPaletteFiles) {
  TPngSpec s;
  s.width = 2;
  s.height = 1;
  s.colorType = 3;
  s.palette = {10, 20, 30, 40, 50, 60};
  s.indices = {0, 1};
  std::vector<uint8_t> png = MakePng(s);
  struct Case {
    const char* name;
    std::vector<uint8_t> riff;
    // Red of entry 0 tells which palette won: 111 from the RIFF data, 10 from the PNG itself. A
    // bad RIFF palette does not fail the load.
    uint8_t red0;
  } cases[] = {
      {"replaces the palette", Riff({{{111, 112, 113}}, {{121, 122, 123}}}), 111},
      {"shorter than its header is rejected", Riff({{{111, 112, 113}}}, 50), 10},
      {"not RIFF leaves it", {'J', 'U', 'N', 'K', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                              22, 23, 24},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImage img;
    ASSERT_TRUE(Png(png, img, false, true, c.riff));
    EXPECT_EQ(c.red0, img.Px(0, 0)[2]);
    EXPECT_EQ(c.red0, img.palette[2]);
  }
  uint8_t rgb[256][3];
  // Two colours are claimed and one is there, so the answer is -1. The call below gets the number
  // of colours read.
  EXPECT_EQ(-1, ReadRiffPalette(Riff({{{1, 2, 3}}}, 2).data(), Riff({{{1, 2, 3}}}, 2).size(), rgb, 256));
  EXPECT_EQ(1, ReadRiffPalette(Riff({{{1, 2, 3}}}).data(), Riff({{{1, 2, 3}}}).size(), rgb, 256));
}

TEST(PngTest, BadAndOversizedFilesAreRejected) {
  TPngSpec s;
  std::vector<uint8_t> good = MakePng(s);
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> corrupt = good;
  // Changes one byte near the end while length and header stay right, so only a check of the
  // content can notice it.
  corrupt[corrupt.size() - 20] ^= 0x5a;
  // The size cases start from a good file with a valid header sum. 4097 x 1 has few pixels but is
  // one past the longest side allowed, 4096.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"not an image", text},
      {"truncated", truncated},
      {"corrupt data", corrupt},
      {"too wide", WithPngSize(good, 70000, 4)},
      {"too large both ways", WithPngSize(good, 0x7fffffff, 0x7fffffff)},
      {"just over the limit", WithPngSize(good, 4097, 1)},
      {"zero size", WithPngSize(good, 0, 4)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImage img;
    EXPECT_FALSE(Png(c.data, img));
    // A refused file must leave the caller no buffer.
    EXPECT_EQ(nullptr, img.pixels);
  }
}

TEST(JpegTest, ColourAndGrey) {
  struct Case {
    const char* name;
    bool grey;
    uint8_t r, g, b;
  } cases[] = {{"colour", false, 200, 100, 50}, {"grey", true, 90, 90, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> jpg = MakeJpeg(20, 10, c.grey, c.r, c.g, c.b);
    TImage img;
    ASSERT_TRUE(LoadJpegImageFromMemory(jpg.data(), jpg.size(), &img.pixels, &img.w, &img.h, &img.side));
    EXPECT_EQ(20, img.w);
    EXPECT_EQ(10, img.h);
    EXPECT_EQ(32, img.side);
    const uint8_t* p = img.Px(10, 5);
    // JPEG is lossy, so each channel may be off by up to 3. It carries no alpha, hence the exact
    // 255 below.
    EXPECT_NEAR(c.b, p[0], 3);
    EXPECT_NEAR(c.g, p[1], 3);
    EXPECT_NEAR(c.r, p[2], 3);
    EXPECT_EQ(255, p[3]);
  }
}

TEST(JpegTest, BadAndOversizedFilesAreRejected) {
  std::vector<uint8_t> good = MakeJpeg(8, 8, false, 1, 2, 3);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
  // 5000 x 8 is only 40000 pixels, so it is refused for its side and not for its area.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"not an image", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}},
      {"truncated header", truncated},
      {"too large", WithJpegSize(good, 60000, 60000)},
      {"one side over the limit", WithJpegSize(good, 5000, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImage img;
    EXPECT_FALSE(LoadJpegImageFromMemory(c.data.data(), c.data.size(), &img.pixels, &img.w, &img.h, &img.side));
    EXPECT_EQ(nullptr, img.pixels);
  }
}

TEST_F(DisplayTest, FilesAreReadFromDisk) {
  TPngSpec s;
  WriteFile("a.png", MakePng(s));
  WriteFile("b.jpg", MakeJpeg(4, 4, true, 7, 7, 7));
  WriteFile("c.png", {'n', 'o'});
  // Each successful load needs a TImage of its own. bad serves two loads because both must fail.
  TImage img, jpg, bad;
  EXPECT_TRUE(LoadPngImage(str(Path("a.png").c_str()), &img.pixels, &img.w, &img.h, &img.side, &img.alpha, str(""),
                           nullptr, false));
  EXPECT_TRUE(LoadJpegImage(str(Path("b.jpg").c_str()), &jpg.pixels, &jpg.w, &jpg.h, &jpg.side));
  EXPECT_FALSE(LoadPngImage(str(Path("c.png").c_str()), &bad.pixels, &bad.w, &bad.h, &bad.side, &bad.alpha, str(""),
                            nullptr, false));
  EXPECT_FALSE(LoadJpegImage(str(Path("none.jpg").c_str()), &bad.pixels, &bad.w, &bad.h, &bad.side));
}
