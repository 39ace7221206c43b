/*
 * Scrolls a credits text up the screen in an endless loop, as three columns with a dark shadow
 * behind the letters. The constructor takes font, colours and file name from the shared script;
 * Init reads the file into three strings, builds a text and a shadow block from each, and measures
 * the loop. The first Draw starts the clock and the redraw task, and each Draw turns the elapsed
 * time into a scroll position through ScrollAt.
 */
#include "game/screens/credits.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/display/image.h"
#include "engine/base/log.h"
#include "game/screens/screenwindows.h"
#include "engine/base/task.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

const int kPauseMs = 3000;
const int kLoopMs = 20000;

// Invalidates the credits every 20 ms while their screen is on top; it
// stops once the window is gone.
class CreditsRedraw : public TTimedTask {
 public:
  CreditsRedraw(CreditsWindow* w, const boost::shared_ptr<bool>& alive) : mWindow(w), mAlive(alive) {
    Schedule(20, true, true, false);
  }
  bool Animate() override {
    // The task can outlive the window, so the shared flag is read before the raw pointer is used.
    if (!*mAlive) return false;
    mWindow->Invalidate();
    return true;
  }

 private:
  CreditsWindow* mWindow;
  boost::shared_ptr<bool> mAlive;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An empty line of a column: a blank keeps the line its height, so the
// three columns stay in step.
const char kEmptyLine[] = " \n";
// The letters' dark edge: a deep violet of the night sky, nearly opaque.
const float kShadowInk[3] = {0.08f, 0.04f, 0.12f};
const float kShadowAlpha = 0.85f;

}  // namespace

CreditsWindow::CreditsWindow() : mAlive(new bool(true)) {
  TWindowScript* s = screens::SharedScript();
  TColor white(1, 1, 1, 1);
  mFont = s ? s->FieldString("font", str()) : str();
  mFontSize = s ? (int)s->FieldNumber("fontsize", 16) : 16;
  // A size of 0 or less would divide by zero below: the default instead.
  if (mFontSize <= 0) {
    LogMessage("CreditsWindow: font size %d is not usable; 16 is used", mFontSize);
    mFontSize = 16;
  }
  mFontColor = s ? s->GetColor("fontcolor", white) : white;
  TColor header = s ? s->GetColor("headercolor", white) : white;
  mHeaderColor = str::Format("%02x%02x%02x", (int)(header.r * 255) & 0xff, (int)(header.g * 255) & 0xff,
                             (int)(header.b * 255) & 0xff);
  mFile = s ? s->FieldString("file", str()) : str();
}

// The redraw task keeps its own reference to the flag; clearing it makes the task's next Animate
// end instead of reaching a deleted window.
CreditsWindow::~CreditsWindow() {
  *mAlive = false;
  delete mLeft;
  delete mRight;
  delete mCenter;
  for (TTextBlock*& b : mShadow) {
    delete b;
    b = nullptr;
  }
}

// Each bracket is turned into mark-up by itself, so a heading may be just part of a line: " [Art]
// x " loses its outer blanks and becomes a bold, coloured Art, a plain x and one line break.
str CreditsWindow::FormatLine(const str& line) const {
  int a = 0, b = line.length();
  while (a < b && IsBlank(line.at(a))) ++a;
  while (b > a && IsBlank(line.at(b - 1))) --b;
  str out;
  for (int i = a; i < b; ++i) {
    char c = line.at(i);
    if (c == '[')
      out += str("<b><font color='") + mHeaderColor + "'>";
    else if (c == ']')
      out += "</font></b>";
    else
      out += c;
  }
  out += out.empty() ? kEmptyLine : "\n";
  return out;
}

void CreditsWindow::ReadFile() {
  if (mFile.empty()) return;
  // The assets folder first, then the plain name.
  str path = str("assets/") + mFile;
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!ReadWholeFile(path, &data, &size, kMaxFileBytes) && !ReadWholeFile(mFile, &data, &size, kMaxFileBytes)) {
    LogMessage("CreditsWindow: cannot read %s (missing, or over %d bytes); no credits shown", mFile.c_str(),
               kMaxFileBytes);
    return;
  }
  size_t i = 0;
  while (i < size) {
    // A line ends at a line break, or after kMaxLine characters, when the
    // rest goes on as the next line.
    size_t end = i;
    while (end < size && data[end] != '\n' && end - i < (size_t)kMaxLine) ++end;
    size_t len = end - i;
    if (len > 0 && data[i + len - 1] == '\r') --len;
    str line;
    for (size_t k = 0; k < len; ++k)
      if (data[i + k] != 0) line += (char)data[i + k];
    // A line break is stepped over, but a cut at kMaxLine loses nothing: 1500 characters become
    // lines of 1023 and 477.
    i = end < size && data[end] == '\n' ? end + 1 : end;
    // The first bar divides the line; later bars stay in the right-hand text. Either way each
    // column gains exactly one line break.
    int bar = line.find('|');
    if (bar >= 0) {
      mColumnText[0] += FormatLine(line.substr(0, bar));
      mColumnText[1] += FormatLine(line.substr(bar + 1));
      mColumnText[2] += kEmptyLine;
    } else {
      mColumnText[0] += kEmptyLine;
      mColumnText[1] += kEmptyLine;
      mColumnText[2] += FormatLine(line);
    }
  }
  delete[] data;
}

