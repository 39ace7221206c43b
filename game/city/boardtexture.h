// The city board drawn as the lot's building: a backdrop (the building
// with the cell picture in every open cell's window, under the checkers)
// and a mask (building and cover with a hole and a rim at every open cell,
// over them), each shown by a sprite of the game's sprite layer. Both live
// in video memory, so a restore task builds them again after a device loss.
//
// Names fixed here for the city match:
// - The match holds one `TBoardTexture` (its `mMask`, `mBackdrop`,
//   `mMaskSprite`, `mBackdropSprite`) and implements `TBoardTextureHost`,
//   whose `BuildBoardTexture` calls `TBoardTexture::Build` with the lot's
//   building, palette letter and board constants.
// - Without any building picture the build leaves the match without board
//   textures (no sprites) and logs it; the match plays on.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/base/str.h"
#include "engine/base/task.h"

class TBoardConstants;
class TGame;
class TSprite;
class TTexture;

constexpr int kBackdropLayer = 50;
constexpr int kMaskLayer = 150;

// "a" for palette 1, "b" for 2, ...; empty for 0 and for numbers past "z".
str PaletteSuffix(int palette);

class TBoardTexture {
 public:
  // Makes both textures and sprites again from the building picture. The
  // constants' hole position must already be relative to the picture.
  void Build(TGame& game, int building, const str& palette, const TBoardConstants& constants);
  // Takes both sprites out of the game's layer and drops the textures.
  void Clear(TGame& game);

  boost::shared_ptr<TTexture> mMask;
  boost::shared_ptr<TTexture> mBackdrop;
  boost::shared_ptr<TSprite> mMaskSprite;
  boost::shared_ptr<TSprite> mBackdropSprite;
};

class TBoardTextureHost {
 public:
  virtual ~TBoardTextureHost() {}
  virtual void BuildBoardTexture() = 0;
};

// A task of the platform's restore list: builds the board textures again
// after each restore while the game lives, then leaves the list.
class MetroTextureUpdate : public TTask {
 public:
  MetroTextureUpdate(const boost::shared_ptr<int>& alive, TBoardTextureHost* game);
  ~MetroTextureUpdate() override;
  bool Ready(int32_t) override { return true; }
  bool Run() override { return OnRestore(); }
  bool OnRestore();

 private:
  boost::shared_ptr<int> mAlive;
  TBoardTextureHost* mGame;  // not owned
};
