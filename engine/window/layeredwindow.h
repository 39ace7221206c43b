// Widgets of pictures: a bitmap window draws one texture; a layered window
// shows one numbered layer of its children; a button is a layered window
// whose layers are its looks, with a mouse state machine, sounds, an
// optional hit mask, toggle and radio behaviour and a command.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <list>
#include <vector>

#include "engine/window/window.h"

class TButton;
class TLuaFunction;
class TSound;
class TTexture;

class TBitmapWindow : public TWindow {
 public:
  SKV_WINDOW_CLASSID(TBitmapWindow)
  explicit TBitmapWindow(bool cacheable = false);
  ~TBitmapWindow() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void Draw() override;

  void SetTexture(const boost::shared_ptr<TTexture>& texture, float scale);
  const boost::shared_ptr<TTexture>& GetTexture() const { return mTexture; }
  void SetAlpha(float alpha) { mAlpha = alpha; }
  float GetAlpha() const { return mAlpha; }
  float GetScale() const { return mScale; }

 private:
  boost::shared_ptr<TTexture> mTexture;
  float mScale = 1.0f;
  float mAlpha = 1.0f;
};

class TLayeredWindow : public TWindow {
 public:
  SKV_WINDOW_CLASSID(TLayeredWindow)
  explicit TLayeredWindow(int layers);
  ~TLayeredWindow() override {}
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  bool AddChild(TWindow* child, bool init) override;
  void RemoveChild(TWindow* child) override;

  // -1: all layers.
  void SelectLayer(int layer);
  int GetLayer() const { return mLayer; }
  int GetNumberOfLayers() const { return mNumberOfLayers; }

 protected:
  int mLayer = 0;
  int mNumberOfLayers;
  std::vector<std::list<TWindow*>> mLayers;
};

class TButtonCommand {
 public:
  virtual ~TButtonCommand() {}
  virtual void Execute(TButton* button) = 0;
};

// Hands the window script a "LuaAction:" message with its function.
class TScriptCommand : public TButtonCommand {
 public:
  explicit TScriptCommand(TLuaFunction* function) : mFunction(function) {}
  ~TScriptCommand() override;
  void Execute(TButton* button) override;

 private:
  TLuaFunction* mFunction;
};

// The sound a button plays, behind a seam so that tests see the slot.
class TButtonSoundPlayer {
 public:
  virtual ~TButtonSoundPlayer() {}
  virtual void Play(const TButton* button, int slot, const str& path) = 0;
};

class TButton : public TLayeredWindow {
 public:
  SKV_WINDOW_CLASSID(TButton)
  enum { kPush = 0, kToggle = 1, kRadio = 2 };
  enum { kNormal = 0, kPressed = 1, kRolledOver = 2 };
  // Button flags.
  enum { kSendToParent = 1, kChecked = 2, kCloseButton = 4, kDefaultButton = 8 };
  // Creation flags (from the script table).
  enum { kCreateBeginGroup = 1, kCreateSendToParent = 2, kCreateClose = 4, kCreateDefault = 8 };
  enum { kClickSound = 1, kRolloverSound = 2 };

  explicit TButton(int kind = kPush);
  ~TButton() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TLayeredWindow::IsKindOf(id); }
  bool Init() override;
  bool OnMouseDown(const TPoint& p) override;
  bool OnMouseUp(const TPoint& p) override;
  bool OnMouseMove(const TPoint& p) override;
  bool OnMouseLeave() override;
  virtual void ShowState(int state, int previous);
  virtual void SetState(int state);

  int GetKind() const { return mStateWord & 0xf; }
  int GetState() const { return (mStateWord >> 4) & 0x7; }
  int GetButtonFlags() const { return mButtonFlags; }
  bool IsChecked() const { return (mButtonFlags & kChecked) != 0; }
  void SetFlags(int creationFlags);
  void SetSound(int index, const str& path);
  const str& GetSoundPath(int index) const { return mSoundPaths[index < 0 || index > 2 ? 0 : index]; }
  void SetMask(const boost::shared_ptr<TTexture>& texture);
  // A hit mask from pixels (B, G, R, A per texel), as a texture gives them.
  void SetMaskPixels(const uint32_t* pixels, int width, int height);
  void SetCommand(TButtonCommand* command);
  void SetLabel(const str& text);
  str GetLabel();
  void Toggle() { mButtonFlags ^= kChecked; }
  void SetChecked(bool on);
  bool DoCommand();
  bool IsOutside(const TPoint& p);

  // The player of click and rollover sounds (the sound manager by default).
  static void SetSoundPlayer(TButtonSoundPlayer* player);

 private:
  void PlaySlot(int slot);

  int mStateWord;
  int mButtonFlags = 0;
  TButtonCommand* mCommand = nullptr;
  str mSoundPaths[3];
  boost::shared_ptr<TSound> mSounds[3];
  std::vector<uint32_t> mMask;
  int mMaskWidth = 0;
  int mMaskHeight = 0;
};

inline TBitmapWindow* CastToBitmapWindow(TWindow* w) { return CastTo<TBitmapWindow>(w); }
inline TButton* CastToButton(TWindow* w) { return CastTo<TButton>(w); }
