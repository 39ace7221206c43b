// The credits screen's body: a text file in three columns (left|right
// pairs, centred lines, [headings]) that scrolls up in a seamless loop
// after a short pause.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/base/displaytypes.h"
#include "engine/base/str.h"
#include "engine/window/window.h"

class TTextBlock;

class CreditsWindow : public TWindow {
 public:
  SKV_DYNAMIC_CLASSID(CreditsWindow)
  // Larger credits files are refused whole, with a log line.
  static constexpr int kMaxFileBytes = 256 * 1024;
  static constexpr int kMaxLine = 1023;

  CreditsWindow();
  ~CreditsWindow() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool Init() override;
  void Draw() override;

  // One line of the file with its ends trimmed and [ ] made a heading.
  str FormatLine(const str& line) const;
  // The scroll position in pixels after that many ms since the first draw.
  int ScrollAt(int elapsed) const;
  const str& GetColumnText(int column) const { return mColumnText[column]; }
  int GetLoopHeight() const { return mLoopHeight; }
  int GetFontSize() const { return mFontSize; }
  const str& GetHeaderColor() const { return mHeaderColor; }

 private:
  void ReadFile();

  str mFont;
  int mFontSize = 16;
  TColor mFontColor;
  str mHeaderColor;
  str mFile;
  TTextBlock* mLeft = nullptr;
  TTextBlock* mRight = nullptr;
  TTextBlock* mCenter = nullptr;
  // The same columns in a dark ink, drawn around each letter first so the
  // text reads over the busy city low on the backdrop.
  TTextBlock* mShadow[3] = {nullptr, nullptr, nullptr};
  // Left, right and centre, each line ending in "\n".
  str mColumnText[3];
  int mStart = 0;
  bool mStarted = false;
  int mLoopHeight = 0;
  boost::shared_ptr<bool> mAlive;
};
