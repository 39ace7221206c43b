// The text block of the text windows over the real layout: a TTextGraphic
// laid out in the program's vector fonts, drawn through the rasteriser,
// with its links and its scroll position.
#pragma once

#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"

// The face a window script gives a text that names no font. No such file
// ships: the text engine reads faces from the fonts folder only, so this
// name stands for the default font.
extern const char kScriptDefaultFace[];

class TTextGraphicBlock : public TTextBlock {
 public:
  TTextGraphicBlock(const str& text, int width, int height, int flags, const TFontSpec& font);
  ~TTextGraphicBlock() override;
  TTextGraphicBlock(const TTextGraphicBlock&) = delete;
  TTextGraphicBlock& operator=(const TTextGraphicBlock&) = delete;

  void SetText(const str& text) override;
  str GetText() const override;
  void SetColor(const TColor& color) override;
  TColor GetColor() const override { return mColor; }
  void SetRotation(float degrees, int originX, int originY) override;
  void GetBounds(TRect* out) const override;
  int GetLineCount() const override;
  int GetMaxScroll(float scale, int lineSpacing) const override;
  int GetScroll() const override;
  void SetScroll(int firstLine) override;
  str GetLinkAt(const TPoint& p, int lineSpacing) const override;
  bool SetHoverLink(const TPoint* p, int lineSpacing) override;
  void Draw(const TRect& destination, float scale, int lineSpacing, float alpha) override;

  const TTextGraphic* GetGraphic() const { return mGraphic; }

 private:
  TTextGraphic* mGraphic;
  TColor mColor;
};

// Makes the text windows (and every other text block user) lay out with
// TTextGraphicBlock from now on.
void InstallTextGraphicBlocks();
