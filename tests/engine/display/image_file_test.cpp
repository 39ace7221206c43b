// Image files are read like every other file: a FIFO or a device in place
// of an image is refused at once and named in the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/display/image.h"
#include "engine/base/log.h"
#include "support/hostile_files.h"

TEST(ImageFile, HostileImageFilesAreRefusedAtOnceAndLogged) {
  hostile::TLogFolder folder("skv_imagefile");
  struct Case {
    const char* name;
    hostile::Kind kind;
  } cases[] = {{"fifo", hostile::Kind::kFifo}, {"/dev/zero", hostile::Kind::kDevZero}};
  std::string f = folder.Path("picture");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Make(f, c.kind);
    unsigned before = GetLogWritePosition();
    {
      hostile::FifoGuard guard(f);
      uint8_t* pixels = nullptr;
      int width = 0, height = 0, side = 0;
      bool alpha = false;
      EXPECT_FALSE(LoadPngImage(str(f.c_str()), &pixels, &width, &height, &side, &alpha, str(), nullptr, false));
      EXPECT_FALSE(LoadJpegImage(str(f.c_str()), &pixels, &width, &height, &side));
      uint8_t* data = nullptr;
      size_t size = 0;
      EXPECT_FALSE(ReadWholeFile(str(f.c_str()), &data, &size));
      EXPECT_FALSE(guard.Fired()) << "the reader waited on the file";
    }
    EXPECT_NE(hostile::LogSince(before).find("File " + f + " refused: not a regular file"), std::string::npos);
    hostile::Remove(f);
  }
}
