// TAnimation: the script object with its bound functions, loading and
// starting scripts, children, drawing and the bounding rectangle.
#include "engine/sprite/animation.h"

#include <boost/weak_ptr.hpp>
#include <cstring>

#include "engine/sprite/animationdata.h"
#include "engine/script/builtinchunks.h"
#include "host/win32/crt.h"
#include "lua/lauxlib.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/base/numconv.h"
#include "engine/platform/platform.h"
#include "engine/script/scriptbind.h"
#include "engine/sprite/sprite.h"

namespace {
// Null means that the platform's main task list is used.
TTaskList* gScriptList = nullptr;

int SetCurrentFrameFn(lua_State* L) {
  return CallBound<int>(L, [](TAnimation* a, int f) { a->SetCurrentFrame(f); });
}

// Takes anything: turning has no effect, so bad arguments have none either.
int SpinFn(lua_State*) { return 0; }

// Exactly one argument schedules the next step; any other count stops the script. A script that
// was retired or marked dead during its own step is stopped too, so it cannot bring itself back.
int WaitLuaNextFrameFn(lua_State* L) {
  TAnimScript* s = TAnimScript::Of(L);
  if (s) {
    if (lua_gettop(L) == 1 && !s->mRetired && !s->mDead)
      s->Schedule((int32_t)TruncToInt(luaL_checknumber(L, 1)), false, true, false);
    else
      s->Stop();
  }
  // Yielding where Lua does not allow it would raise an error, hence the test.
  if (LuaCanYield(L)) return lua_yield(L, 0);
  return 0;
}

// The returned id is what ChildIsPlaying expects.
int SpawnChildFn(lua_State* L) {
  return CallBound<str, str, int, int, str, str>(
      L, [](TAnimation* a, str name, str anim, int x, int y, str image, str mask) {
        return a->SpawnChild(name, anim, x, y, image, mask);
      });
}

// The script calling this is the one being retired. RetireScript keeps the object allocated, so
// the call can return into it.
int DoneFn(lua_State* L) {
  return CallBound<>(L, [](TAnimation* a) { a->mData->Done(); });
}

int HaltFn(lua_State* L) {
  return CallBound<>(L, [](TAnimation* a) { a->Halt(); });
}

int ChildIsPlayingFn(lua_State* L) {
  return CallBound<int>(L, [](TAnimation* a, int id) {
    TAnimation* c = a->FindChild(id);
    // An id that is unknown, or whose child has already been deleted, counts as not playing.
    return c ? c->IsPlaying() : false;
  });
}

int LoadFn(lua_State* L) {
  return CallBound<str, str, str>(L, [](TAnimation* a, str n, str i, str m) { return a->Load(n, i, m); });
}

int GetScriptFn(lua_State* L) {
  return CallBound<>(L, [](TAnimation* a) { return a->mData->GetScript(); });
}

int StopChildrenFn(lua_State* L) {
  return CallBound<>(L, [](TAnimation* a) { a->mData->DestroyChildren(); });
}

int SetAlphaFn(lua_State* L) {
  return CallBound<float>(L, [](TAnimation* a, float alpha) { a->SetAlpha(alpha); });
}

// a + (r mod (b - a)) for the C runtime's r; an empty range (b equal to a)
// has nothing to take a remainder of and gives a.
int RandomFn(lua_State* L) {
  return CallBound<int, int>(L, [](TAnimation*, int a, int b) {
    // Computed in 64 bits because b - a can exceed an int. With a = 5, b = 10 and r = 13, the span
    // is 5 and the result 5 + 13 % 5 = 8, so b itself is not returned.
    int64_t span = (int64_t)b - (int64_t)a;
    if (span == 0) return (double)a;
    return (double)((int64_t)a + (int64_t)host::crt_rand() % span);
  });
}

// The layer functions are added to this Lua state when the script calls layered, not along with
// the player functions.
int LayeredFn(lua_State* L) {
  TAnimation* a = BoundAnimation(L);
  if (!a) return 0;
  a->mData->LayerInfo();
  RegisterLayeredFunctions(L);
  return 0;
}

int SetPriorityFn(lua_State* L) {
  return CallBound<int>(L, [](TAnimation* a, int layer) {
    if (a->mData->mSprite) a->mData->mSprite->SetPriority(layer);
  });
}

int RemoveSpriteFn(lua_State* L) {
  return CallBound<>(L, [](TAnimation* a) {
    TSprite* s = a->mData->mSprite;
    // The removal may drop the last hold on the sprite and its animation.
    if (s && s->mParent) s->mParent->RemoveChild(s->GetShared());
  });
}

const luaL_reg kPlayerFunctions[] = {
    {"SetCurrentFrame", SetCurrentFrameFn}, {"Spin", SpinFn},       {"WaitLuaNextFrame", WaitLuaNextFrameFn},
    {"SpawnChild", SpawnChildFn},           {"Done", DoneFn},       {"Halt", HaltFn},
    {"ChildIsPlaying", ChildIsPlayingFn},   {"Load", LoadFn},       {"GetScript", GetScriptFn},
    {"StopChildren", StopChildrenFn},       {"SetAlpha", SetAlphaFn}, {"Random", RandomFn},
    {"layered", LayeredFn},                 {nullptr, nullptr}};

// Kept apart because they need a sprite. They are registered by SetSprite if a script exists by
// then, otherwise by GetScriptObject.
const luaL_reg kSpriteFunctions[] = {
    {"SetPriority", SetPriorityFn}, {"RemoveSprite", RemoveSpriteFn}, {nullptr, nullptr}};

void Register(lua_State* L, const luaL_reg* functions) {
  for (const luaL_reg* f = functions; f->name; f++) lua_register(L, f->name, f->func);
}

bool EndsWith(const str& text, const char* tail) {
  int n = (int)std::strlen(tail);
  // The length is checked first, or the pointer would start before the text. The comparison is
  // case-sensitive.
  return text.length() >= n && std::strcmp(text.c_str() + text.length() - n, tail) == 0;
}
}  // namespace

