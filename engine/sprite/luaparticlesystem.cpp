// TLuaParticleSystem: the bindings of an effect script, births, the
// initialisers and the step's actions.
#include "engine/sprite/luaparticlesystem.h"

#include <cstring>

#include "engine/script/builtinchunks.h"
#include "engine/base/log.h"
#include "lua/lualib.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/script/scriptbind.h"
#include "engine/script/scriptcode.h"

namespace {
// The particle generator and how many systems share it.
int gSystems = 0;

// The first system creates the generator and seeds it with the four words of a new GUID; later
// systems only raise the count and share it.
void JoinGenerator() {
  if (gSystems++ == 0) {
    uint32_t words[4];
    CreateGuid(words);
    TRandom* r = new TRandom;
    r->SeedArray(words, 4);
    SetParticleGenerator(r);
  }
}

// Operators reach the generator through a global pointer, so it is set to null when the last
// system goes and they fall back to their own.
void LeaveGenerator() {
  if (--gSystems == 0) {
    delete GetParticleGenerator();
    SetParticleGenerator(nullptr);
  }
}

TRandom& Generator() { return *GetParticleGenerator(); }

// Handed to the script as an unsigned 32-bit number.
double RandomRangeFn(int lo, int hi) { return (double)(uint32_t)Generator().RandomRange(lo, hi); }
double RandomFloatFn() { return Generator().RandomFloat(); }

// Kind of each initialiser's field, by field index.
const TClassId kFieldKinds[] = {&TIntOperator::ClassId,    &TVectorOperator::ClassId, &TVectorOperator::ClassId,
                                &TVectorOperator::ClassId, &TIntOperator::ClassId,    &TFloatOperator::ClassId,
                                &TFloatOperator::ClassId,  &TColorOperator::ClassId,  &TColorOperator::ClassId};

}  // namespace

// The order matters: the generator exists before script code can draw from it, and Bind runs
// before particles.lua so that the library finds the bound functions.
TLuaParticleSystem::TLuaParticleSystem() {
  JoinGenerator();
  mScript = new TScript();
  if (lua_State* L = mScript->GetState()) {
    int top = lua_gettop(L);
    luaopen_math(L);
    lua_settop(L, top);
  }
  for (const TOperatorType& t : ParticleOperatorTypes()) mOperatorTypes[t.name] = t.make;
  Bind();
  const TBuiltinChunk* lib = FindBuiltinChunk("particles.lua");
  if (lib)
    mScript->DoLuaBuffer(reinterpret_cast<const char*>(lib->bytes), (int)lib->size, "particles.lua");
  else
    LogMessage("The effect library particles.lua is missing from this build");
}

TLuaParticleSystem::~TLuaParticleSystem() {
  for (auto& a : mActions) delete a.first;
  mActions.clear();
  LeaveGenerator();
  delete mScript;
  mScript = nullptr;
  for (TParticleOperator*& op : mInit) {
    delete op;
    op = nullptr;
  }
}

void TLuaParticleSystem::Bind() {
  lua_State* L = mScript->GetState();
  if (!L) return;
  typedef TLuaParticleSystem S;
  auto bind = [&](const char* name, auto member) {
    LuaSetGlobalClosure(L, name, [&] { LuaBindMethod(L, this, member); });
  };
  bind("SetNumParticles", &S::SetNumParticles);
  bind("_SetTexture", &S::SetTexture);
  bind("CreateParticles", &S::CreateParticles);
  bind("_InitAge", &S::InitField<kAge>);
  bind("_InitUp", &S::InitField<kUp>);
  bind("_InitVelocity", &S::InitField<kVelocity>);
  bind("_InitPosition", &S::InitField<kPosition>);
  bind("_InitFrame", &S::InitField<kFrame>);
  bind("_InitScale", &S::InitField<kScale>);
  bind("_InitExtra1", &S::InitField<kExtra1>);
  bind("_InitColor", &S::InitField<kColor>);
  bind("_InitSpecular", &S::InitField<kSpecular>);
  // The template argument is the byte position handed to Run. Actions such as move ignore it, so 0
  // serves for _Do even though it is also where the position field lies.
  bind("_Do", &S::DoAction<0>);
  bind("_DoAge", &S::DoAction<32>);
  bind("_DoUp", &S::DoAction<44>);
  bind("_DoVelocity", &S::DoAction<12>);
  bind("_DoPosition", &S::DoAction<0>);
  bind("_DoFrame", &S::DoAction<36>);
  bind("_DoScale", &S::DoAction<40>);
  bind("_DoColor", &S::DoAction<24>);
  bind("_DoSpecular", &S::DoAction<28>);
  bind("Process", &S::Process);
  bind("SetDone", &S::SetDone);
  bind("ResetDone", &S::ResetDone);
  bind("_SetBlendMode", &S::SetLayerBlendMode);
  LuaSetGlobalClosure(L, "RandomRange", [&] { LuaBindFunction(L, &RandomRangeFn); });
  LuaSetGlobalClosure(L, "RandomFloat", [&] { LuaBindFunction(L, &RandomFloatFn); });
}

