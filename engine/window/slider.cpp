// Slider: rail, knob, value and the 901 to 904 messages.
#include "engine/window/slider.h"

#include <cmath>

#include "engine/display/displayhandler.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "engine/display/texture.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
const char kSliderSource[] = "src/slider";
constexpr int kTriangleList = 4;

// Draw hands an array of these to the batch as raw vertices, so the order and size of the fields
// are a fixed layout.
struct TPixelVertex {
  float x, y, z, w;
  uint32_t diffuse, specular;
  float u, v;
};
}  // namespace

// The knob exists before Init, so textures and a position can be given to it early; until Init
// adds it as a child, the slider owns it.
Slider::Slider() : mKnob(new TBitmapWindow(true)) {}

Slider::~Slider() {
  if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  // Never adopted: the tree does not delete it.
  if (!mKnobAdopted) delete mKnob;
}

void Slider::Register() {
  if (TWindowManager* wm = TWindowManager::Get()) wm->RegisterWindowType("Slider", Slider::ClassId());
}

bool Slider::Init() {
  if (mInitialised) return true;
  mInitialised = true;
  TWindowManager* wm = TWindowManager::Get();
  TWindowScript* s = wm ? wm->GetScript() : nullptr;
  str names[6];
  float scale = 1.0f;
  if (s) {
    int w = s->FieldInt("w", 0), h = s->FieldInt("h", 0);
    // A table wider than tall, say w 200 and h 20, makes the slider horizontal; equal or absent
    // sizes leave it vertical. The hslider field can only turn it horizontal, not back.
    if (h < w) mHorizontal = true;
    const char* keys[6] = {"railtop", "railmid", "railbot", "sliderimage", "sliderrollimage", "name"};
    for (int i = 0; i < 6; i++) names[i] = s->FieldString(keys[i], str());
    scale = (float)s->FieldNumber("scale", 1.0);
    mYOffset = s->FieldInt("yoffset", 0);
    if (s->FieldBool("hslider", false)) mHorizontal = true;
  }
  mSliderTextures[0] = names[3].empty() ? TTextureRef() : TTexture::Get(names[3], 0);
  if (!mSliderTextures[0]) AssertFailed("mSliderTextures[0]", kSliderSource, 70);
  mSliderTextures[1] = names[4].empty() ? TTextureRef() : TTexture::Get(names[4], 0);
  if (!mSliderTextures[1]) AssertFailed("mSliderTextures[1]", kSliderSource, 71);
  if (!names[5].empty()) SetName(names[5]);
  // The scale must be set before the textures, since the thickness and the knob's picture both use
  // it.
  mScale = scale;
  boost::shared_ptr<TTexture> rail[3];
  for (int i = 0; i < 3; i++)
    if (!names[i].empty()) rail[i] = TTexture::Get(names[i], 0);
  SetRailTextures(rail[0], rail[1], rail[2]);
  SetKnobTextures(mSliderTextures[0], mSliderTextures[1]);
  // The knob's place depends on the sizes the two calls above have set.
  PlaceKnob();
  // Once added, the knob belongs to the window tree; if adding fails, the destructor still deletes
  // it.
  mKnobAdopted = AddChild(mKnob, true) || mKnobAdopted;
  return true;
}

void Slider::SetRailTextures(const boost::shared_ptr<TTexture>& top, const boost::shared_ptr<TTexture>& mid,
                             const boost::shared_ptr<TTexture>& bottom) {
  mRail[0] = top;
  mRail[1] = mid;
  mRail[2] = bottom;
  UpdateThickness();
}

void Slider::SetKnobTextures(const boost::shared_ptr<TTexture>& normal, const boost::shared_ptr<TTexture>& roll) {
  mSliderTextures[0] = normal;
  mSliderTextures[1] = roll;
  mKnob->SetTexture(normal, mScale);
  UpdateThickness();
}

void Slider::UpdateThickness() {
  // The widest part decides: an offset of -3 and a knob 16 wide need 19, more than a rail 30 wide
  // at scale 0.5, which needs 15. Only the size across the rail is changed.
  int t = std::abs(mYOffset) + mKnob->GetWidth();
  for (const auto& r : mRail)
    if (r) t = std::max(t, (int)(r->GetWidth() * mScale));
  mThickness = t;
  if (mHorizontal)
    SetSize(GetWidth(), t);
  else
    SetSize(t, GetHeight());
}

// The knob travels the length less its own size, so that value 1 sets it flush with the end: in a
// height of 200, a knob of 20 stands at 90 for value 0.5 and at 180 for value 1.
void Slider::PlaceKnob() {
  if (mHorizontal)
    mKnob->SetPosition((int)(mValue * (GetWidth() - mKnob->GetWidth())), mYOffset);
  else
    mKnob->SetPosition(mYOffset, (int)(mValue * (GetHeight() - mKnob->GetHeight())));
}

void Slider::Notify(int type) {
  if (TWindow* parent = GetParent()) parent->SendMessage(new TMessage(type, GetName()));
}

void Slider::SetValue(float value, bool quiet) {
  // NaN would fail both comparisons of the clamp and pass through it unchanged, so it becomes 0
  // first.
  if (!(value == value)) value = 0;
  mValue = value < 0 ? 0 : value > 1 ? 1 : value;
  PlaceKnob();
  // A parent that corrects the value while handling kSliderMoved must pass quiet, or the
  // correction would send the message again; ScrolledWindow does so when it snaps to an end.
  if (!quiet) Notify(kSliderMoved);
}

void Slider::ShowKnob(bool on) {
  if (on)
    mKnob->SetFlags(kWindowVisible);
  else
    mKnob->ClearFlags(kWindowVisible);
  Invalidate();
}

