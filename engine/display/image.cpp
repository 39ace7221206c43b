/*
 * Decodes PNG and JPEG data into square pixel buffers and keeps a running total of the picture
 * bytes in use. The loaders that take a path read the file into memory with ReadWholeFile, then
 * share one decoder per format with the loaders that take memory. Both libraries report fatal
 * errors through callbacks that record the message and longjmp back into the decoder, whose setjmp
 * branch frees what was made so far and answers false. The decoders neither take from the picture
 * budget nor return to it.
 */
#include "engine/display/image.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "engine/base/os/filecheck.h"
#include "engine/base/log.h"

namespace {
// Built from single bytes, so neither the alignment of p nor the host's byte order matters.
uint32_t Le32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }

// ---- PNG ------------------------------------------------------------------
struct TPngSource {
  const uint8_t* data;
  size_t size;
  // Next unread byte; it never passes size, so size - pos in PngRead cannot wrap.
  size_t pos;
};

// libpng's input callback. It has no return value to report a short read with, so running out of
// data ends in png_error, which jumps back to DecodePng.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = (TPngSource*)png_get_io_ptr(png);
  if (n > src->size - src->pos) png_error(png, "read past the end of the data");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

// libpng's message is kept for the reader's own log line, which names the
// file (the error pointer is a char[kPngMessage] or null).
constexpr size_t kPngMessage = 200;

