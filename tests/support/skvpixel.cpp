// Reads colours off the screen of the X server in DISPLAY, for the drivers
// of the real-program tests, which look at a pixel many times a second
// while they wait: one small image asked of the server instead of a dump
// of the whole screen through a pipe of converters.
//
//   skvpixel X Y            "R G B" of that screen point
//   skvpixel min X Y W H    the darkest grey (0..255) in that area
//   skvpixel max X Y W H    the lightest grey in that area
//
// Greys weigh the channels as netpbm's ppmtopgm does, so the drivers' bounds
// read the same either way. A point or area off the screen prints nothing
// and exits with 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool gFailed = false;
int OnError(Display*, XErrorEvent*) {
  gFailed = true;
  return 0;
}

// The shift that brings a channel mask's lowest bit to bit 0, and its width.
void MaskShape(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  if (mask == 0) return;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++*shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++*bits;
  }
}

int Channel(unsigned long pixel, unsigned long mask) {
  int shift, bits;
  MaskShape(mask, &shift, &bits);
  if (bits == 0) return 0;
  unsigned long v = (pixel & mask) >> shift;
  unsigned long top = (1ul << bits) - 1;
  return static_cast<int>((v * 255 + top / 2) / top);
}

int Grey(int r, int g, int b) { return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5); }

bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: skvpixel X Y | skvpixel min|max X Y W H\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int x = 0, y = 0, w = 1, h = 1;
  enum { kPoint, kMin, kMax } mode = kPoint;
  if (argc == 3) {
    if (!ParseInt(argv[1], &x) || !ParseInt(argv[2], &y)) return Usage();
  } else if (argc == 6 && (std::strcmp(argv[1], "min") == 0 || std::strcmp(argv[1], "max") == 0)) {
    mode = std::strcmp(argv[1], "min") == 0 ? kMin : kMax;
    if (!ParseInt(argv[2], &x) || !ParseInt(argv[3], &y) || !ParseInt(argv[4], &w) || !ParseInt(argv[5], &h) ||
        w == 0 || h == 0)
      return Usage();
  } else {
    return Usage();
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "skvpixel: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(OnError);
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes) || x + w > attributes.width || y + h > attributes.height) {
    XCloseDisplay(display);
    return 1;
  }
  XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  XSync(display, False);
  if (image == nullptr || gFailed) {
    if (image != nullptr) XDestroyImage(image);
    XCloseDisplay(display);
    return 1;
  }
  int darkest = 255, lightest = 0;
  for (int j = 0; j < h; j++) {
    for (int i = 0; i < w; i++) {
      unsigned long pixel = XGetPixel(image, i, j);
      int r = Channel(pixel, image->red_mask), g = Channel(pixel, image->green_mask),
          b = Channel(pixel, image->blue_mask);
      if (mode == kPoint) std::printf("%d %d %d\n", r, g, b);
      int grey = Grey(r, g, b);
      if (grey < darkest) darkest = grey;
      if (grey > lightest) lightest = grey;
    }
  }
  if (mode == kMin) std::printf("%d\n", darkest);
  if (mode == kMax) std::printf("%d\n", lightest);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
