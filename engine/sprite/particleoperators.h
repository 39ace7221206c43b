// Particle operators: initialisers write one field of a newborn particle,
// actions work on every live particle in one step and may end its life.
// An effect script makes them by name from an argument list.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/classid.h"
#include "engine/sprite/particlesystem.h"
#include "engine/base/random.h"
#include "engine/base/str.h"

class TLuaTable;

class TParticleOperator {
 public:
  SKV_PLAIN_CLASSID(TParticleOperator)
  virtual bool IsKindOf(TClassId id) const { return id == &TParticleOperator::ClassId; }
  virtual ~TParticleOperator() {}
  // field: the byte position of the field in the particle record.
  virtual bool Run(SParticle* p, int field, int ms) = 0;
  virtual void Init(TLuaTable* args) = 0;
};

// The kinds: each field kind writes three floats, an int, a float or an
// ARGB value at the field position; actions see the whole particle.
#define SKV_OPERATOR_KIND(Kind)                                                          \
  class Kind : public TParticleOperator {                                                \
   public:                                                                               \
    SKV_PLAIN_CLASSID(Kind)                                                              \
    bool IsKindOf(TClassId id) const override {                                          \
      return id == &Kind::ClassId || TParticleOperator::IsKindOf(id);                    \
    }                                                                                    \
    bool Run(SParticle* p, int field, int ms) override { return Apply(p, field, ms); }   \
    virtual bool Apply(SParticle* p, int field, int ms) = 0;                             \
  };
SKV_OPERATOR_KIND(TVectorOperator)
SKV_OPERATOR_KIND(TIntOperator)
SKV_OPERATOR_KIND(TFloatOperator)
SKV_OPERATOR_KIND(TColorOperator)
#undef SKV_OPERATOR_KIND

class TParticleAction : public TParticleOperator {
 public:
  SKV_PLAIN_CLASSID(TParticleAction)
  bool IsKindOf(TClassId id) const override {
    return id == &TParticleAction::ClassId || TParticleOperator::IsKindOf(id);
  }
  bool Run(SParticle* p, int, int ms) override { return Apply(p, ms); }
  virtual bool Apply(SParticle* p, int ms) = 0;
};

typedef TParticleOperator* (*TOperatorMaker)();

struct TOperatorType {
  const char* name;
  TOperatorMaker make;
};

// The twenty operators, in the order effect scripts see them registered.
const std::vector<TOperatorType>& ParticleOperatorTypes();

// The generator that operators and effect scripts draw from (shared by
// every scripted system; null while none lives).
TRandom* GetParticleGenerator();
void SetParticleGenerator(TRandom* generator);