bool TLuaParticleSystem::Load(const str& name) {
  // A name without ".lua" is the effect's own text, from the pack's scripts.
  if (name.find(".lua") < 0) {
    bool ran = mScript->DoLuaString(name);
    return StartEffect(ran, name);
  }
  str path = TScript::FindFile(name);
  if (path.empty()) {
    LogMessage("Particle system %s not found", name.c_str());
    return false;
  }
  path.Replace("\\", "/", str::kAll);
  int slash = path.find('/', str::kBackwards);
  mScriptFolder = slash < 0 ? str() : path.substr(0, slash + 1);
  // Relative to the assets folder from here on.
  int assets = mScriptFolder.find("/assets/", str::kBackwards);
  // For game/assets/fx/fire.lua the match is at 4 and from is 12, past the eight characters of
  // "/assets/", which leaves fx/ as the folder and fx/fire.lua as the path. The folder is a prefix
  // of the path, so one offset fits both.
  if (assets >= 0) {
    int from = assets + 8;
    mScriptFolder = mScriptFolder.substr(from);
    path = path.substr(from);
  }
  mScriptCode = TScriptCode::Get(path, mScriptFolder + "?;assets/?;assets/fx/?");
  if (!mScriptCode) {
    LogMessage("Particle system %s does not compile", name.c_str());
    return false;
  }
  bool ran = mScript->DoLuaBuffer(mScriptCode->GetBytes(), mScriptCode->GetSize(), path.c_str());
  return StartEffect(ran, name);
}

// An effect whose script or Init fails answers false, so that its owner
// does not wait for it to report done.
bool TLuaParticleSystem::StartEffect(bool ran, const str& name) {
  // Init is called even if the script body failed, but both must succeed. mDone is cleared
  // afterwards, so a SetDone made while loading does not last.
  bool init = mScript->DoLuaString("Init();");
  mDone = false;
  if (!ran || !init) LogMessage("Particle system %s failed to initialise", name.c_str());
  return ran && init;
}

// Process empties the queue, so the script's Update has to queue its actions again each step.
void TLuaParticleSystem::Update(int ms) {
  mScript->DoLuaString(str::Format("Update(%d);", ms));
  Process(ms);
}

// The caller owns the new operator. An unknown name is reported to the script and gives null,
// which callers must check.
TParticleOperator* TLuaParticleSystem::MakeOperator(const char* name) {
  auto it = mOperatorTypes.find(name);
  if (it == mOperatorTypes.end()) {
    // Through the script's own error report; the name goes in as a value.
    lua_State* L = mScript->GetState();
    lua_getglobal(L, "_ALERT");
    lua_pushstring(L, str::Format("Type not found: %s", name).c_str());
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    return nullptr;
  }
  return it->second();
}

void TLuaParticleSystem::SetNumParticles(int count) { InitNumParticles(count); }

void TLuaParticleSystem::SetTexture(str name, bool add) {
  if (!add) ClearTextureLayers();
  TTextureRef t = TTexture::Get(mScriptFolder + name, 0);
  AddTextureLayer(t);
  if (t) {
    mBaseWidth = (float)t->GetWidth();
    mBaseHeight = (float)t->GetHeight();
  }
}

void TLuaParticleSystem::CreateParticles(int count) {
  if (GetLayerCount() == 0) {
    AssertFailed("mParticles", __FILE__, __LINE__);
    return;
  }
  for (int n = 0; n < count; n++) {
    SParticle* p = NewParticle();
    if (!p) break;
    *p = SParticle();
    p->mScale = 1.0f;
    // Byte positions in the particle record, in the order of the field enum: kExtra1 is 6 and
    // gives 56. They must agree with the record's layout and with the positions used in Bind.
    static const int kPositions[kFieldCount] = {32, 44, 12, 0, 36, 40, 56, 24, 28};
    // Later initialisers see what earlier ones wrote. The step is 0 ms, so time-based operators
    // such as vAdd add nothing at birth.
    for (int f = 0; f < kFieldCount; f++)
      if (mInit[f]) mInit[f]->Run(p, kPositions[f], 0);
    // A particle meant for a layer that does not exist is not born.
    if (p->mFrame < 0 || p->mFrame >= GetLayerCount()) {
      // FreeParticle takes the particle before the one to free, null meaning the head of the
      // layer. This therefore relies on AddToLayer placing the new particle first.
      AddToLayer(p, 0);
      FreeParticle(0, nullptr);
      continue;
    }
    AddToLayer(p, p->mFrame);
  }
}

// The old initialiser goes before the name is looked up, so an unknown name or a wrong kind leaves
// the field with none.
template <int Field>
void TLuaParticleSystem::InitField(const char* name, TLuaTable* args) {
  delete mInit[Field];
  mInit[Field] = nullptr;
  TParticleOperator* op = MakeOperator(name);
  if (!op) return;
  // The kind check keeps, for example, fRange out of the age field, where its float bits would be
  // read as an integer.
  if (!op->IsKindOf(kFieldKinds[Field])) {
    delete op;
    return;
  }
  mInit[Field] = op;
  op->Init(args);
}

// Queues the operator for one step; Process runs the queue in call order and then deletes it.
template <int Position>
void TLuaParticleSystem::DoAction(const char* name, TLuaTable* args) {
  TParticleOperator* op = MakeOperator(name);
  if (!op) return;
  op->Init(args);
  mActions.push_back({op, Position});
}

void TLuaParticleSystem::Process(int ms) {
  // Taken first: an action that runs script code cannot change the list
  // being walked.
  std::vector<std::pair<TParticleOperator*, int>> actions;
  actions.swap(mActions);
  for (int layer = 0; layer < GetLayerCount() && !actions.empty(); layer++) {
    SParticle* prev = nullptr;
    SParticle* p = FirstParticle(layer);
    while (p) {
      bool alive = true;
      // The first action to answer false ends the particle, and the actions after it are not run
      // on it.
      for (auto& a : actions)
        if (!a.first->Run(p, a.second, ms)) {
          alive = false;
          break;
        }
      // prev moves only past survivors, since FreeParticle needs the live neighbour before the one
      // it unlinks and returns the one after it.
      if (alive) {
        prev = p;
        p = NextParticle(p);
      } else {
        p = FreeParticle(layer, prev);
      }
    }
  }
  for (auto& a : actions) delete a.first;
}
