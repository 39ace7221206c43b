// A texture whose picture is one frame of a frame animation: the frames are
// rectangles of one sprite sheet, and before every draw the current frame
// is copied from the sheet into the texture's own surface, so whatever can
// draw a texture can draw an animation.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/sprite/animfile.h"
#include "engine/display/texture.h"

class TAnimatedTexture;
typedef boost::shared_ptr<TAnimatedTexture> TAnimatedTextureRef;

class TAnimatedTexture : public TTexture {
 public:
  SKV_PLAIN_CLASSID(TAnimatedTexture)

  // The live animation for the three names, or a new one read and loaded;
  // empty (and nothing left in the cache) when either step fails.
  static TAnimatedTextureRef Get(const str& animation, const str& image, const str& mask);
  static str MakeKey(const str& animation, const str& image, const str& mask);

  bool IsKindOf(TClassId id) const override;
  ~TAnimatedTexture() override;
  void Restore() override;
  void DrawSprite(const TVec2& pos, float alpha, float xScale, float yScale, float angle, const TVec2* registration,
                  const TColor* color, int flags, const TRect* src = nullptr) override;
  void DrawSprite(const TVec2& pos, float alpha, float scale, float angle, const TVec2* registration,
                  int flags) override;
  void DrawSprite(float x, float y, float alpha, float scale, float angle, int flags) override;
  void Draw(float x, float y, float alpha, float scale, const TRect* src) override;
  void DrawFast(int x, int y, const TRect* src, TTexture* dest) override;
  void LoadPalette(const str& name) override;

  // Finds the description (the name, then with ".xml", then with ".anm")
  // and reads it; non-empty image and mask names replace the file's.
  bool Load(const str& image, const str& mask);
  // The sheet and the texture's own surface, the size of the largest frame.
  bool LoadTextures();

  int GetFrameCount() const { return (int)mAnim.mFrames.size(); }
  int GetCurrentFrame() const { return mCurrentFrame; }
  // -1 (none) up to the frame count less one; anything else is ignored.
  void SetCurrentFrame(int frame);
  bool GetAnchor(const str& name, int* x, int* y) const;
  str GetScript() const { return mAnim.mScript; }
  // Brings the current frame into the surface; true when there is one to show.
  bool UpdateFrame();

  const TAnimDescription& GetDescription() const { return mAnim; }
  const str& GetName() const { return mName; }
  const str& GetFolder() const { return mFolder; }
  const TTextureRef& GetSheet() const { return mSheet; }
  // How often a frame was copied from the sheet (for tests and profiling).
  int GetCopyCount() const { return mCopies; }

 private:
  explicit TAnimatedTexture(const str& name) : mName(name) {}
  // The frame's registration point, moved by the centring in the surface.
  TVec2 HotSpot(const TAnimFrame& f) const;
  const float* FrameTransform(const TAnimFrame& f) const;

  str mName;
  str mFolder;
  str mPaletteName;
  TAnimDescription mAnim;
  int mCopiedFrame = -1;
  int mCurrentFrame = 0;
  int mCopies = 0;
  TTextureRef mSheet;
};
