// The forces that move a checker's sprite: the drop motion that pulls it
// into its cell with a springy landing, and the knock-off flight of a
// checker thrown out of the board (also the city match's flight from the
// side bar to a column, and the classic game's end-of-game fall).
//
// Names fixed here for the callers:
// - Both motions hold their checker weakly (the checker owns the sprite
//   that owns the motion); a drop motion whose checker is gone keeps its
//   last target.
// - Both motions share `TCheckerMotion`, whose first member is the arrived
//   flag (`IsArrived`): the drop motion's "settled" (`IsSettled`), the
//   knock-off motion's "landed" (`IsLanded`). Tasks that wait for a motion
//   hold a `TCheckerMotion*`.
// - `TKnockOffMotion`'s public members: `mSpeed` (gravity per unit mass,
//   5144.35), `mTarget` (x: the side limit, 0.0; y: the floor line, 580.0),
//   `mStopMovingRight` and `mStopMovingLeft` (the two side-limit flags, in
//   that order), `mDelay` (ms, -1 none). A side-limit flag holds the sprite
//   at the target x once it gets there moving that way; the floor line is
//   where it lands (and hops, unless it is taken off).
#pragma once

#include <boost/weak_ptr.hpp>

#include "game/match/checker.h"
#include "engine/sprite/sprite.h"

class TCheckerMotion : public TSpriteForce {
 public:
  bool IsArrived() const { return mArrived; }
  bool mArrived = false;
};

class TDropMotion : public TCheckerMotion {
 public:
  static constexpr float kDefaultSpeed = 15433.04f;
  static constexpr float kSlowSpeed = 2878.26f;

  // Pulls the sprite towards the checker's target, read again every step.
  TDropMotion(TSprite* sprite, const TCheckerPtr& checker);
  TVec3 GetForce(float dt) override;
  bool IsSettled() const { return mArrived; }

  TSprite* mSprite;  // the sprite that owns this force
  TVec3 mTarget{};
  float mSpeed = kDefaultSpeed;
  bool mLevel = false;
  // Weak: the checker owns the sprite that owns this force.
  boost::weak_ptr<TChecker> mChecker;
};

class TKnockOffMotion : public TCheckerMotion {
 public:
  static constexpr float kGravity = 5144.35f;
  static constexpr float kFloorLine = 580.0f;

  // Acts on the checker's current sprite. With kick it leaves upwards at
  // 1000 px/s; with random sideways it flies left or right (100..350
  // px/s) on layer 300; a positive delay holds it still, then kicks.
  TKnockOffMotion(const TCheckerPtr& checker, bool kick, bool randomSideways, int delayMs);
  TVec3 GetForce(float dt) override;
  bool IsLanded() const { return mArrived; }

  boost::weak_ptr<TChecker> mChecker;  // weak, as in the drop motion
  float mSpeed = kGravity;
  TVec2 mTarget{0.0f, kFloorLine};
  bool mStopMovingRight = false;
  bool mStopMovingLeft = false;
  int32_t mDelay;

 private:
  TSprite* mSprite;  // the sprite at construction; it owns this force
};

// A random number 0..32767 of the engine's 15-bit generator, as a fraction.
float RandomUnit15();
