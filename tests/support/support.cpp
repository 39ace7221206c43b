/*
 * Links a built pack into a test's folder entry by entry, and captures the X screen through a
 * shell pipeline.
 */
#include "support/support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

namespace skvtest {

void LinkPack(const std::filesystem::path& pack, const std::filesystem::path& assets) {
  std::filesystem::create_directories(assets);
  for (const auto& entry : std::filesystem::directory_iterator(pack)) {
    std::filesystem::path to = assets / entry.path().filename();
    if (entry.path().filename() != "metro") {
      // The link stores its target as given, so a relative pack path would resolve from the assets
      // folder; an existing name throws.
      std::filesystem::create_symlink(entry.path(), to);
      continue;
    }
    std::filesystem::create_directory(to);
    // With no link of this name, writing it creates a file here instead of following a link into
    // the pack.
    for (const auto& inner : std::filesystem::directory_iterator(entry.path()))
      if (inner.path().filename() != "metrospecnew.xml")
        std::filesystem::create_symlink(inner.path(), to / inner.path().filename());
  }
}

bool ScreenshotPng(const std::string& path) {
  std::string cmd = "xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '" + path + "' 2>/dev/null";
  // The status is that of pnmtopng, the pipeline's last command.
  return std::system(cmd.c_str()) == 0;
}

}  // namespace skvtest