bool CreditsWindow::Init() {
  for (str& c : mColumnText) c = str();
  ReadFile();
  TWindowScript* s = screens::SharedScript();
  int h = s ? (int)s->FieldNumber("h", 350) : 350;
  // These blank lines part the end of the text from its repeat: 350 / 16 gives 21 of them, about
  // one window height.
  for (int k = 0; k < h / mFontSize; ++k)
    for (str& c : mColumnText) c += kEmptyLine;
  TFontSpec font;
  font.mFace = mFont;
  font.mSize = mFontSize;
  font.mColor = mFontColor;
  delete mLeft;
  delete mRight;
  delete mCenter;
  for (TTextBlock*& b : mShadow) {
    delete b;
    b = nullptr;
  }
  // Each text is laid out twice in a row, so when the scroll jumps back to 0 the first copy takes
  // the place of an identical second one.
  mLeft = CreateTextBlock(mColumnText[0] + mColumnText[0], 325, h, 1, font);
  mRight = CreateTextBlock(mColumnText[1] + mColumnText[1], 325, h, 1, font);
  mCenter = CreateTextBlock(mColumnText[2] + mColumnText[2], 700, h, 1, font);
  // The shadow's headings lose their colour too: the whole copy is dark.
  TFontSpec dark = font;
  dark.mColor = TColor(kShadowInk[0], kShadowInk[1], kShadowInk[2], font.mColor.a * kShadowAlpha);
  const str heading = str("color='") + mHeaderColor + "'";
  const str darkHeading = str::Format("color='%02x%02x%02x'", (int)(kShadowInk[0] * 255), (int)(kShadowInk[1] * 255),
                                      (int)(kShadowInk[2] * 255));
  const int widths[3] = {325, 325, 700};
  for (int k = 0; k < 3; ++k) {
    std::string text = (mColumnText[k] + mColumnText[k]).c_str();
    // The search goes on behind the replaced text, so it ends even if both colours are equal. The
    // ink comes out as color='140a1e'.
    for (size_t at = text.find(heading.c_str()); at != std::string::npos;
         at = text.find(heading.c_str(), at + darkHeading.length())) {
      text.replace(at, heading.length(), darkHeading.c_str());
    }
    mShadow[k] = CreateTextBlock(str(text.c_str()), widths[k], h, 1, dark);
  }
  TRect bounds;
  mLeft->GetBounds(&bounds);
  // The block holds two copies, so half its height is one round. The left column stands for the
  // three, which have equally many lines.
  mLoopHeight = (bounds.mY2 - bounds.mY1) / 2;
  mStart = 0;
  mStarted = false;
  return true;
}

// The position stays 0 during the pause, then covers mLoopHeight pixels in each kLoopMs. With a
// loop of 1000 pixels, 8000 ms is 5000 past the pause and gives 5000 * 1000 / 20000 = 250. The
// product is 64-bit because it would overflow an int for loops above about 107000 pixels.
int CreditsWindow::ScrollAt(int elapsed) const {
  int e = elapsed - kPauseMs;
  if (e < 0 || mLoopHeight <= 0) return 0;
  int64_t p = (int64_t)(e % kLoopMs) * mLoopHeight / kLoopMs;
  return (int)(p % mLoopHeight);
}

void CreditsWindow::Draw() {
  if (!mLeft) return;
  int now = GetPlatformTime();
  // The clock starts at the first draw, not in Init, so time spent before the screen shows does
  // not use up the pause.
  if (!mStarted) {
    mStarted = true;
    mStart = now;
    TWindowManager* wm = TWindowManager::Get();
    if (TModalWindow* top = wm ? wm->GetTopModal() : nullptr) top->AddTask(new CreditsRedraw(this, mAlive));
  }
  int p = ScrollAt(now - mStart);
  TRect screen;
  GetScreenRect(&screen);
  bool began = windraw::Begin2d();
  windraw::SetViewport(TRect(screen.mX1, screen.mY1 + 20, screen.mX2, screen.mY2 - 50));
  // Whole lines go to SetScroll and the rest shifts the blocks up: p = 250 with a font size of 16
  // is 15 lines and 10 pixels. The viewport hides what is pushed out above.
  int top = screen.mY1 + 20 - p % mFontSize;
  struct {
    TTextBlock* block;
    int x1, x2;
  } columns[] = {{mLeft, 50, 375}, {mRight, 425, 750}, {mCenter, 50, 750}};
  // A dark edge all round each letter, and a drop below it, under the text.
  static const int kShadowOffsets[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {2, 2}};
  for (int k = 0; k < 3; ++k) {
    TTextBlock* shadow = mShadow[k];
    if (!shadow) continue;
    shadow->SetScroll(p / mFontSize);
    for (auto& d : kShadowOffsets)
      shadow->Draw(TRect(columns[k].x1 + d[0], top + d[1], columns[k].x2 + d[0], screen.mY2 + d[1]), 1.0f, 0, 1.0f);
  }
  for (auto& c : columns) {
    c.block->SetScroll(p / mFontSize);
    c.block->Draw(TRect(c.x1, top, c.x2, screen.mY2), 1.0f, 0, 1.0f);
  }
  windraw::ResetViewport();
  if (began) windraw::End2d();
}
