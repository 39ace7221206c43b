// The twenty particle operators and their argument reading.
#include "engine/sprite/particleoperators.h"

#include <cmath>
#include <cstring>

#include "lua/lua.h"
#include "engine/base/numconv.h"
#include "engine/script/script.h"

namespace {
TRandom* gGenerator = nullptr;

TRandom& OperatorGenerator() {
  static TRandom fallback;  // operators used without a scripted system
  return gGenerator ? *gGenerator : fallback;
}

float RandomFloat() { return (float)OperatorGenerator().RandomFloat(); }
int32_t RandomRange(int32_t lo, int32_t hi) { return OperatorGenerator().RandomRange(lo, hi); }

constexpr float kTwoPi = 6.28318530717958647692f;

struct Vec {
  float x = 0, y = 0, z = 0;
};

// The script's argument list on the stack while an operator reads it.
class TArgs {
 public:
  // With a null table mL stays null and the reads give zeros. mIndex is absolute, so values pushed
  // later do not shift it.
  explicit TArgs(TLuaTable* t) : mL(t ? t->GetState() : nullptr) {
    if (!mL) return;
    mTop = lua_gettop(mL);
    t->Push();
    mIndex = lua_gettop(mL);
  }
  ~TArgs() {
    if (mL) lua_settop(mL, mTop);
  }
  TArgs(const TArgs&) = delete;
  TArgs& operator=(const TArgs&) = delete;

  double Number(int i) const { return NumberIn(mIndex, i); }
  int32_t Int(int i) const { return TruncToInt(Number(i)); }
  // A missing argument, or one that is not a table, gives (0, 0, 0); a missing component gives 0,
  // so {5, 2} reads as (5, 2, 0).
  Vec Vector(int i) const {
    Vec v;
    if (!Push(i)) return v;
    if (lua_istable(mL, -1)) {
      int t = lua_gettop(mL);
      v.x = (float)NumberIn(t, 1);
      v.y = (float)NumberIn(t, 2);
      v.z = (float)NumberIn(t, 3);
    }
    lua_pop(mL, 1);
    return v;
  }
  // The script lists red, green, blue, alpha and the result is packed as ARGB: {1, 0, 0, 1} gives
  // 0xFFFF0000. A missing alpha reads as 0.
  uint32_t Color(int i) const {
    uint32_t c = 0;
    if (!Push(i)) return c;
    if (lua_istable(mL, -1)) {
      int t = lua_gettop(mL);
      // Channels outside 0..1 wrap around modulo 256.
      uint32_t ch[4];
      for (int k = 0; k < 4; k++) ch[k] = (uint32_t)TruncToInt(NumberIn(t, k + 1) * 255.0) & 0xFFu;
      c = ch[3] << 24 | ch[0] << 16 | ch[1] << 8 | ch[2];
    }
    lua_pop(mL, 1);
    return c;
  }
  // The numeric keys other than 0, in traversal order.
  std::vector<int> Keys() const {
    std::vector<int> keys;
    if (!mL || !lua_istable(mL, mIndex)) return keys;
    lua_pushnil(mL);
    while (lua_next(mL, mIndex)) {
      // lua_next needs the key left on top for the next round, so only the value is popped.
      lua_pop(mL, 1);
      if (lua_type(mL, -1) == LUA_TNUMBER) {
        double k = lua_tonumber(mL, -1);
        if (k != 0) keys.push_back(TruncToInt(k));
      }
    }
    return keys;
  }

 private:
  bool Push(int i) const {
    if (!mL || !lua_istable(mL, mIndex)) return false;
    lua_rawgeti(mL, mIndex, i);
    return true;
  }
  // Tests the type rather than converting, so a numeric string such as "5" reads as 0.
  double NumberIn(int table, int i) const {
    if (!mL || !lua_istable(mL, table)) return 0;
    lua_rawgeti(mL, table, i);
    double d = lua_type(mL, -1) == LUA_TNUMBER ? lua_tonumber(mL, -1) : 0;
    lua_pop(mL, 1);
    return d;
  }