TRect Slider::KnobRect() const { return mKnob->GetRect(); }

void Slider::ShowRoll(bool roll) {
  const boost::shared_ptr<TTexture>& t = mSliderTextures[roll ? 1 : 0];
  if (t && mKnob->GetTexture() != t) {
    mKnob->SetTexture(t, mScale);
    mKnob->Invalidate();
  }
}

bool Slider::OnMouseDown(const TPoint& p) {
  if (!mKnob || !mKnobAdopted) return false;
  TRect k = KnobRect();
  if (rects::Contains(k, p.mX, p.mY)) {
    mDragging = 1;
    if (TWindowManager* wm = TWindowManager::Get()) wm->SetCapture(this);
    return true;
  }
  // A press off the knob does not move it here; the parent gets a page message and may set the
  // value. With the knob at 90 to 110, a press at 40 is a page up.
  bool before = mHorizontal ? p.mX < k.mX1 : p.mY < k.mY1;
  Notify(before ? kScrollPageUp : kScrollPageDown);
  return true;
}

bool Slider::OnMouseMove(const TPoint& p) {
  TWindowManager* wm = TWindowManager::Get();
  bool onKnob = rects::Contains(KnobRect(), p.mX, p.mY);
  ShowRoll(onKnob || mDragging);
  bool inside = rects::Contains(TRect(0, 0, GetWidth(), GetHeight()), p.mX, p.mY);
  if (wm) {
    // Capturing while the pointer merely hovers lets the slider hear of points outside it, and so
    // take back the knob's rollover look.
    if (inside || mDragging) {
      wm->SetCapture(this);
    } else {
      wm->ReleaseCapture(this);
      ShowRoll(false);
    }
  }
  if (!mDragging) return false;
  float length = mHorizontal ? (float)GetWidth() : (float)GetHeight();
  float at = mHorizontal ? (float)p.mX : (float)p.mY;
  // Dividing by the full length keeps the pointer on the knob: at 50 of 200 the value is 0.25, a
  // knob of 20 goes to 45, and 50 lies within 45 to 65. Past the ends SetValue clamps.
  SetValue(length > 0 ? at / length : 0, false);
  return true;
}

bool Slider::OnMouseUp(const TPoint& p) {
  if (!mDragging) return false;
  TWindowManager* wm = TWindowManager::Get();
  if (wm) wm->ReleaseCapture(this);
  // Cleared before kSliderReleased is sent, so that a parent asking IsDragging in its handler gets
  // false.
  mDragging = 0;
  ShowRoll(rects::Contains(KnobRect(), p.mX, p.mY));
  if (!rects::Contains(TRect(0, 0, GetWidth(), GetHeight()), p.mX, p.mY)) {
    if (wm) wm->ReleaseCapture(this);
    ShowRoll(false);
  }
  Notify(kSliderReleased);
  return true;
}

bool Slider::OnMouseLeave() {
  TWindowManager* wm = TWindowManager::Get();
  // The window manager tells the capturing slider of every point outside
  // it; a drag goes on past the ends while the button is held, and its
  // release reports it.
  if (mDragging && wm && wm->IsLeftButtonHeld()) return true;
  ShowRoll(false);
  if (wm) wm->ReleaseCapture(this);
  mDragging = 0;
  return true;
}

void Slider::Draw() {
  for (const auto& r : mRail)
    if (!r) return;  // every piece is needed to lay out the rail
  TPlatform* platform = GetPlatform();
  if (!platform || !windraw::Begin2d()) return;
  platform->SetBlendMode(0);
  platform->SetCullMode(1);
  TRect screen;
  GetScreenRect(&screen);
  int length = mHorizontal ? GetWidth() : GetHeight();
  int across = mHorizontal ? GetHeight() : GetWidth();
  // The end pieces keep their image's height and the middle one is stretched over the rest: a
  // length of 200 with ends of 12 leaves 176.
  int pieceLen[3] = {mRail[0]->GetHeight(), 0, mRail[2]->GetHeight()};
  pieceLen[1] = length - pieceLen[0] - pieceLen[2];
  int along = 0;
  static const float kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 3; i++) {
    const TTextureRef& t = mRail[i];
    int imageW = t->GetWidth(), imageH = t->GetHeight();
    TPoint surface = t->GetSurfaceSize();
    // An image may fill only part of its surface, so the texture coordinates stop where it ends:
    // 48 of 64 texels give 0.75.
    float su = surface.mX > 0 ? (float)imageW / surface.mX : 1.0f;
    float sv = surface.mY > 0 ? (float)imageH / surface.mY : 1.0f;
    int offset = (across - imageW) / 2;
    TPixelVertex v[6];
    for (int c = 0; c < 6; c++) {
      float cx = kCorners[c][0], cy = kCorners[c][1];
      // The image's height runs along the rail in both directions of slider; for a horizontal one
      // the axes are swapped below, which turns the pieces on their side.
      float acrossPos = offset + cx * imageW, alongPos = along + cy * pieceLen[i];
      v[c].x = screen.mX1 + (mHorizontal ? alongPos : acrossPos) - 0.5f;
      v[c].y = screen.mY1 + (mHorizontal ? acrossPos : alongPos) - 0.5f;
      v[c].z = 0.1f;
      v[c].w = 0.5f;
      v[c].diffuse = 0xFFFFFFFF;
      v[c].specular = 0xFF000000;
      v[c].u = cx * su;
      v[c].v = cy * sv;
    }
    platform->SetTexture(t);
    TVertexBatch batch(TVertexBatch::Kind2{}, v, 6);
    platform->DrawVertices(kTriangleList, batch);
    along += pieceLen[i];
  }
  windraw::End2d();
}
