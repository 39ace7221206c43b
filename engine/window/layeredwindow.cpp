// TBitmapWindow, TLayeredWindow and TButton.
#include "engine/window/layeredwindow.h"

#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/sound/sound.h"
#include "engine/display/texture.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
const char kLayeredWindowSource[] = "src/core/layeredwindow";
// Shared by all buttons and not owned here. While it is null, each button plays its own loaded
// sounds.
TButtonSoundPlayer* gSoundPlayer = nullptr;
}  // namespace

// ---- TBitmapWindow

TBitmapWindow::TBitmapWindow(bool cacheable) {
  if (cacheable) mFlags |= kWindowCacheable;
}

// The texture's source name is adopted only when the window has no name yet. A null texture leaves
// the size as it was. Sizes round to nearest: 33 pixels at scale 1.5 give 50.
void TBitmapWindow::SetTexture(const boost::shared_ptr<TTexture>& texture, float scale) {
  if (mName.empty() && texture) mName = texture->GetSourceName();
  mTexture = texture;
  mScale = scale;
  if (texture)
    SetSize((int)(texture->GetWidth() * scale + 0.5f), (int)(texture->GetHeight() * scale + 0.5f));
}

void TBitmapWindow::Draw() {
  if (!mTexture) return;
  bool began = windraw::Begin2d();
  TRect screen;
  GetScreenRect(&screen);
  std::vector<TRect> areas;
  if (mDirtyRects && !mDirtyRects->empty())
    areas.assign(mDirtyRects->begin(), mDirtyRects->end());
  else
    areas.push_back(TRect(0, 0, GetWidth(), GetHeight()));
  bool blended = !mTexture->IsSimple() && (mScale != 1.0f || mAlpha != 1.0f || mTexture->HasAlpha());
  for (const TRect& r : areas) {
    if (blended) {
      // The area is in window pixels; the picture's part of it is that
      // area before the scale.
      float s = mScale > 0 ? mScale : 1.0f;
      // Rounding outwards covers the whole dirty area, and drawing from the rounded source corner
      // keeps the picture aligned with earlier paints. At scale 2, an area from 3 to 7 takes
      // source columns 1 to 4 and is drawn from 2 to 8.
      TRect src((int)std::floor(r.mX1 / s), (int)std::floor(r.mY1 / s), (int)std::ceil(r.mX2 / s),
                (int)std::ceil(r.mY2 / s));
      mTexture->Draw((float)screen.mX1 + src.mX1 * s, (float)screen.mY1 + src.mY1 * s, mAlpha, mScale, &src);
    } else {
      mTexture->DrawFast(screen.mX1 + r.mX1, screen.mY1 + r.mY1, &r, nullptr);
    }
  }
  if (began) windraw::End2d();
}

// ---- TLayeredWindow

TLayeredWindow::TLayeredWindow(int layers) : mNumberOfLayers(layers < 1 ? 1 : layers), mLayers(mNumberOfLayers) {}

// Layer -1 shows the children of layer 0, but puts AddChild into the mode where a new child joins
// every layer.
void TLayeredWindow::SelectLayer(int layer) {
  if (layer >= mNumberOfLayers) {
    AssertFailed("layer<mNumberOfLayers", kLayeredWindowSource, __LINE__);
    return;
  }
  if (layer < -1 || layer == mLayer) return;
  mLayer = layer;
  // Everything is hidden first and the chosen layer shown afterwards, so a child that belongs to
  // several layers ends up visible.
  for (TWindow* c : mChildren) c->ClearFlags(kWindowVisible);
  for (TWindow* c : mLayers[layer < 0 ? 0 : layer]) c->SetFlags(kWindowVisible);
  Invalidate();
}

// With no layer selected the child joins all of them, otherwise only the current one. A child
// already in a list is not added twice.
bool TLayeredWindow::AddChild(TWindow* child, bool init) {
  if (!TWindow::AddChild(child, init)) return false;
  auto append = [child](std::list<TWindow*>& l) {
    for (TWindow* w : l)
      if (w == child) return;
    l.push_back(child);
  };
  if (mLayer < 0)
    for (auto& l : mLayers) append(l);
  else
    append(mLayers[mLayer]);
  return true;
}

void TLayeredWindow::RemoveChild(TWindow* child) {
  TWindow::RemoveChild(child);
  // A child may be in several layers, and one left behind would be a stale pointer for
  // SelectLayer.
  for (auto& l : mLayers) l.remove(child);
}

// ---- commands

TScriptCommand::~TScriptCommand() { delete mFunction; }

// A button named "ok" sends "LuaAction:ok" together with the function. The command keeps mFunction
// and deletes it in its destructor.
void TScriptCommand::Execute(TButton* button) {
  TWindowManager* wm = TWindowManager::Get();
  if (!wm) return;
  wm->SendToScript(new TMessage(kLuaAction, str("LuaAction:") + button->GetName()), mFunction);
}