  lua_State* mL;
  int mTop = 0;
  int mIndex = 0;
};

template <typename T>
T& Field(SParticle* p, int field) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(p) + field);
}

void SetVec(SParticle* p, int field, float x, float y, float z) {
  float* f = &Field<float>(p, field);
  f[0] = x;
  f[1] = y;
  f[2] = z;
}

// Field positions past the record would write outside it.
bool FieldFits(int field, int bytes) { return field >= 0 && field + bytes <= (int)sizeof(SParticle); }

// ---- vector operators

class TVConstant : public TVectorOperator {
  Vec v;
  void Init(TLuaTable* a) override { v = TArgs(a).Vector(1); }
  bool Apply(SParticle* p, int f, int) override {
    if (FieldFits(f, 12)) SetVec(p, f, v.x, v.y, v.z);
    return true;
  }
};

// Each component has its own draw, so results fill the box between the two corners. The draws are
// taken even when the field does not fit.
class TVRange : public TVectorOperator {
  Vec lo, d;
  void Init(TLuaTable* a) override {
    TArgs args(a);
    lo = args.Vector(1);
    Vec hi = args.Vector(2);
    d = Vec{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  }
  bool Apply(SParticle* p, int f, int) override {
    float r1 = RandomFloat(), r2 = RandomFloat(), r3 = RandomFloat();
    if (FieldFits(f, 12)) SetVec(p, f, lo.x + r2 * d.x, lo.y + r1 * d.y, lo.z + r3 * d.z);
    return true;
  }
};

// Writes the direction opposite to the velocity in x and y, scaled per component. For velocity (3,
// 4) and scale (1, 1) the length is 5 and the result (-0.6, -0.8, 0).
class TVNormalizeVelocity : public TVectorOperator {
  Vec s;
  void Init(TLuaTable* a) override { s = TArgs(a).Vector(1); }
  bool Apply(SParticle* p, int f, int) override {
    float vx = p->mVelocity.x, vy = p->mVelocity.y;
    float len = std::sqrt(vx * vx + vy * vy);
    if (!FieldFits(f, 12)) return true;
    // A particle at rest has no direction to point against.
    if (len == 0)
      SetVec(p, f, 0, 0, 0);
    else
      SetVec(p, f, s.x * -vx / len, s.y * -vy / len, 0);
    return true;
  }
};

// Points lie on the circle itself, not inside it, and take the centre's z.
class TVRadius : public TVectorOperator {
  float r = 0;
  Vec c;
  void Init(TLuaTable* a) override {
    TArgs args(a);
    r = (float)args.Number(1);
    c = args.Vector(2);
  }
  bool Apply(SParticle* p, int f, int) override {
    float t = RandomFloat() * kTwoPi;
    if (FieldFits(f, 12)) SetVec(p, f, c.x + r * std::cos(t), c.y + r * std::sin(t), c.z);
    return true;
  }
};

// Swings about the first vector with the cosine of the age, along the particle's mUp. In x, with
// arguments 10 and 30 and an mUp.x of 1, it runs from 30 to -10 and back.
class TVOscillate : public TVectorOperator {
  Vec a, d;
  int32_t period = 1;
  void Init(TLuaTable* t) override {
    TArgs args(t);
    a = args.Vector(1);
    Vec b = args.Vector(2);
    d = Vec{b.x - a.x, b.y - a.y, b.z - a.z};
    period = args.Int(3);
    if (period == 0) period = 1;
  }
  bool Apply(SParticle* p, int f, int) override {
    // A period of 1 has a single phase: it stays at the start.
    int64_t span = (int64_t)period - 1;
    // Dividing by period - 1 makes the last phase a full turn: with a period of 1000, age 999
    // gives 999/999, the same direction as age 0. In 64 bits the subtraction cannot overflow.
    float theta = span == 0 ? 0.0f : kTwoPi * (float)((int64_t)p->mAge % period) / (float)span;
    float k = std::cos(theta);
    const TVec3& u = p->mUp;
    if (FieldFits(f, 12)) SetVec(p, f, a.x + d.x * k * u.x, a.y + d.y * k * u.y, a.z + k * u.z);
    return true;
  }
};

// The vector is a rate per second: 100 over a 20 ms step adds 2.
class TVAdd : public TVectorOperator {
  Vec v;
  void Init(TLuaTable* a) override { v = TArgs(a).Vector(1); }
  bool Apply(SParticle* p, int f, int ms) override {
    if (!FieldFits(f, 12)) return true;
    float* x = &Field<float>(p, f);
    float s = (float)ms * 0.001f;
    x[0] += v.x * s;
    x[1] += v.y * s;
    x[2] += v.z * s;
    return true;
  }
};

// Turns x and y at a rate in turns per second and rescales them to length 1, so the old length is
// lost; z is kept. mExtra1 picks each particle's rate: 0 gives the first argument, 1 the second.
class TVRotate : public TVectorOperator {
  float base = 0, spread = 0;
  void Init(TLuaTable* a) override {
    TArgs args(a);
    base = (float)args.Number(1);
    float top = (float)args.Number(2);
    // A second argument of 0, or none, means a single rate for all particles.
    spread = top == 0 ? 0 : top - base;
  }
  bool Apply(SParticle* p, int f, int ms) override {
    if (!FieldFits(f, 12)) return true;
    float* v = &Field<float>(p, f);
    // A rate of 0.5 over 500 ms gives a quarter turn, which takes (1, 0) to (0, -1).
    float angle = (p->mExtra1 * spread + base) * (float)ms * kTwoPi / 1000.0f;
    float c = std::cos(angle), s = std::sin(angle);
    float x = v[0] * c + v[1] * s, y = v[1] * c - v[0] * s;
    float len = std::sqrt(x * x + y * y);
    // A zero direction stays zero rather than becoming NaN.
    if (len == 0) return true;
    v[0] = x / len;
    v[1] = y / len;
    return true;
  }
};

// ---- int operators

class TIConstant : public TIntOperator {
  int32_t n = 0;
  void Init(TLuaTable* a) override { n = TArgs(a).Int(1); }
  bool Apply(SParticle* p, int f, int) override {
    if (FieldFits(f, 4)) Field<int32_t>(p, f) = n;
    return true;
  }
};

// Adds the step as unsigned, because signed overflow would be undefined while this wraps.
class TIAge : public TIntOperator {
  void Init(TLuaTable*) override {}
  bool Apply(SParticle* p, int f, int ms) override {
    if (FieldFits(f, 4)) Field<int32_t>(p, f) = (int32_t)((uint32_t)Field<int32_t>(p, f) + (uint32_t)ms);
    return true;
  }
};

class TIRange : public TIntOperator {
  int32_t lo = 0, hi = 0;
  void Init(TLuaTable* a) override {
    TArgs args(a);
    lo = args.Int(1);
    hi = args.Int(2);
  }
  bool Apply(SParticle* p, int f, int) override {
    int32_t r = RandomRange(lo, hi);
    if (FieldFits(f, 4)) Field<int32_t>(p, f) = r;
    return true;
  }
};

// ---- colour operators

uint8_t Channel(uint32_t c, int shift) { return (uint8_t)(c >> shift); }

class TCConstant : public TColorOperator {
  uint32_t c = 0;
  void Init(TLuaTable* a) override { c = TArgs(a).Color(1); }
  bool Apply(SParticle* p, int f, int) override {
    if (FieldFits(f, 4)) Field<uint32_t>(p, f) = c;
    return true;
  }
};

// Channels are drawn separately, so the result need not be a blend on the line between the two
// colours.
class TCRange : public TColorOperator {
  uint32_t c1 = 0, c2 = 0;
  void Init(TLuaTable* a) override {
    TArgs args(a);
    c1 = args.Color(1);
    c2 = args.Color(2);
  }
  bool Apply(SParticle* p, int f, int) override {
    static const int kShifts[4] = {24, 16, 8, 0};  // alpha, red, green, blue
    uint32_t out = FieldFits(f, 4) ? Field<uint32_t>(p, f) : 0;
    for (int s : kShifts) {
      uint32_t v = (uint32_t)RandomRange(Channel(c1, s), Channel(c2, s)) & 0xFFu;
      out = (out & ~(0xFFu << s)) | v << s;
    }
    if (FieldFits(f, 4)) Field<uint32_t>(p, f) = out;
    return true;
  }
};

// Takes the numeric keys other than 0, so the list may have gaps; a colour listed twice has two
// chances.
class TCSelect : public TColorOperator {
  std::vector<uint32_t> colors;
  void Init(TLuaTable* a) override {
    TArgs args(a);
    for (int k : args.Keys()) colors.push_back(args.Color(k));
  }
  bool Apply(SParticle* p, int f, int) override {
    // Nothing to choose from: the field keeps its colour.
    if (colors.empty()) return true;
    int32_t k = RandomRange(0, (int32_t)colors.size() - 1);
    if (FieldFits(f, 4)) Field<uint32_t>(p, f) = colors[(size_t)k];
    return true;
  }
};

// Values and durations read as V0, D0, V1, D1, ...; a zero duration ends.
template <typename Value, typename Read>
void ReadKeyframes(TLuaTable* a, std::vector<Value>& values, std::vector<int32_t>& durations, Read read) {
  TArgs args(a);
  // Pairing relies on key k + 1 coming directly after k. {1, 500, 3, 300, 2} gives values 1, 3, 2
  // and durations 500, 300: keys 2 and 4 are skipped, and the absent key 6 reads as 0 and ends the
  // list.
  std::vector<int> keys = args.Keys();
  int skip = 0;
  bool skipping = false;
  for (int k : keys) {
    if (skipping && k == skip) {
      skipping = false;
      continue;
    }
    values.push_back(read(args, k));
    int32_t d = args.Int(k + 1);
    // The value is already stored, so a list ended here has one value more than durations.
    if (d == 0) break;
    durations.push_back(d);
    skip = k + 1;
    skipping = true;
  }
}

// The segment that the age falls in and how far into it; false when there
// is no value after it to move towards.
bool Segment(const std::vector<int32_t>& d, size_t n, int32_t age, size_t* i, float* t) {
  // With durations 500 and 300, an age of 650 leaves 150 in segment 1, so t is 0.5; at 800 the
  // segments are used up.
  int64_t rem = age;
  size_t k = 0;
  while (k < d.size() && rem >= d[k]) {
    rem -= d[k];
    k++;
  }
  // ReadKeyframes stores at most one value more than durations, so passing this test also means
  // that d[k] exists.
  if (k + 1 >= n) return false;
  *i = k;
  *t = (float)rem / (float)d[k];
  return true;
}

// Sets the field from the age alone, so it matters whether the age was advanced earlier in the
// step. From 1 to 3 over 400 ms, an age of 100 gives 1.5. Past the last segment the field keeps
// what was last written.
class TFScale : public TFloatOperator {
  std::vector<float> v;
  std::vector<int32_t> d;
  void Init(TLuaTable* a) override {
    ReadKeyframes(a, v, d, [](const TArgs& args, int k) { return (float)args.Number(k); });
  }
  bool Apply(SParticle* p, int f, int) override {
    size_t i;
    float t;
    if (Segment(d, v.size(), p->mAge, &i, &t) && FieldFits(f, 4)) Field<float>(p, f) = v[i] + (v[i + 1] - v[i]) * t;
    return true;
  }
};

// Blends each channel on its own between neighbouring colours; 100 to 200 at half way gives 150.
class TCFade : public TColorOperator {
  std::vector<uint32_t> v;
  std::vector<int32_t> d;
  void Init(TLuaTable* a) override {
    ReadKeyframes(a, v, d, [](const TArgs& args, int k) { return args.Color(k); });
  }
  bool Apply(SParticle* p, int f, int) override {
    size_t i;
    float t;
    // The particle outlives its fade with the colour last written; ending it is left to an action
    // such as expire.
    if (!Segment(d, v.size(), p->mAge, &i, &t) || !FieldFits(f, 4)) return true;
    uint32_t out = 0;
    for (int s : {16, 8, 0, 24}) {  // red, green, blue, alpha
      float c = Channel(v[i], s), c2 = Channel(v[i + 1], s);
      out |= ((uint32_t)TruncToInt(c + (c2 - c) * t) & 0xFFu) << s;
    }
    Field<uint32_t>(p, f) = out;
    return true;
  }
};

// ---- float operators

class TFConstant : public TFloatOperator {
  float x = 0;
  void Init(TLuaTable* a) override { x = (float)TArgs(a).Number(1); }
  bool Apply(SParticle* p, int f, int) override {
    if (FieldFits(f, 4)) Field<float>(p, f) = x;
    return true;
  }
};

class TFRange : public TFloatOperator {
  float lo = 0, d = 0;
  void Init(TLuaTable* a) override {
    TArgs args(a);
    lo = (float)args.Number(1);
    d = (float)args.Number(2) - lo;
  }
  bool Apply(SParticle* p, int f, int) override {
    float r = RandomFloat();
    if (FieldFits(f, 4)) Field<float>(p, f) = lo + r * d;
    return true;
  }
};

// ---- actions

class TMove : public TParticleAction {
  void Init(TLuaTable*) override {}
  bool Apply(SParticle* p, int ms) override {
    // Velocity is per second. Velocity changes queued before move count in this step, later ones
    // in the next.
    float s = (float)ms * 0.001f;
    p->mPosition.x += p->mVelocity.x * s;
    p->mPosition.y += p->mVelocity.y * s;
    p->mPosition.z += p->mVelocity.z * s;
    return true;
  }
};

// A y equal to the limit survives; with a limit of 480, 480.5 ends the particle.
class TClipY : public TParticleAction {
  int32_t limit = 0;
  void Init(TLuaTable* a) override { limit = TArgs(a).Int(1); }
  bool Apply(SParticle* p, int) override { return !(p->mPosition.y > (float)limit); }
};

// Only compares the age, so something such as iAge on the age field has to advance it. An age
// equal to the limit still lives.
class TExpire : public TParticleAction {
  int32_t limit = 0;
  void Init(TLuaTable* a) override { limit = TArgs(a).Int(1); }
  bool Apply(SParticle* p, int) override { return !(p->mAge > limit); }
};

// One plain function per class, so that the table can hold them as TOperatorMaker pointers; the
// caller owns the object.
template <typename T>
TParticleOperator* Make() {
  return new T;
}
}  // namespace

