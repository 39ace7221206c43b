/*
 * Makes temporary folders and moves 8-bit RGBA pixels to and from PNG files through libpng. Solid
 * images are filled in memory and go through the general writer, while reading uses libpng's
 * simplified API.
 */
#include "pngfile.h"

#include <png.h>
#include <stdlib.h>

#include <cstdio>

namespace testfiles {

std::filesystem::path MakeTempDir(const std::string& prefix) {
  // mkdtemp needs the six X's at the very end and replaces them in place, so tmpl then holds the
  // real path. Failure gives an empty path.
  std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

bool WritePngRgba(const std::string& path, int width, int height, const uint8_t* rgba) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, for instance when the width or height is zero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding: at width 2, row 3 starts at byte 24.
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

bool ReadPngRgba(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set between begin and finish, this makes libpng convert any PNG to RGBA and sizes the buffer
  // to match. Width and height are stored only on success.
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

}  // namespace testfiles