// libpng requires that an error handler does not return, hence the jump to the setjmp in
// DecodePng. The text is copied first, because LoadPngImage logs it after the decode has failed.
void PngError(png_structp png, png_const_charp message) {
  std::fprintf(stderr, "libpng error: %s\n", message);
  if (char* keep = (char*)png_get_error_ptr(png)) std::snprintf(keep, kPngMessage, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void PngWarning(png_structp, png_const_charp) {}

// The buffers of a decode in progress. They live on the heap because a local changed after setjmp
// has no reliable value after longjmp; through the unchanged pointer the failure branch sees the
// current ones.
struct TPngJob {
  uint8_t* buffer = nullptr;
  png_bytep* rows = nullptr;
};

void LogTooLarge(const char* name, unsigned w, unsigned h, int maxSide) {
  LogMessage("Picture %s refused: it is %u x %u, larger than the %d x %d a picture may be", name, w, h, maxSide,
             maxSide);
}

// Shared by the three budget functions without a lock. It stays between 0 and kPictureBudget as
// long as no negative amount is returned.
int64_t gPictureBytesHeld = 0;
}  // namespace

bool TakePictureBudget(int64_t bytes, const str& name) {
  if (bytes < 0) bytes = 0;
  // Compared with what is left, so a huge request cannot overflow a sum. With 510 of the 512 MB
  // held, a 1024 x 1024 surface at 4 bytes a pixel needs 4 MB, finds 2 and is refused; the total
  // then stays as it was.
  if (bytes > kPictureBudget - gPictureBytesHeld) {
    LogMessage("Picture %s refused: it needs %.1f MB, and the pictures held take %.1f of the %d MB they may use",
               name.c_str(), bytes / 1048576.0, gPictureBytesHeld / 1048576.0, (int)(kPictureBudget >> 20));
    return false;
  }
  gPictureBytesHeld += bytes;
  return true;
}

void ReturnPictureBudget(int64_t bytes) {
  gPictureBytesHeld -= bytes;
  // Returning more than was taken stops at zero, so it cannot enlarge the budget.
  if (gPictureBytesHeld < 0) gPictureBytesHeld = 0;
}

int64_t GetPictureBytesHeld() { return gPictureBytesHeld; }

uint32_t ImageSide(uint32_t n) {
  // Past 2^31 the shift below would drop to 0 and the loop would never end. Otherwise 800 gives
  // 1024, 1024 stays 1024 and 0 gives 1.
  if (n > (1u << 30)) return 0;
  uint32_t s = 1;
  while (s < n) s <<= 1;
  return s;
}

void FreeImage(uint8_t* pixels) { delete[] pixels; }

int ReadRiffPalette(const uint8_t* data, size_t size, uint8_t (*rgb)[3], int max) {
  if (!data || size < 24 || std::memcmp(data, "RIFF", 4) != 0) return -1;
  uint32_t chunk = Le32(data + 16);
  // Keeps the unsigned subtraction below from wrapping to a huge count.
  if (chunk < 8) return -1;
  size_t count = (chunk - 8) / 4;
  if (24 + count * 4 > size) return -1;  // shorter than its header says
  // Clamped while still a size_t, since a count from the header may not fit an int.
  int n = (int)(count < (size_t)max ? count : (size_t)max);
  for (int i = 0; i < n; ++i) {
    // Entries start at byte 24, four bytes apart; the fourth byte of an entry is ignored.
    const uint8_t* e = data + 24 + (size_t)i * 4;
    rgb[i][0] = e[0];
    rgb[i][1] = e[1];
    rgb[i][2] = e[2];
  }
  return n;
}

// On success the caller owns *data and frees it with delete[]; on failure *data is null and *size
// is 0.
bool ReadWholeFile(const str& path, uint8_t** data, size_t* size, size_t maxBytes) {
  *data = nullptr;
  *size = 0;
  FILE* f = OpenCheckedFile(path.c_str(), maxBytes > (size_t)INT64_MAX ? INT64_MAX : (int64_t)maxBytes);
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long n = ok ? std::ftell(f) : -1;
  if (n < 0 || (unsigned long)n > maxBytes || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  auto* buf = new uint8_t[(size_t)n + 1];
  size_t got = std::fread(buf, 1, (size_t)n, f);
  std::fclose(f);
  // A short read fails as a whole, so no caller sees a buffer with an unread tail.
  if (got != (size_t)n) {
    delete[] buf;
    return false;
  }
  *data = buf;
  *size = got;
  return true;
}

namespace {
// Shared PNG decoder. message, name, tooLarge, alphaOut and palette may be null. On success the
// caller owns *pixels and, when asked for, *palette; on failure *pixels is null.
bool DecodePng(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height, int* side,
               bool* alphaOut, const uint8_t* paletteData, size_t paletteSize, uint8_t** palette, bool indices,
               char* message, const char* name, int maxSide, bool* tooLarge) {
  *pixels = nullptr;
  if (palette) *palette = nullptr;
  if (!data || size < 8 || png_sig_cmp((png_const_bytep)data, 0, 8) != 0) return false;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  TPngSource src{data, size, 8};
  // Only plain data lives across the jump back.
  TPngJob* volatile job = new TPngJob;
  // Volatile because it is assigned after setjmp and the failure branch must free the current
  // value.
  uint8_t* volatile table = nullptr;
  // Reached a second time, with a nonzero value, from a png_error below or inside libpng. Null
  // buffers are harmless to delete[], so one branch serves a failure at any stage.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] job->rows;
    delete[] job->buffer;
    delete job;
    delete[] table;
    return false;
  }
  // libpng itself stops at sides past 65535; below that the check after the
  // header refuses a picture too large with its name and size.
  png_set_user_limits(png, 65535, 65535);
  png_set_read_fn(png, &src, PngRead);
  // The signature was checked above and src starts at position 8, so libpng must be told not to
  // expect those 8 bytes.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &type, nullptr, nullptr, nullptr);
  // png_error does not return; these refusals take the same cleanup path as libpng's own errors.
  if (w == 0 || h == 0) png_error(png, "image without pixels");
  if (w > (png_uint_32)maxSide || h > (png_uint_32)maxSide) {
    if (name) LogTooLarge(name, (unsigned)w, (unsigned)h, maxSide);
    if (tooLarge) *tooLarge = true;
    png_error(png, "image too large");
  }
  bool isPalette = type == PNG_COLOR_TYPE_PALETTE;

  // Replaces the colours before the table is built and the transforms are set, so both palette
  // output and expanded pixels use the outside palette.
  if (isPalette && paletteData && paletteSize) {
    png_colorp plte = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &plte, &count)) {
      uint8_t rgb[256][3];
      int n = ReadRiffPalette(paletteData, paletteSize, rgb, 256);
      if (n > 0) {
        png_color next[256];
        // Entries the outside palette lacks keep the picture's colours: 100 entries over a
        // 256-colour picture replace 0 to 99 and leave 100 to 255.
        std::memcpy(next, plte, sizeof(png_color) * (size_t)count);
        int total = n > count ? n : count;
        for (int i = 0; i < n; ++i) next[i] = png_color{rgb[i][0], rgb[i][1], rgb[i][2]};
        png_set_PLTE(png, info, next, total);
      }
    }
  }

  bool transparentPalette = false;
  if (palette && isPalette) {
    table = new uint8_t[1024]();
    png_colorp plte = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &plte, &count);
    for (int i = 0; i < count && i < 256; ++i) {
      table[i * 4 + 0] = plte[i].blue;
      table[i * 4 + 1] = plte[i].green;
      table[i * 4 + 2] = plte[i].red;
    }
    png_bytep trans = nullptr;
    int transCount = 0;
    // tRNS may cover just the first entries. With 3 values, entries 0 to 2 take them and 3 to 255
    // become opaque; without the chunk the whole table is opaque.
    if (!png_get_tRNS(png, info, &trans, &transCount, nullptr)) transCount = 0;
    if (transCount > 256) transCount = 256;
    for (int i = 0; i < transCount; ++i) {
      table[i * 4 + 3] = trans[i];
      if (trans[i] != 255) transparentPalette = true;
    }
    for (int i = transCount; i < 256; ++i) table[i * 4 + 3] = 255;
  }

  // Indices are given only for palette pictures; others come out as 4-byte pixels even when
  // indices were asked for.
  bool wantIndices = indices && isPalette;
  png_set_strip_16(png);
  if (isPalette && !wantIndices) png_set_expand(png);
  if (depth < 8) {
    // Indices below 8 bits are unpacked to one byte each, not expanded to colours.
    if (wantIndices) png_set_packing(png);
    else png_set_expand(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS) && !wantIndices) png_set_expand(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || (wantIndices && transparentPalette);
  // Gives pixels without alpha a fourth byte of 255, then swaps red and blue, so colour output is
  // 4 bytes in blue, green, red, alpha order.
  if (!wantIndices) {
    png_set_filler(png, 255, PNG_FILLER_AFTER);
    png_set_bgr(png);
  }
  double fileGamma = 0;
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.2, fileGamma);
  png_read_update_info(png, info);
  int newType = png_get_color_type(png, info);
  // Asked again after the transforms: expanding a palette adds an alpha channel only if the
  // picture has transparency, while the filler byte does not count as alpha.
  if (isPalette) alpha = (newType & PNG_COLOR_MASK_ALPHA) != 0 || (wantIndices && transparentPalette);
  if (!wantIndices && png_get_valid(png, info, PNG_INFO_tRNS)) alpha = true;

  // An 800 x 600 colour picture gets side 1024, rows of 4096 bytes and a 4 MB buffer, of which it
  // fills 3200 bytes in the first 600 rows.
  uint32_t s = ImageSide(w > h ? w : h);
  size_t rowBytes = (size_t)s * (wantIndices ? 1 : 4);
  // The rows are spaced rowBytes apart, so a longer decoded row would run into the next one or
  // past the buffer.
  if (png_get_rowbytes(png, info) > rowBytes) png_error(png, "unexpected row size");
  size_t total = rowBytes * s;
  // Zeroed, so the part of the square outside the picture is 0, which is transparent black in
  // colour output.
  job->buffer = new (std::nothrow) uint8_t[total]();
  if (!job->buffer) png_error(png, "Visual PNG: out of memory");
  job->rows = new png_bytep[h];
  for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = job->buffer + (size_t)y * rowBytes;
  png_read_image(png, job->rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  *pixels = job->buffer;
  *width = (int)w;
  *height = (int)h;
  *side = (int)s;
  if (alphaOut) *alphaOut = alpha;
  // Stays null for a picture that has no palette of its own, so a caller must test it even after
  // success.
  if (palette) *palette = table;
  else delete[] table;
  delete[] job->rows;
  delete job;
  return true;
}
}  // namespace