TRandom* GetParticleGenerator() { return gGenerator; }
void SetParticleGenerator(TRandom* generator) { gGenerator = generator; }

const std::vector<TOperatorType>& ParticleOperatorTypes() {
  // Each scripted system copies these rows in its constructor, so a new operator needs a row here
  // before scripts can name it.
  static const std::vector<TOperatorType> kTypes = {
      {"vConstant", &Make<TVConstant>},
      {"vRange", &Make<TVRange>},
      {"iConstant", &Make<TIConstant>},
      {"iAge", &Make<TIAge>},
      {"iRange", &Make<TIRange>},
      {"cConstant", &Make<TCConstant>},
      {"cRange", &Make<TCRange>},
      {"cSelect", &Make<TCSelect>},
      {"cFade", &Make<TCFade>},
      {"fConstant", &Make<TFConstant>},
      {"fRange", &Make<TFRange>},
      {"fScale", &Make<TFScale>},
      {"vNormalizeVelocity", &Make<TVNormalizeVelocity>},
      {"vRadius", &Make<TVRadius>},
      {"vOscillate", &Make<TVOscillate>},
      {"vAdd", &Make<TVAdd>},
      {"vRotate", &Make<TVRotate>},
      {"move", &Make<TMove>},
      {"clipy", &Make<TClipY>},
      {"expire", &Make<TExpire>},
  };
  return kTypes;
}
