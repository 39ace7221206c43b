// TAnimatedTexture: the description, the sheet, and the frame copy that
// precedes every draw.
#include "engine/sprite/animatedtexture.h"

#include "engine/display/displayhost.h"
#include "engine/base/log.h"
#include "engine/script/script.h"
#include "engine/display/texturedata.h"

namespace {
bool ContainsNoCase(const str& text, const char* part) { return text.find(part, str::kIgnoreCase) >= 0; }

bool In2d() {
  TDisplayHost* host = GetDisplayHost();
  return host && host->IsIn2d();
}

// The folder part of a name, up to and including its last separator.
str FolderOf(const str& name) {
  // Both separators are tried and the later one wins: "fx/star" gives "fx/", and "star" gives an
  // empty folder.
  int slash = name.find('/', str::kBackwards);
  int back = name.find('\\', str::kBackwards);
  int cut = slash > back ? slash : back;
  return cut < 0 ? str() : name.substr(0, cut + 1);
}

// Options appended to a sheet path that may carry options already.
str WithOptions(const str& path, const char* options) {
  // "hero.png" becomes "hero.png?slow", while "hero.png?a" becomes "hero.png?a,slow".
  return path + (path.find('?') >= 0 ? "," : "?") + options;
}
}  // namespace

// Both colons are written even for empty names, so image "b" without a mask ("a:b:") differs from
// mask "b" without an image ("a::b").
str TAnimatedTexture::MakeKey(const str& animation, const str& image, const str& mask) {
  return animation + ":" + image + ":" + mask;
}

TAnimatedTextureRef TAnimatedTexture::Get(const str& animation, const str& image, const str& mask) {
  str key = MakeKey(animation, image, mask);
  TAssetCache* cache = GetAssetCache();
  if (cache) {
    TAssetRef held = cache->Find(key);
    // The cache holds other kinds of asset too, so the kind is checked before the static cast.
    if (held && held->IsKindOf(&TAnimatedTexture::ClassId)) return boost::static_pointer_cast<TAnimatedTexture>(held);
  }
  TAnimatedTextureRef t(new TAnimatedTexture(animation));
  if (cache) cache->Add(key, t);
  // LoadTextures needs the names and frame sizes that Load reads, so it runs only after Load
  // succeeds. If either fails, the entry added above is taken out again.
  if (!t->Load(image, mask) || !t->LoadTextures()) {
    t.reset();
    if (cache) cache->Remove(key);
  }
  return t;
}

bool TAnimatedTexture::IsKindOf(TClassId id) const {
  return id == &TAnimatedTexture::ClassId || TTexture::IsKindOf(id);
}

TAnimatedTexture::~TAnimatedTexture() {}

bool TAnimatedTexture::Load(const str& image, const str& mask) {
  str path = TScript::FindFile(mName);
  if (path.empty()) path = TScript::FindFile(mName + ".xml");
  if (path.empty()) path = TScript::FindFile(mName + ".anm");
  if (path.empty()) {
    LogMessage("Animation %s not found", mName.c_str());
    return false;
  }
  bool ok;
  // The path that was found decides the format, since mName may lack the extension the search
  // added. A path with neither extension fails.
  if (ContainsNoCase(path, ".xml"))
    ok = ReadAnimXmlFile(path, mName, &mAnim);
  else if (ContainsNoCase(path, ".anm"))
    ok = ReadAnimChunkFile(path, mName, &mAnim);
  else
    ok = false;
  if (!ok) return false;
  // Image and mask names are looked up relative to this folder, including names passed in by the
  // caller.
  mFolder = FolderOf(mName);
  // Replaced after the read, so the description file cannot overwrite the caller's choice.
  if (!image.empty()) mAnim.mImageName = image;
  if (!mask.empty()) mAnim.mMaskName = mask;
  return true;
}

bool TAnimatedTexture::LoadTextures() {
  str imagePath = mFolder + mAnim.mImageName;
  if (mAnim.mMaskName.empty()) {
    imagePath = WithOptions(imagePath, "slow,alpha,simple");
    mSheet = TTexture::GetSimple(imagePath);
  } else {
    imagePath = WithOptions(imagePath, "slow,simple");
    mSheet = TTexture::GetMasked(imagePath, mFolder + mAnim.mMaskName, 0);
  }
  LogMessage("TAnimatedTexture::LoadTextures: %s", imagePath.c_str());
  TTextureData* data = GetData();
  bool surface = false;
  if (data) {
    data->Set(TTextureData::kAlpha, true);
    // Sized for the largest frame, so every smaller one fits and can be centred.
    surface = data->CreateSurface(mAnim.mMaxWidth, mAnim.mMaxHeight);
  }
  // Loading goes on after this failure so that problems with the sheet are logged too; the final
  // return still reports it.
  if (!surface) LogMessage("ERROR: Unable to create destination texture for animation %s!", mName.c_str());
  if (!mSheet) {
    LogMessage("ERROR: Unable to load image %s for animation %s!", mAnim.mImageName.c_str(), mName.c_str());
    return false;
  }
  // A frame outside its sheet would copy pixels that are not there.
  std::vector<str> outside = FindFramesOutsideSheet(mAnim, mSheet->GetWidth(), mSheet->GetHeight());
  for (const str& problem : outside) LogMessage("Animation %s: %s", mName.c_str(), problem.c_str());
  return surface && outside.empty();
}

