// The check of an animation file's references, for the build tools and
// the asset lint.

#include "engine/sprite/animfile.h"
#include "engine/base/os/folders.h"
#include "engine/display/image.h"

namespace {
bool IsFile(const str& path) { return IsRegularFile(path.c_str()); }

// The picture a sheet name opens, as the texture loader looks for it.
str FindPicture(const str& folder, const str& name) {
  // Anything from the first '?' on is dropped before the search, so "hero?x" is looked for as
  // "hero".
  int options = name.find('?');
  str plain = options >= 0 ? name.substr(0, options) : name;
  for (const char* ext : {"", ".png", ".jpg"}) {
    // The name as given is tried first, so one that brings its own extension matches before ".png"
    // or ".jpg" is added.
    str path = folder + plain + ext;
    if (IsFile(path)) return path;
  }
  return str();
}

// The decoder follows the extension in the path, and the size comes from a full decode. The pixels
// start null and are freed on both outcomes, as the caller wants only the size.
bool PictureSize(const str& path, int* w, int* h) {
  uint8_t* pixels = nullptr;
  int side = 0;
  bool alpha = false;
  bool ok = path.find(".jpg", str::kIgnoreCase) >= 0 || path.find(".jpeg", str::kIgnoreCase) >= 0
                ? LoadJpegImage(path, &pixels, w, h, &side)
                : LoadPngImage(path, &pixels, w, h, &side, &alpha, str(), nullptr, false);
  FreeImage(pixels);
  return ok;
}
}  // namespace

std::vector<str> CheckAnimationFile(const str& path) {
  std::vector<str> problems;
  TAnimDescription anim;
  bool read = path.find(".anm", str::kIgnoreCase) >= 0 ? ReadAnimChunkFile(path, path, &anim)
                                                        : ReadAnimXmlFile(path, path, &anim);
  if (!read) {
    problems.push_back(path + ": the description does not read");
    return problems;
  }
  // The folder keeps its slash: "a/b/x.anm" gives "a/b/", ready to have a sheet name appended.
  int slash = path.find('/', str::kBackwards);
  str folder = slash < 0 ? str() : path.substr(0, slash + 1);
  str sheet = FindPicture(folder, anim.mImageName);
  if (sheet.empty()) {
    problems.push_back(path + ": the sheet " + anim.mImageName + " is missing");
  } else {
    int w = 0, h = 0;
    if (!PictureSize(sheet, &w, &h)) {
      problems.push_back(path + ": the sheet " + sheet + " does not load");
    } else {
      // Frames are compared only once the sheet's real size is known; the mask below is checked
      // for existence alone.
      for (const str& p : FindFramesOutsideSheet(anim, w, h)) problems.push_back(path + ": " + p);
    }
  }
  if (!anim.mMaskName.empty() && FindPicture(folder, anim.mMaskName).empty())
    problems.push_back(path + ": the mask " + anim.mMaskName + " is missing");
  return problems;
}