// The task list may delete a script on its own, so the owner's pointers to it are cleared here. A
// script without an owner was detached by DisposeAnimScript, and its animation may be gone.
TAnimScript::~TAnimScript() {
  if (!mOwner) return;
  TAnimationData* d = mOwner->mData;
  if (d->mScript == this) d->mScript = nullptr;
  if (d->mRetiredScript == this) d->mRetiredScript = nullptr;
}

TAnimScript* TAnimScript::Of(lua_State* L) { return static_cast<TAnimScript*>(TScript::FromState(L)); }

TAnimation* BoundAnimation(lua_State* L) {
  TAnimScript* s = TAnimScript::Of(L);
  return s ? s->mOwner : nullptr;
}

void TAnimation::SetScriptTaskList(TTaskList* list) { gScriptList = list; }

// May return null when there is neither a list nor a platform; callers check for it.
TTaskList* TAnimation::GetScriptTaskList() {
  if (gScriptList) return gScriptList;
  TPlatform* p = GetPlatform();
  return p ? p->GetMainTaskList() : nullptr;
}

void DisposeAnimScript(TAnimScript* script) {
  if (!script) return;
  // Detached first, so neither the destructor nor a bound function reaches the animation again.
  // For the same reason the caller must clear its own pointer to the script.
  script->mOwner = nullptr;
  script->mDead = true;
  TTaskList* list = TAnimation::GetScriptTaskList();
  // The list deletes it at its next pass, after any step of it that runs now.
  if (!list || !list->Contains(script)) delete script;
}

// The current script may be the one running, so it is stopped and parked, not deleted. There is
// one parking place: the script retired before it is disposed of now.
void TAnimationData::RetireScript() {
  if (!mScript) return;
  mScript->Stop();
  mScript->mRetired = true;
  DisposeAnimScript(mRetiredScript);
  mRetiredScript = mScript;
  mScript = nullptr;
}

void TAnimationData::DestroyChildren() {
  std::list<TAnimChild> children;
  // The list is emptied before the deletions, so code that runs during them finds no
  // half-destroyed child.
  children.swap(mChildren);
  for (TAnimChild& c : children) delete c.mAnimation;
}

// Drops the texture but leaves the children running; Stop does the reverse.
void TAnimationData::Done() {
  RetireScript();
  mAlpha = 1.0f;
  mTexture.reset();
}

TAnimation::TAnimation() : mData(new TAnimationData) {}

TAnimation::~TAnimation() {
  // Moves the current script into the retired place, so the disposal two lines below covers it.
  // Everything reached through mData has to go before mData itself.
  mData->RetireScript();
  mData->mAlpha = 1.0f;
  DisposeAnimScript(mData->mRetiredScript);
  mData->mRetiredScript = nullptr;
  mData->DestroyChildren();
  delete mData->mLayerInfo;
  delete mData;
}

// Reaches the current script and those created later; children already spawned keep the clock they
// were given.
void TAnimation::SetClock(TClock* clock) {
  mData->mClock = clock;
  if (mData->mScript) mData->mScript->SetClock(clock);
}