bool LoadPngImageFromMemory(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height, int* side,
                            bool* alphaOut, const uint8_t* paletteData, size_t paletteSize, uint8_t** palette,
                            bool indices) {
  return DecodePng(data, size, pixels, width, height, side, alphaOut, paletteData, paletteSize, palette, indices,
                   nullptr, nullptr, kMaxImageSide, nullptr);
}

bool LoadPngImage(const str& path, uint8_t** pixels, int* width, int* height, int* side, bool* alpha,
                  const str& paletteFile, uint8_t** palette, bool indices, int maxSide) {
  *pixels = nullptr;
  if (maxSide > kMaxImageSide) maxSide = kMaxImageSide;
  FILE* f = OpenCheckedFile(path.c_str(), kMediaFileLimit);
  if (!f) return false;
  uint8_t sig[8];
  // Looks at the first 8 bytes before the whole file is read, so a file of another kind is turned
  // away cheaply.
  bool isPng = std::fread(sig, 1, 8, f) == 8 && png_sig_cmp(sig, 0, 8) == 0;
  std::fclose(f);
  if (!isPng) {
    LogMessage("PNG file %s is damaged: it does not start like a PNG image", path.c_str());
    return false;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!ReadWholeFile(path, &data, &size)) return false;
  uint8_t* pal = nullptr;
  size_t palSize = 0;
  // The result is not needed: if the palette cannot be read, pal stays null and the picture keeps
  // its own colours.
  if (!paletteFile.empty()) ReadWholeFile(paletteFile, &pal, &palSize, 1u << 20);
  char message[kPngMessage] = "";
  bool tooLarge = false;
  bool ok = DecodePng(data, size, pixels, width, height, side, alpha, pal, palSize, palette, indices, message,
                      path.c_str(), maxSide, &tooLarge);
  // A picture that is too large was already logged with its size, so it is not called damaged as
  // well.
  if (!ok && !tooLarge)
    LogMessage("PNG file %s is damaged: %s", path.c_str(), *message ? message : "it cannot be decoded");
  delete[] pal;
  delete[] data;
  return ok;
}