// ---- TButton

void TButton::SetSoundPlayer(TButtonSoundPlayer* player) { gSoundPlayer = player; }

// The low four bits of mStateWord hold the kind and the next three the state. Kinds other than
// push get a fourth layer, for rolled over while checked.
TButton::TButton(int kind) : TLayeredWindow(kind == kPush ? 3 : 4), mStateWord(kind & 0xf) {}

TButton::~TButton() {
  if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  delete mCommand;
}

bool TButton::Init() {
  SetState(kNormal);
  return true;
}

void TButton::SetFlags(int creationFlags) {
  // The group mark goes into the window flags because SetChecked looks for it on every sibling,
  // whether button or not.
  if (creationFlags & kCreateBeginGroup) mFlags |= kWindowGroupStart;
  if (creationFlags & kCreateSendToParent) mButtonFlags |= kSendToParent;
  if (creationFlags & kCreateClose) mButtonFlags |= kCloseButton;
  if (creationFlags & kCreateDefault) mButtonFlags |= kDefaultButton;
}

void TButton::SetSound(int index, const str& path) {
  if (index < 0 || index > 2) return;
  mSoundPaths[index] = path;
  mSounds[index] = path.empty() ? boost::shared_ptr<TSound>() : TSound::Get(path.c_str(), true, 0);
}

// An empty path silences the slot even when a shared player is set, and that player takes
// precedence over the button's own sound.
void TButton::PlaySlot(int slot) {
  if (slot < 0 || slot > 2 || mSoundPaths[slot].empty()) return;
  if (gSoundPlayer)
    gSoundPlayer->Play(this, slot, mSoundPaths[slot]);
  else if (mSounds[slot])
    mSounds[slot]->Play(false);
}

void TButton::SetMaskPixels(const uint32_t* pixels, int width, int height) {
  mMask.assign(pixels, pixels + (size_t)(width > 0 && height > 0 ? width * height : 0));
  mMaskWidth = width > 0 ? width : 0;
  mMaskHeight = height > 0 ? height : 0;
}

void TButton::SetMask(const boost::shared_ptr<TTexture>& texture) {
  if (!texture) return;
  uint8_t* pixels = nullptr;
  int w = 0, h = 0, pitch = 0;
  if (!texture->Lock(&pixels, &w, &h, &pitch)) return;
  if (pixels && w > 0 && h > 0 && pitch >= w * 4) {
    std::vector<uint32_t> copy((size_t)w * h);
    // Rows are copied one at a time because the texture's pitch may be wider than its pixels.
    for (int y = 0; y < h; y++) std::memcpy(&copy[(size_t)y * w], pixels + (size_t)y * pitch, (size_t)w * 4);
    SetMaskPixels(copy.data(), w, h);
  }
  texture->Unlock();
}

void TButton::SetCommand(TButtonCommand* command) {
  // The button owns its command, so setting the same one again must return before the delete.
  if (command == mCommand) return;
  delete mCommand;
  mCommand = command;
}

void TButton::SetLabel(const str& text) {
  if (TText* t = CastToText(FindChild("label", -1))) t->SetText(text);
}

str TButton::GetLabel() {
  TText* t = CastToText(FindChild("label", -1));
  return t ? t->GetText() : str();
}

// Without a mask only the rectangle counts. With one, the point is scaled to a texel, and a nearly
// black texel (all three channels below 20) is outside. In a window 100 wide with a mask of 50, x
// = 99 reads column 49, and x = 100 is limited to 49. An outside result also calls OnMouseLeave,
// so asking can reset the button.
bool TButton::IsOutside(const TPoint& p) {
  bool outside = !rects::Contains(TRect(0, 0, GetWidth(), GetHeight()), p.mX, p.mY);
  if (!outside && mMaskWidth > 0 && mMaskHeight > 0 && GetWidth() > 0 && GetHeight() > 0) {
    // The far edges belong to the window but lie past the mask's last texel.
    int col = (int)((int64_t)p.mX * mMaskWidth / GetWidth());
    int row = (int)((int64_t)p.mY * mMaskHeight / GetHeight());
    if (col >= mMaskWidth) col = mMaskWidth - 1;
    if (row >= mMaskHeight) row = mMaskHeight - 1;
    uint32_t px = mMask[(size_t)row * mMaskWidth + col];
    int b = px & 0xff, g = (px >> 8) & 0xff, r = (px >> 16) & 0xff;
    outside = b < 20 && g < 20 && r < 20;
  }
  if (outside) OnMouseLeave();
  return outside;
}