void TAnimation::SetSprite(TSprite* sprite) {
  mData->mSprite = sprite;
  // With a null sprite the functions stay registered, but they test mSprite on each call and do
  // nothing.
  if (sprite && mData->mScript) Register(mData->mScript->GetState(), kSpriteFunctions);
}

TScript* TAnimation::GetScriptObject() {
  // The same script object, with its Lua globals, serves every call until it is retired.
  if (mData->mScript) return mData->mScript;
  mData->RetireScript();
  mData->mAlpha = 1.0f;
  TAnimScript* s = new TAnimScript(this);
  s->SetClock(mData->mClock);
  if (TTaskList* list = GetScriptTaskList()) list->Add(s);
  mData->mScript = s;
  const TBuiltinChunk* lib = FindBuiltinChunk("ganimationscript.lua");
  if (lib)
    s->DoLuaBuffer(reinterpret_cast<const char*>(lib->bytes), (int)lib->size, "ganimationscript");
  else
    LogMessage("The animation library ganimationscript is missing from this build");
  lua_State* L = s->GetState();
  if (L) {
    // Registered after the library has run, so these replace any globals of the same names that it
    // defined.
    Register(L, kPlayerFunctions);
    if (mData->mSprite) Register(L, kSpriteFunctions);
  }
  return s;
}

bool TAnimation::Load(const str& name, const str& image, const str& mask) {
  // The old texture is let go even if loading fails, which leaves the animation without one.
  mData->mTexture = TAnimatedTexture::Get(name, image, mask);
  return mData->mTexture != nullptr;
}

// The name is either a file ending in ".lua" or script text. A file runs first and the expression
// follows as a separate piece; text and expression run together as one. With an empty expression,
// script text is not run at all.
bool TAnimation::LoadScript(const str& name, const str& expression) {
  TScript* s = GetScriptObject();
  str text = name;
  if (EndsWith(name, ".lua")) {
    str file = name;
    if (file.find('/') >= 0 || file.find('\\') >= 0) {
      // Separators are unified before the search for the last one: "fx\star.lua" becomes
      // "fx/star.lua" with the folder "fx/". A name without a folder leaves the earlier folder in
      // place.
      file.Replace("\\", "/", str::kAll);
      mData->mScriptFolder = file.substr(0, file.find('/', str::kBackwards) + 1);
    }
    mData->mScriptCode = TScriptCode::Get(file);
    if (!mData->mScriptCode) return false;
    // The script may destroy this animation while it runs, for instance through RemoveSprite. The
    // weak pointer reveals that without touching a member.
    boost::weak_ptr<int> life = mData->mLife;
    s->DoLuaBuffer(mData->mScriptCode->GetBytes(), mData->mScriptCode->GetSize(), file.c_str());
    if (life.expired()) return false;
    text = str();
  }
  // The file's code may have ended this animation's script on the way.
  if (!expression.empty() && mData->mScript == s) s->DoLuaString(text + "\nreturn " + expression);
  return true;
}

void TAnimation::RunScript(const str& text, bool keepScript) {
  // Without a texture there is no script text to load, so the expression runs in the existing
  // script, or not at all if there is none.
  if (!mData->mTexture) {
    if (mData->mScript) mData->mScript->DoLuaString("return " + text);
    return;
  }
  str script = mData->mTexture->GetScript();
  // Retiring gives the text a fresh Lua state; keeping the script lets it see the globals set
  // before.
  if (!keepScript) mData->RetireScript();
  LoadScript(script, text);
}

int TAnimation::SpawnChild(const str& name, const str& anim, int x, int y, const str& image, const str& mask) {
  TAnimChild child{mData->mNextChildId++, (float)x, (float)y, new TAnimation};
  TAnimation* c = child.mAnimation;
  // Listed before its script starts, so the child can already be found by its id while that code
  // runs.
  mData->mChildren.push_back(child);
  // Must precede loading, because a new script takes its clock from the animation when it is
  // created.
  c->SetClock(mData->mClock);
  // For a script name, anim is the expression to evaluate, and image and mask are not used.
  if (name.find(".lua") >= 0) {
    c->LoadScript(name, anim);
  } else {
    c->Load(name, image, mask);
    c->RunScript(anim, false);
  }
  return child.mId;
}

void TAnimation::SetCurrentFrame(int frame) {
  int count = mData->mTexture ? mData->mTexture->GetFrameCount() : 0;
  if (frame < -1 || frame >= count) return;
  mData->mCurrentFrame = frame;
  mData->mTexture->SetCurrentFrame(frame);
}

