/*
 * Steps a checker's sprite through its drop into a cell or its flight off the board. Each GetForce
 * first writes snaps, bounces and speed limits straight into the sprite's position and velocity,
 * then returns the remaining force already multiplied by the step, which counts as 0.1 s at most.
 * Both motions report through the shared mArrived flag, and y grows downwards.
 */
#include "game/match/motion.h"

#include <cmath>

#include "host/win32/crt.h"

namespace {
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// The engine's own 15-bit generator, never glibc's rand(), whose range is
// 2^31 and would throw checkers off at absurd speeds.
float RandomUnit15() { return (float)host::crt_rand() / (float)host::kRandMax; }

TDropMotion::TDropMotion(TSprite* sprite, const TCheckerPtr& checker) : mSprite(sprite), mChecker(checker) {
  if (checker) mTarget = checker->GetTarget();
}

TVec3 TDropMotion::GetForce(float dt) {
  if (TCheckerPtr checker = mChecker.lock()) mTarget = checker->GetTarget();
  TVec3& p = mSprite->mPosition;
  TVec3& v = mSprite->mVelocity;
  const float mass = mSprite->mMass;
  const float c = dt > 0.1f ? 0.1f : dt;

  float fx = 0.0f;
  if (std::fabs(v.x) < 0.5f)
    v.x = 0.0f;
  else
    fx = v.x > 0.0f ? -0.5f : 0.5f;

  bool xSnapped = false;
  if (std::fabs(mTarget.x - p.x) < 1.5f && std::fabs(v.x) < 10.0f) {
    p.x = mTarget.x;
    v.x = 0.0f;
    xSnapped = true;
  } else {
    fx += (mTarget.x - p.x) * 150.0f;
  }

  float fy = 0.0f;
  const float ny = p.y + v.y * c;
  if (std::fabs(p.y - mTarget.y) < 3.0f && std::fabs(v.y) < 600.0f) {
    p.y = mTarget.y;
    v.y = 0.0f;
    // Settled needs both axes snapped in the same step: a checker on its row but still 20 px off
    // its column is not there yet.
    mArrived = xSnapped;
  } else if (ny > mTarget.y) {
    if (v.y > 600.0f) {
      p.y = mTarget.y;
      // A bounce keeps three quarters of the speed: 1000 down becomes 750 up.
      v.y *= -0.75f;
    } else if (ny > mTarget.y + 3.0f) {
      fy = -(mass * mSpeed);
    } else {
      fy = (mTarget.y - p.y) * 300.0f;
      v.y = std::fabs(v.y) < 600.0f ? 0.0f : Clamp(v.y, -200.0f, 200.0f);
    }
  } else {
    fy = mass * mSpeed;
  }

  // A level checker drifts freely far from its row and is held hard near it.
  float m = 1.0f;
  const float away = std::fabs(mTarget.y - p.y);
  // At 600 px away the drag factor is 0.5, at 30 px it is 10; the 3 px bound keeps the divisor off
  // zero.
  if (mLevel && away > 3.0f) m = 300.0f / away;
  fx -= v.x * 5.0f * m;
  fy -= v.y * 5.0f * m;
  float fz = -(v.z * 5.0f * m);

  v.x = Clamp(v.x, -2000.0f, 2000.0f);
  v.y = Clamp(v.y, -2000.0f, 2000.0f);
  v.z = Clamp(v.z, -2000.0f, 2000.0f);
  fx = Clamp(fx, -50000.0f, 50000.0f);
  fy = Clamp(fy, -50000.0f, 50000.0f);
  fz = Clamp(fz, -50000.0f, 50000.0f);
  return TVec3{fx * c, fy * c, fz * c};
}

TKnockOffMotion::TKnockOffMotion(const TCheckerPtr& checker, bool kick, bool randomSideways, int delayMs)
    : mChecker(checker), mDelay(delayMs), mSprite(checker ? checker->GetSprite().get() : nullptr) {
  if (!mSprite) return;
  if (randomSideways) {
    mSprite->mVelocity.x = -(RandomUnit15() * 250.0f + 100.0f);
    // The bit is drawn before mDelay is tested, so the generator advances equally whatever the
    // delay. With a delay of 0 or more the flight goes left.
    if ((host::crt_rand() & 1) && mDelay < 0) mSprite->mVelocity.x = -mSprite->mVelocity.x;
    mSprite->SetPriority(300);
  }
  if (kick) mSprite->mVelocity.y = -1000.0f;
}

TVec3 TKnockOffMotion::GetForce(float dt) {
  if (!mSprite) return TVec3{};
  TVec3& p = mSprite->mPosition;
  TVec3& v = mSprite->mVelocity;
  if (mDelay > 0) {
    // Counts the whole dt, not the capped step: 300 ms less a 0.25 s step leaves 50.
    mDelay -= (int32_t)(dt * 1000.0f);
    if (mDelay > 0) return TVec3{};
    v.y = -1000.0f;
  }
  const float c = dt > 0.1f ? 0.1f : dt;

  // Held at the side limit once reached in the flagged direction.
  if ((mStopMovingRight && v.x > 0.0f && p.x + v.x * c >= mTarget.x) ||
      (mStopMovingLeft && v.x < 0.0f && p.x + v.x * c <= mTarget.x)) {
    p.x = mTarget.x;
    v.x = 0.0f;
  }

  float fy = 0.0f;
  if (p.y + v.y * c > mTarget.y) {
    mArrived = true;
    if (v.y > 0.0f) {
      v.y *= -0.8f;
      // Landing at 1500 rebounds at 1200, but below 1250 the hop is a random 0 to 800.
      if (v.y > -1000.0f) v.y = RandomUnit15() * -800.0f;
    }
  } else {
    fy = mSprite->mMass * mSpeed;
  }
  fy -= v.y;
  float fz = -v.z;

  v.x = Clamp(v.x, -100000.0f, 100000.0f);
  v.y = Clamp(v.y, -100000.0f, 100000.0f);
  v.z = Clamp(v.z, -100000.0f, 100000.0f);
  fy = Clamp(fy, -50000.0f, 50000.0f);
  fz = Clamp(fz, -50000.0f, 50000.0f);
  return TVec3{0.0f, fy * c, fz * c};
}