// The state doubles as the sound slot. Pressing is silent here; the click sounds in OnMouseUp.
void TButton::ShowState(int state, int previous) {
  if (state != previous && state != kPressed) PlaySlot(state);
  int layer;
  if (GetKind() == kPush) {
    layer = state == kPressed ? 1 : state == kRolledOver ? 2 : 0;
  } else if (IsChecked()) {
    // A checked button rests on layer 1 and shows layer 0 while pressed, the reverse of an
    // unchecked one, so the press previews the result.
    layer = state == kPressed ? 0 : state == kRolledOver ? 3 : 1;
  } else {
    layer = state == kPressed ? 1 : state == kRolledOver ? 2 : 0;
  }
  if (layer < mNumberOfLayers) SelectLayer(layer);
}

void TButton::SetState(int state) {
  int previous = GetState();
  mStateWord = (mStateWord & 0xf) | ((state & 0x7) << 4);
  ShowState(state, previous);
}

void TButton::SetChecked(bool on) {
  if (on && GetKind() == kRadio && mParent) {
    // Children from the back of the list are in the order they were added.
    std::vector<TWindow*> order(mParent->GetChildren().rbegin(), mParent->GetChildren().rend());
    // The group runs from the last group start at or before this button up to the next one. If A
    // and D start groups in A, B, C, D, E, checking C unchecks A and B and stops at D. With no
    // start before it, no sibling changes.
    int start = -1;
    for (size_t i = 0; i < order.size(); i++) {
      if (order[i]->GetFlags() & kWindowGroupStart) start = (int)i;
      if (order[i] == this) break;
    }
    if (start >= 0) {
      for (size_t i = (size_t)start; i < order.size(); i++) {
        if (i != (size_t)start && (order[i]->GetFlags() & kWindowGroupStart)) break;
        TButton* b = CastToButton(order[i]);
        // Unchecking skips the group search, so this doesn't recurse further.
        if (b && b != this && b->IsChecked()) b->SetChecked(false);
      }
    }
  }
  if (on)
    mButtonFlags |= kChecked;
  else
    mButtonFlags &= ~kChecked;
  // Setting the same state plays no sound but picks the layer again for the new check mark.
  SetState(GetState());
}

// Answers true when the command ran and the button's window is not the top modal afterwards, for
// example because the command opened another. OnMouseUp then leaves the check mark and state
// alone.
bool TButton::DoCommand() {
  TWindowManager* wm = TWindowManager::Get();
  if (!wm) return false;
  if (mButtonFlags & kCloseButton) {
    TModalWindow* modal = GetParentModal();
    if (modal) wm->PostMessage(new TMessage(kCloseWindow, modal->GetIdString()));
    if (TWindowScript* script = wm->GetScript()) script->SetGlobalString("gReturnValue", mName);
  }
  TWindow* target = mParent;
  // The target is settled before the command runs, since the command may change which modal is on
  // top.
  if (mButtonFlags & kSendToParent) target = wm->GetTopModal() ? wm->GetTopModal()->GetParent() : nullptr;
  TMessage* press = new TMessage(kButtonPress, mName, target);
  if (!mCommand) {
    wm->PostMessage(press);
    return false;
  }
  mCommand->Execute(this);
  TWindow* level = this;
  while (level && !level->IsModal() && level->GetParent()) level = level->GetParent();
  if (level == wm->GetTopModal()) {
    wm->PostMessage(press);
    return false;
  }
  if (mButtonFlags & kSendToParent)
    wm->PostMessage(press);
  else
    delete press;
  return true;
}

bool TButton::OnMouseMove(const TPoint& p) {
  if (IsOutside(p)) return false;
  // A pressed button stays pressed while the mouse moves within it.
  if (GetState() != kNormal) return true;
  SetState(kRolledOver);
  if (TWindowManager* wm = TWindowManager::Get()) wm->SetCapture(this);
  return true;
}

bool TButton::OnMouseDown(const TPoint& p) {
  TWindowManager* wm = TWindowManager::Get();
  if (GetState() == kNormal && wm) wm->SetCapture(this);
  SetState(kPressed);
  // Must follow SetState: if the point is masked out, the OnMouseLeave inside undoes the press and
  // releases the capture.
  IsOutside(p);
  return true;
}

bool TButton::OnMouseLeave() {
  if (GetState() != kNormal)
    if (TWindowManager* wm = TWindowManager::Get()) wm->ReleaseCapture(this);
  SetState(kNormal);
  return true;
}

bool TButton::OnMouseUp(const TPoint& p) {
  // A normal state means the press was dropped when the mouse left, so the release does nothing.
  if (GetState() == kNormal || IsOutside(p)) return true;
  if (GetState() == kPressed) {
    PlaySlot(kClickSound);
    if (DoCommand()) return true;
  }
  // The check mark changes after the command, so the command still sees the old value.
  if (GetKind() == kRadio)
    SetChecked(true);
  else if (GetKind() == kToggle)
    Toggle();
  SetState(kRolledOver);
  return true;
}