// Only the index changes here; the pixels are copied by UpdateFrame when something is drawn.
void TAnimatedTexture::SetCurrentFrame(int frame) {
  if (frame >= -1 && frame < GetFrameCount()) mCurrentFrame = frame;
}

// The first anchor with the name wins. Its position is returned as stored, without the centring
// shift HotSpot adds, and x and y stay untouched when the result is false.
bool TAnimatedTexture::GetAnchor(const str& name, int* x, int* y) const {
  if (mCurrentFrame < 0 || mCurrentFrame >= GetFrameCount()) return false;
  for (const TAnimAnchor& a : mAnim.mFrames[(size_t)mCurrentFrame].mAnchors) {
    if (a.mName != name) continue;
    if (x) *x = a.mX;
    if (y) *y = a.mY;
    return true;
  }
  return false;
}

bool TAnimatedTexture::UpdateFrame() {
  if (mCurrentFrame < 0 || mCurrentFrame >= GetFrameCount()) return false;
  const TAnimFrame& f = mAnim.mFrames[(size_t)mCurrentFrame];
  if (mCurrentFrame != mCopiedFrame) {
    // Frames cut from the same rectangle share the copy already made.
    const TAnimFrame* old = mCopiedFrame >= 0 && mCopiedFrame < GetFrameCount()
                                ? &mAnim.mFrames[(size_t)mCopiedFrame] : nullptr;
    bool same = old && old->mX == f.mX && old->mY == f.mY && old->mW == f.mW && old->mH == f.mH;
    // A frame of width 0 is a blank one: the surface keeps its old pixels, and the false result
    // tells the callers to draw nothing.
    if (!same && f.mW != 0 && mSheet) {
      // Without this, the edges of a larger earlier frame would show around a smaller one.
      Clear();
      TRect src(f.mX, f.mY, f.mX + f.mW, f.mY + f.mH);
      // Centres the frame: one 40 wide in a texture 64 wide starts at (64 - 40) / 2 = 12.
      mSheet->DrawFast((GetWidth() - f.mW) / 2, (GetHeight() - f.mH) / 2, &src, this);
      mCopies++;
    }
    // Recorded for a blank frame as well. Its zero width then differs from the next real frame's,
    // which forces a new copy.
    mCopiedFrame = mCurrentFrame;
  }
  return f.mW != 0;
}

TVec2 TAnimatedTexture::HotSpot(const TAnimFrame& f) const {
  // A registration x of 10 in a frame 40 wide becomes 10 + 12 = 22 in a texture 64 wide.
  return TVec2((float)(f.mRegX + (GetWidth() - f.mW) / 2), (float)(f.mRegY + (GetHeight() - f.mH) / 2));
}

const float* TAnimatedTexture::FrameTransform(const TAnimFrame& f) const {
  return mAnim.HasFrameTransforms() ? f.mTransform : nullptr;
}

void TAnimatedTexture::DrawSprite(const TVec2& pos, float alpha, float xScale, float yScale, float angle,
                                  const TVec2* registration, const TColor* color, int flags, const TRect* src) {
  if (!In2d()) {
    // The texture's own form logs the misuse and draws nothing.
    TTexture::DrawSprite(pos, alpha, xScale, yScale, angle, registration, color, flags, src);
    return;
  }
  if (!UpdateFrame() || !GetData()) return;
  const TAnimFrame& f = mAnim.mFrames[(size_t)mCurrentFrame];
  // A registration from the caller is taken as a position in the whole surface and gets no
  // centring shift.
  TVec2 hot = registration ? *registration : HotSpot(f);
  GetData()->DrawSprite(pos, alpha, xScale, yScale, angle, &hot, color ? *color : TColor(1, 1, 1, 1), flags,
                        FrameTransform(f), src);
}

// The shorter forms all end in the long one, so the frame is brought up to date in one place.
void TAnimatedTexture::DrawSprite(const TVec2& pos, float alpha, float scale, float angle, const TVec2* registration,
                                  int flags) {
  DrawSprite(pos, alpha, scale, scale, angle, registration, nullptr, flags, nullptr);
}

void TAnimatedTexture::DrawSprite(float x, float y, float alpha, float scale, float angle, int flags) {
  DrawSprite(TVec2(x, y), alpha, scale, angle, nullptr, flags);
}

void TAnimatedTexture::Draw(float x, float y, float alpha, float scale, const TRect* src) {
  // Outside 2D the frame is not updated and the call goes straight to the base class.
  if (In2d() && !UpdateFrame()) return;
  TTexture::Draw(x, y, alpha, scale, src);
}

void TAnimatedTexture::DrawFast(int x, int y, const TRect* src, TTexture* dest) {
  if (In2d() && !UpdateFrame()) return;
  TTexture::DrawFast(x, y, src, dest);
}

void TAnimatedTexture::Restore() {
  // Forgets the copied frame, so the next draw fills the surface again even if the frame index has
  // not changed.
  mCopiedFrame = -1;
  TTexture::Restore();
}

void TAnimatedTexture::LoadPalette(const str& name) {
  if (mSheet) mSheet->LoadPalette(name);
  // The copy in the surface was made with the old palette and must be made again; loading the same
  // name keeps it.
  if (name != mPaletteName) mCopiedFrame = -1;
  mPaletteName = name;
}
