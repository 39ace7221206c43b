/*
 * Sets up a disposable display environment for a test and builds PNG and JPEG bytes in memory for
 * it to load. SetUp makes a temporary folder, then installs the fake clock, the simulated back
 * end, the cache and the host before NewHandler creates the handler that works with them. Files
 * from WriteFile land in that folder, where ResolveFile finds them and counts the requests.
 * TearDown takes the pieces down again and deletes the folder. Log and LogCount look only at text
 * written after the position SetUp noted.
 */
#include "support/display_fixture.h"

#include <png.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <jpeglib.h>
#include <unistd.h>

#include "engine/display/drawcontext.h"
#include "host/win32/clock.h"
#include "engine/base/log.h"
#include "engine/display/texturedata.h"

// The count goes up before the file is looked for, so Opens also reports requests for missing
// files. On failure *resolved is left as it was.
bool TTestHost::ResolveFile(const str& path, str* resolved) {
  std::string p = path.c_str();
  ++opens[p];
  std::string full = folder + "/" + p;
  if (access(full.c_str(), R_OK) != 0) return false;
  *resolved = str(full.c_str());
  return true;
}

int32_t TTestHost::GetTime() { return (int32_t)timeGetTime(); }
// Nothing blocks here: Sleep(50) adds 50 to sleptMs and moves the fake clock on by 50 ms at once.
void TTestHost::Sleep(int ms) {
  sleptMs += ms;
  host::AdvanceFakeTime((DWORD)ms);
}

void DisplayTest::SetUp() {
  char tmpl[] = "/tmp/skv_display_XXXXXX";
  // mkdtemp writes the final name over the X's, so the template has to be a writable array.
  host.folder = mkdtemp(tmpl);
  InitLog(str(host.folder.c_str()));
  logStart = GetLogWritePosition();
  host::UseFakeClock(true);
  host::SetFakeTime(100000);
  auto owned = std::make_unique<host::dx::TSimBackend>();
  // Ownership moves to InstallBackend below; sim is only a borrowed pointer, which TearDown clears
  // once the back end is removed.
  sim = owned.get();
  host::dx::InstallBackend(std::move(owned));
  SetAssetCache(&cache);
  SetDisplayHost(&host);
  CDisplay::ResetCreatedOnce();
  NewHandler();
}

// The old handler is unregistered and deleted before the next is made, so a test can call this
// again to act out a restart. The first call, from SetUp, finds handler null.
void DisplayTest::NewHandler() {
  if (handler) {
    SetDisplayHandler(nullptr);
    delete handler;
  }
  handler = CreateDxDisplayHandler();
  SetDisplayHandler(handler);
}

void DisplayTest::TearDown() {
  // Tasks and cached assets go while the handler and back end still exist, and the handler goes
  // before the back end.
  host.restoreTasks.DeleteAll();
  cache.ReleaseAll();
  SetDisplayHandler(nullptr);
  delete handler;
  handler = nullptr;
  SetAssetCache(nullptr);
  host::dx::InstallBackend(nullptr);
  sim = nullptr;
  host::UseFakeClock(false);
  std::string cmd = "rm -rf '" + host.folder + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << host.folder;
}

std::string DisplayTest::Log() const {
  std::ifstream f(GetLogPath().c_str());
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str();
  // substr throws if the start lies past the end, so a log that is shorter than logStart or cannot
  // be opened gives an empty string.
  return logStart < all.size() ? all.substr(logStart) : std::string();
}

int DisplayTest::LogCount(const std::string& text) const {
  std::string log = Log();
  int n = 0;
  // The search resumes one character after the last match began, so overlaps count: "aa" is found
  // twice in "aaa".
  for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
  return n;
}

void DisplayTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
  FILE* f = std::fopen(Path(name).c_str(), "wb");
  ASSERT_TRUE(f);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<uint8_t> SolidRgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> v((size_t)w * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
    v[i + 3] = a;
  }
  return v;
}

namespace {
void AppendPng(png_structp png, png_bytep data, png_size_t n) {
  auto* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + n);
}
void FlushPng(png_structp) {}
}  // namespace

std::vector<uint8_t> MakePng(const TPngSpec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPng, FlushPng);
  png_set_IHDR(png, info, (png_uint_32)s.width, (png_uint_32)s.height, s.bitDepth, s.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> pal;
    // An incomplete last entry is dropped: 7 palette bytes give 2 colours.
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3) pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    png_set_PLTE(png, info, pal.data(), (int)pal.size());
    if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), (int)s.trns.size(), nullptr);
  } else if (!s.trns.empty()) {
    png_color_16 key = {};
    key.gray = key.red = s.trns[0];
    key.green = s.trns.size() > 1 ? s.trns[1] : 0;
    key.blue = s.trns.size() > 2 ? s.trns[2] : 0;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  std::vector<uint8_t> rgba = s.rgba.empty() ? SolidRgba(s.width, s.height, 200, 100, 50, 128) : s.rgba;
  int channels = s.colorType == PNG_COLOR_TYPE_GRAY ? 1 : s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                 : s.colorType == PNG_COLOR_TYPE_RGB ? 3 : s.colorType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  int bytesPerSample = s.bitDepth == 16 ? 2 : 1;
  for (int y = 0; y < s.height; ++y) {
    std::vector<uint8_t> row((size_t)s.width * channels * bytesPerSample + 8, 0);
    if (s.colorType == PNG_COLOR_TYPE_PALETTE) {
      // Small indices fill a byte from its high bits down. At 2 bits four fit, so x = 5 goes into
      // row[1], shifted left by 8 - 2 * 2 = 4.
      int perByte = 8 / s.bitDepth;
      for (int x = 0; x < s.width; ++x) {
        uint8_t idx = s.indices[(size_t)y * s.width + x];
        if (s.bitDepth == 8) row[x] = idx;
        else row[x / perByte] |= (uint8_t)(idx << (8 - s.bitDepth * (x % perByte + 1)));
      }
    } else {
      for (int x = 0; x < s.width; ++x) {
        const uint8_t* p = &rgba[((size_t)y * s.width + x) * 4];
        uint8_t vals[4];
        if (channels == 1) vals[0] = p[0];
        else if (channels == 2) { vals[0] = p[0]; vals[1] = p[3]; }
        else if (channels == 3) { vals[0] = p[0]; vals[1] = p[1]; vals[2] = p[2]; }
        else std::memcpy(vals, p, 4);
        for (int c = 0; c < channels; ++c) {
          if (bytesPerSample == 2) {
            // Repeating the byte keeps the same fraction of full range: 200 of 255 becomes 0xC8C8,
            // 51400 of 65535.
            row[((size_t)x * channels + c) * 2] = vals[c];
            row[((size_t)x * channels + c) * 2 + 1] = vals[c];
          } else {
            row[(size_t)x * channels + c] = vals[c];
          }
        }
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> MakeJpeg(int width, int height, bool grey, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = (JDIMENSION)width;
  c.image_height = (JDIMENSION)height;
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One row is enough, as the picture is a single colour and the loop below writes this row for
  // every scanline.
  std::vector<uint8_t> row((size_t)width * 3);
  for (int x = 0; x < width; ++x) {
    if (grey) row[x] = r;
    else { row[x * 3] = r; row[x * 3 + 1] = g; row[x * 3 + 2] = b; }
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // mem and size are final only after jpeg_finish_compress. The library allocated the buffer, so
  // it is copied here and then freed with free.
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}
