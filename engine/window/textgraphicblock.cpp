// TTextGraphicBlock: the text windows' block over TTextGraphic.
#include "engine/window/textgraphicblock.h"

#include <cstring>

#include "engine/text/mvec.h"
#include "engine/display/texture.h"

const char kScriptDefaultFace[] = "font.mvec";

namespace {
// The script's stand-in name becomes the default font before the cache
// sees it; any other face goes to the cache as given, which opens only
// files of the fonts folder.
str FaceFor(const str& face) {
  if (std::strcmp(face.c_str(), kScriptDefaultFace) == 0) return str(kDefaultFontName);
  return face;
}
}  // namespace

// The colour is kept here as well as in the graphic, because GetColor answers from mColor without
// asking the graphic.
TTextGraphicBlock::TTextGraphicBlock(const str& text, int width, int height, int flags, const TFontSpec& font)
    : mGraphic(TTextGraphic::Create(text, width, height, flags, FaceFor(font.mFace), font.mSize, font.mColor)),
      mColor(font.mColor) {}

// The graphic came from TTextGraphic::Create, so it goes back through the matching Delete. The
// header deletes the copy operations, which keeps two blocks from releasing one graphic.
TTextGraphicBlock::~TTextGraphicBlock() { TTextGraphic::Delete(mGraphic); }

void TTextGraphicBlock::SetText(const str& text) { mGraphic->SetText(text); }

str TTextGraphicBlock::GetText() const { return mGraphic->GetText(); }

void TTextGraphicBlock::SetColor(const TColor& color) {
  // Both copies must change together: TText::SetColor compares a new colour with GetColor and
  // skips the call when they match, so a stale mColor would leave the text in the old colour.
  mColor = color;
  mGraphic->SetColor(color);
}

void TTextGraphicBlock::SetRotation(float degrees, int originX, int originY) {
  mGraphic->SetRotation(degrees, originX, originY);
}

void TTextGraphicBlock::GetBounds(TRect* out) const { mGraphic->GetBounds(out); }

int TTextGraphicBlock::GetLineCount() const { return mGraphic->GetLineCount(); }

int TTextGraphicBlock::GetMaxScroll(float scale, int lineSpacing) const {
  return mGraphic->GetMaxScroll(scale, lineSpacing);
}

int TTextGraphicBlock::GetScroll() const { return mGraphic->GetFirstLine(); }

void TTextGraphicBlock::SetScroll(int firstLine) { mGraphic->SetFirstLine(firstLine); }

str TTextGraphicBlock::GetLinkAt(const TPoint& p, int lineSpacing) const {
  return mGraphic->GetLinkAt(p, lineSpacing);
}

bool TTextGraphicBlock::SetHoverLink(const TPoint* p, int lineSpacing) {
  return mGraphic->SetHoverLink(p, lineSpacing);
}

void TTextGraphicBlock::Draw(const TRect& destination, float scale, int lineSpacing, float alpha) {
  mGraphic->Draw(destination, scale, lineSpacing, alpha, boost::shared_ptr<TTexture>());
}

void InstallTextGraphicBlocks() {
  // The lambda captures nothing, so it can outlive this call inside the stored factory. Whoever
  // calls CreateTextBlock owns the block; TText deletes its own in the destructor or at the next
  // Setup. Blocks made earlier keep their kind.
  SetTextBlockFactory([](const str& text, int width, int height, int flags, const TFontSpec& font) -> TTextBlock* {
    return new TTextGraphicBlock(text, width, height, flags, font);
  });
}
