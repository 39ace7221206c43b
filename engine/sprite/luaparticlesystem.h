// The particle system of every effect: its behaviour comes from an effect
// script run in a script state of its own, over the built-in effect
// library "particles.lua".
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <utility>
#include <vector>

#include "engine/sprite/particleoperators.h"
#include "engine/sprite/particlesystem.h"
#include "engine/base/str.h"

class TLuaTable;
class TScript;
class TScriptCode;

class TLuaParticleSystem : public TParticleSystem {
 public:
  TLuaParticleSystem();
  ~TLuaParticleSystem() override;

  // Runs the script's Update and then the step's queued actions.
  void Update(int ms) override;
  // Starts an effect file (any name is a file name, never script text):
  // its Init runs. False when the file is missing, does not compile or its
  // Init fails.
  bool Load(const str& name) override;
  bool IsDone() const { return mDone; }
  // Lets the effect finish (the game's embers go out this way).
  void SetDone() { mDone = true; }
  const str& GetScriptFolder() const { return mScriptFolder; }
  int GetQueuedActionCount() const { return (int)mActions.size(); }

  // Open to the owner, which may call functions the effect defines.
  TScript* mScript;

 private:
  bool StartEffect(bool ran, const str& name);
  // The field kinds of the initialisers, in their order of application.
  enum { kAge, kUp, kVelocity, kPosition, kFrame, kScale, kExtra1, kColor, kSpecular, kFieldCount };

  TParticleOperator* MakeOperator(const char* name);
  void SetNumParticles(int count);
  void SetTexture(str name, bool add);
  void CreateParticles(int count);
  template <int Field>
  void InitField(const char* name, TLuaTable* args);
  template <int Position>
  void DoAction(const char* name, TLuaTable* args);
  void Process(int ms);
  void ResetDone() { mDone = false; }
  void SetLayerBlendMode(int mode, int layer) { SetBlendMode(mode, layer); }
  void Bind();

  boost::shared_ptr<TScriptCode> mScriptCode;
  str mScriptFolder;
  std::map<str, TOperatorMaker> mOperatorTypes;
  std::vector<std::pair<TParticleOperator*, int>> mActions;
  TParticleOperator* mInit[kFieldCount] = {};
  bool mDone = false;
};