// ---- JPEG ----------------------------------------------------------------------
namespace {
// mgr must stay the first member: the callbacks get a pointer to it and cast it back to TJpegError
// to reach jump and name.
struct TJpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  const char* name;  // the file, for the log; null for data in memory
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while cinfo still exists.
void JpegErrorExit(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, message);
  auto* err = (TJpegError*)cinfo->err;
  if (err->name)
    LogMessage("libjpeg error: %s: %s", err->name, message);
  else
    LogMessage("libjpeg error: %s", message);
  longjmp(err->jump, 1);
}

// Warnings that mean the picture itself is damaged: the data ran out (a file
// cut short) or its coded data is corrupt. libjpeg would go on and fill the
// rest with grey; such a picture is refused instead.
bool DamagesPicture(int code) {
  return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC || code == JWRN_HUFF_BAD_CODE;
}

// libjpeg passes -1 for warnings and 0 or more for traces. Damage is logged and jumps out; other
// warnings are counted and decoding continues.
void JpegWarning(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* err = (TJpegError*)cinfo->err;
  int code = cinfo->err->msg_code;
  bool damaged = DamagesPicture(code);
  // Like libjpeg's own handler, one line for the first harmless warning.
  if (damaged || err->mgr.num_warnings++ == 0) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    const char* name = err->name ? err->name : "(data in memory)";
    if (damaged)
      LogMessage("JPEG file %s is damaged: %s", name, message);
    else
      LogMessage("JPEG file %s: %s", name, message);
  }
  if (damaged) longjmp(err->jump, 1);
}
}  // namespace

namespace {
// Shared JPEG decoder; name may be null. It logs the reason itself, so LoadJpegImage adds no line
// of its own.
bool DecodeJpeg(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height, int* side,
                const char* name, int maxSide) {
  *pixels = nullptr;
  if (!data || size < 4) {
    if (name) LogMessage("libjpeg error: %s: the file is too short", name);
    return false;
  }
  jpeg_decompress_struct cinfo;
  TJpegError err;
  err.name = name;
  cinfo.err = jpeg_std_error(&err.mgr);
  // The standard handler ends the process; a bad file must only fail.
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegWarning;
  // Volatile for the same reason as table in DecodePng: it is assigned after setjmp and freed
  // after the jump.
  uint8_t* volatile buffer = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete[] buffer;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 0x1000000;
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > (JDIMENSION)maxSide ||
      cinfo.image_height > (JDIMENSION)maxSide) {
    LogTooLarge(name ? name : "(data in memory)", (unsigned)cinfo.image_width, (unsigned)cinfo.image_height,
                maxSide);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Has libjpeg-turbo write the 4-byte pixel order directly, with the alpha byte at 255.
  cinfo.out_color_space = JCS_EXT_BGRA;
  uint32_t s = ImageSide(cinfo.image_width > cinfo.image_height ? cinfo.image_width : cinfo.image_height);
  size_t rowBytes = (size_t)s * 4;
  buffer = new (std::nothrow) uint8_t[rowBytes * s]();
  if (!buffer) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  // Checked before the first row is written, since the row spacing and buffer size rely on these
  // limits.
  if (cinfo.output_width > s || cinfo.output_height > s || cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    delete[] buffer;
    return false;
  }
  // jpeg_read_scanlines advances output_scanline, which both places the next row and ends the
  // loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer + (size_t)cinfo.output_scanline * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  *width = (int)cinfo.output_width;
  *height = (int)cinfo.output_height;
  *side = (int)s;
  jpeg_destroy_decompress(&cinfo);
  *pixels = buffer;
  return true;
}
}  // namespace

bool LoadJpegImageFromMemory(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height,
                             int* side) {
  return DecodeJpeg(data, size, pixels, width, height, side, nullptr, kMaxImageSide);
}

bool LoadJpegImage(const str& path, uint8_t** pixels, int* width, int* height, int* side, int maxSide) {
  *pixels = nullptr;
  if (maxSide > kMaxImageSide) maxSide = kMaxImageSide;
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!ReadWholeFile(path, &data, &size)) return false;
  bool ok = DecodeJpeg(data, size, pixels, width, height, side, path.c_str(), maxSide);
  delete[] data;
  return ok;
}
