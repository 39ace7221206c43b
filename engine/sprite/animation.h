// The scripted animation player: an animated texture stepped by a script
// that runs as a coroutine in a script state of its own, with child
// animations at offsets and an optional layered scene.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/sprite/animatedtexture.h"
#include "engine/base/displaytypes.h"
#include "engine/base/str.h"

class TAnimationData;
class TClock;
class TScript;
class TScriptCode;
class TSprite;
class TTaskList;

class TAnimation {
 public:
  TAnimation();
  virtual ~TAnimation();
  TAnimation(const TAnimation&) = delete;
  TAnimation& operator=(const TAnimation&) = delete;

  // The clock of the script's waits; null: the platform time.
  void SetClock(TClock* clock);
  // Made with its bindings on first use.
  TScript* GetScriptObject();
  bool Load(const str& name, const str& image, const str& mask);
  // A script file (a name ending in ".lua") or script text, then the
  // expression; a function it gives starts playing at once.
  bool LoadScript(const str& name, const str& expression);
  // Starts a named function of the texture's script; without keepScript
  // it runs in a fresh script state.
  void RunScript(const str& text, bool keepScript);
  // A name containing ".lua" is a script file for the child; any other is
  // an animation loaded as by Load, whose function anim starts.
  int SpawnChild(const str& name, const str& anim, int x, int y, const str& image, const str& mask);
  void SetCurrentFrame(int frame);
  void SetAlpha(float alpha);
  float GetAlpha() const;
  int GetCurrentFrame() const;
  // Stops the timers of the whole tree; the scripts stay suspended.
  void Halt();
  TAnimatedTextureRef GetTexture() const;
  boost::shared_ptr<TScriptCode> GetScriptChunk() const;
  const str& GetScriptFolder() const;
  bool IsPlaying() const;
  bool IsDone() const;
  void Stop();
  TAnimation* FindChild(int id);
  int GetChildCount() const;
  void SetChildOffset(int id, float x, float y);
  void Draw(float x, float y, float alpha, float scale, float rotation, int flags);
  void GetRect(TRect& out, float scale, float rotation);

  // The sprite that draws this animation; its script state then also gets
  // SetPriority and RemoveSprite.
  void SetSprite(TSprite* sprite);

  // The task list the scripts run in: the platform's main list unless a
  // list is set here (tests, tools).
  static void SetScriptTaskList(TTaskList* list);
  static TTaskList* GetScriptTaskList();

  TAnimationData* mData;
};
