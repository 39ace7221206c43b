#include "support/support.h"

#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

namespace skvtest {

std::filesystem::path MakeTempDir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

void LinkPack(const std::filesystem::path& pack, const std::filesystem::path& assets) {
  std::filesystem::create_directories(assets);
  for (const auto& entry : std::filesystem::directory_iterator(pack)) {
    std::filesystem::path to = assets / entry.path().filename();
    if (entry.path().filename() != "metro") {
      std::filesystem::create_symlink(entry.path(), to);
      continue;
    }
    std::filesystem::create_directory(to);
    for (const auto& inner : std::filesystem::directory_iterator(entry.path()))
      if (inner.path().filename() != "metrospecnew.xml")
        std::filesystem::create_symlink(inner.path(), to / inner.path().filename());
  }
}

bool WritePngRgba(const std::string& path, int width, int height, const uint8_t* rgba) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(rgba + (size_t)y * width * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool WriteSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px((size_t)width * height * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return WritePngRgba(path, width, height, px.data());
}

bool ScreenshotPng(const std::string& path) {
  std::string cmd = "xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '" + path + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

bool ReadPngRgba(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *width = (int)image.width;
  *height = (int)image.height;
  return true;
}

}  // namespace skvtest