void TAnimation::SetAlpha(float alpha) { mData->mAlpha = alpha; }
float TAnimation::GetAlpha() const { return mData->mAlpha; }
int TAnimation::GetCurrentFrame() const { return mData->mCurrentFrame; }

// Stops the scripts but keeps them, the children and the alpha, so IsDone stays false while a
// script object exists.
void TAnimation::Halt() {
  if (mData->mScript) mData->mScript->Stop();
  for (TAnimChild& c : mData->mChildren) c.mAnimation->Halt();
}

TAnimatedTextureRef TAnimation::GetTexture() const { return mData->mTexture; }
boost::shared_ptr<TScriptCode> TAnimation::GetScriptChunk() const { return mData->mScriptCode; }
const str& TAnimation::GetScriptFolder() const { return mData->mScriptFolder; }

bool TAnimation::IsPlaying() const {
  if (mData->mScript && mData->mScript->IsSuspended()) return true;
  for (const TAnimChild& c : mData->mChildren)
    if (c.mAnimation->IsPlaying()) return true;
  return false;
}

bool TAnimation::IsDone() const {
  // Even an idle script object counts as unfinished; it has to be retired or deleted first. The
  // texture plays no part.
  if (mData->mScript) return false;
  for (const TAnimChild& c : mData->mChildren)
    if (!c.mAnimation->IsDone()) return false;
  return true;
}

// The texture stays, so Draw still shows the current frame.
void TAnimation::Stop() {
  mData->RetireScript();
  mData->mAlpha = 1.0f;
  mData->DestroyChildren();
}

TAnimation* TAnimation::FindChild(int id) {
  for (TAnimChild& c : mData->mChildren)
    if (c.mId == id) return c.mAnimation;
  return nullptr;
}

int TAnimation::GetChildCount() const { return (int)mData->mChildren.size(); }

void TAnimation::SetChildOffset(int id, float x, float y) {
  for (TAnimChild& c : mData->mChildren) {
    if (c.mId != id) continue;
    c.mX = x;
    c.mY = y;
    return;
  }
}

void TAnimation::Draw(float x, float y, float alpha, float scale, float rotation, int flags) {
  TAnimationData* d = mData;
  if (d->mTexture) {
    // One texture may serve several players: each applies its own frame.
    d->mTexture->SetCurrentFrame(d->mCurrentFrame);
    d->mTexture->DrawSprite(x, y, alpha * d->mAlpha, scale, rotation, flags);
  }
  // Finished children are removed here, so they stay in the list until the next Draw. Each is
  // erased before it is deleted, and erase supplies the next position.
  for (auto it = d->mChildren.begin(); it != d->mChildren.end();) {
    TAnimation* c = it->mAnimation;
    if (c->IsDone()) {
      it = d->mChildren.erase(it);
      delete c;
      continue;
    }
    c->Draw(x + it->mX, y + it->mY, alpha * d->mAlpha * d->mAlpha, scale, rotation, flags);
    ++it;
  }
  // Layers are drawn last, over the texture and the children.
  if (d->mLayerInfo) d->mLayerInfo->Draw(x, y, alpha * d->mAlpha, scale, rotation, flags);
}

// The rectangle is relative to the drawing position. A texture of 64 by 48 at scale 1.5 gives -48,
// -36, 48, 36.
void TAnimation::GetRect(TRect& out, float scale, float rotation) {
  TAnimationData* d = mData;
  if (d->mTexture) {
    if (rotation != 0)
      AssertFailed("!rotRad && \"Sorry, rotation not supported in GetRect for animated textures yet.\"", __FILE__,
                   __LINE__);
    int w = d->mTexture->GetWidth() / 2, h = d->mTexture->GetHeight() / 2;
    out = TRect(TruncToInt(-w * scale), TruncToInt(-h * scale), TruncToInt(w * scale), TruncToInt(h * scale));
  } else {
    // Left lies beyond right, as a starting value for the unions below. With no children or layers
    // it is returned like this.
    out = TRect(1000000, 1000000, -1000000, -1000000);
  }
  for (TAnimChild& c : d->mChildren) {
    TRect r;
    c.mAnimation->GetRect(r, scale, rotation);
    // Child offsets are added without scale or rotation, as in Draw.
    int dx = TruncToInt(c.mX), dy = TruncToInt(c.mY);
    out = UniteRects(out, TRect(r.mX1 + dx, r.mY1 + dy, r.mX2 + dx, r.mY2 + dy));
  }
  if (d->mLayerInfo) d->mLayerInfo->AddRect(out);
}
