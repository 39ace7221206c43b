// TWindowScript: the window globals, windows from script tables, layout
// codes, and messages and commands for the waiting dialog script.
#include "engine/window/windowscript.h"

#include <cstring>

#include "engine/script/builtinchunks.h"
#include "engine/window/flashhost.h"
#include "lua/lauxlib.h"
#include "engine/window/layeredwindow.h"
#include "engine/base/log.h"
#include "lua/lua.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "engine/script/scriptbind.h"
#include "engine/base/stringtable.h"
#include "engine/window/textgraphicblock.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"

namespace {
const char kWindowScriptSource[] = "src/core/windowscript";
const char kLibraryChunk[] = "gScreenInit.lua";

// Arguments: a missing string is empty, a missing number 0; any other
// type raises the bad-argument error.
str ArgString(lua_State* L, int i) {
  int t = lua_type(L, i);
  if (t == LUA_TNONE || t == LUA_TNIL) return str();
  if (t != LUA_TSTRING && t != LUA_TNUMBER) luaL_argerror(L, i, "string expected");
  return str(lua_tostring(L, i), (int)lua_strlen(L, i));
}
double ArgNumber(lua_State* L, int i) {
  int t = lua_type(L, i);
  if (t == LUA_TNONE || t == LUA_TNIL) return 0;
  if (t != LUA_TNUMBER) luaL_argerror(L, i, "number expected");
  return lua_tonumber(L, i);
}
int ToInt(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return (int)d;
}
void CheckTable(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
}

// The widget the creation table's factory makes, cast to the class the
// creator needs. Without that factory the creator's default is made; a
// factory that answers nothing or the wrong class logs the assertion and
// gives null.
template <typename T, typename Fallback>
T* MakeWidget(TWindowScript* script, lua_State* L, const char* defaultFactory, const char* assertion,
              T* (*cast)(TWindow*), Fallback fallback) {
  TWindowManager* wm = TWindowManager::Get();
  TWindowFactory* f = wm ? wm->GetFactory(script->FieldString("factory", defaultFactory)) : nullptr;
  if (!f) return fallback();
  lua_pushvalue(L, 1);
  TLuaTable table(L);
  TWindowStyle style(&table);
  TWindow* made = f->Create(&style);
  T* widget = cast(made);
  if (!widget) {
    AssertFailed(assertion, kWindowScriptSource, __LINE__);
    delete made;
  }
  return widget;
}

class TStyleGuard {
 public:
  TStyleGuard(str& slot, const str& name) : mSlot(slot), mOld(slot) { mSlot = name; }
  ~TStyleGuard() { mSlot = mOld; }

 private:
  str& mSlot;
  str mOld;
};
}  // namespace

// ---- construction

TWindowScript::TWindowScript(lua_State* L) : TScript(L) {
  if (!mState) return;
  RegisterGlobals();
  if (TWindowManager* wm = TWindowManager::Get()) {
    struct TButtonFactory : TWindowFactory {
      TWindow* Create(TWindowStyle* s) override {
        return new TButton(s ? ToInt(s->GetNumber("type", 0)) : 0);
      }
    };
    struct TTextFactory : TWindowFactory {
      TWindow* Create(TWindowStyle*) override { return new TText(false); }
    };
    struct TEditFactory : TWindowFactory {
      TWindow* Create(TWindowStyle*) override { return new TTextEdit(); }
    };
    wm->AddFactory("_button", new TButtonFactory);
    wm->AddFactory("_text", new TTextFactory);
    wm->AddFactory("_textedit", new TEditFactory);
  }
  CreateMessageMetatable(mState);
  const TBuiltinChunk* chunk = FindBuiltinChunk(kLibraryChunk);
  if (!chunk || !DoLuaBuffer(reinterpret_cast<const char*>(chunk->bytes), (int)chunk->size, "gScreenInit"))
    AssertFailed("0", kWindowScriptSource, __LINE__);
}

TWindowScript::~TWindowScript() {
  if (mMovie) {
    mMovie->Close();
    delete mMovie;
    mMovie = nullptr;
  }
  mTypes.clear();
  mWindowStack.clear();
}

void TWindowScript::RegisterGlobals() {
  lua_State* L = mState;
  struct Entry {
    const char* name;
    int (TWindowScript::*fn)(lua_State*);
  };
  static const Entry kGlobals[] = {
      {"CreateButton", &TWindowScript::CreateButton},
      {"CreateBitmap", &TWindowScript::CreateBitmap},
      {"CreateWindow", &TWindowScript::CreateWindow},
      {"CreateText", &TWindowScript::CreateText},
      {"CreateTextEdit", &TWindowScript::CreateTextEdit},
      {"GenericCreate", &TWindowScript::GenericCreate},
      {"PostCreate", &TWindowScript::ScriptPostCreate},
      {"PopWindow", &TWindowScript::ScriptPopWindow},
      {"DoSelectLayer", &TWindowScript::DoSelectLayer},
      {"RealSetFocus", &TWindowScript::RealSetFocus},
      {"DestroyWindow", &TWindowScript::DestroyWindow},
      {"GetLabel", &TWindowScript::GetLabel},
      {"SetLabel", &TWindowScript::SetLabel},
      {"_SetBitmap", &TWindowScript::SetBitmap},
      {"ImageLoaded", &TWindowScript::ImageLoaded},
      {"SetCommand", &TWindowScript::SetCommand},
      {"SetPosition", &TWindowScript::SetPosition},
      {"UpdateWindow", &TWindowScript::UpdateWindow},
      {"PushModal", &TWindowScript::PushModal},
      {"DoPopModal", &TWindowScript::DoPopModal},
      {"ClearModalChildren", &TWindowScript::ClearModalChildren},
      {"HandleGetMessage", &TWindowScript::HandleGetMessage},
      {"CreateNamedMessage", &TWindowScript::CreateNamedMessage},
      {"CreateCloseMessage", &TWindowScript::CreateCloseMessage},
      {"PostMessage", &TWindowScript::ScriptPostMessage},
      {"PostMessageToParent", &TWindowScript::PostMessageToParent},
      {"_GetString", &TWindowScript::GetString},
      {"GetTimer", &TWindowScript::GetTimer},
      {"StringToClipboard", &TWindowScript::StringToClipboard},
      {"StartMovie", &TWindowScript::StartMovie},
      {"IsMoviePlaying", &TWindowScript::IsMoviePlaying},
      {"StopMovie", &TWindowScript::StopMovie},
  };
  for (const Entry& e : kGlobals) LuaSetGlobalClosure(L, e.name, [&] { LuaBindRaw(L, this, e.fn); });
}

// ---- window stack and types

void TWindowScript::SetWindow(TWindow* window) {
  mWindowStack.clear();
  if (window) mWindowStack.push_back(window);
}

void TWindowScript::AddWindowType(const str& name, TClassId create) {
  str code = str::Format(
      "function %s( table )\tCreating( '%s', table );\ttable.create=GenericCreate;\ttable.typename='%s';\n\treturn "
      "Window(table);end;",
      name.c_str(), name.c_str(), name.c_str());
  DoLuaString(code);
  mTypes[name] = create;
}

TClassId TWindowScript::GetWindowType(const str& name) const {
  auto it = mTypes.find(name);
  return it == mTypes.end() ? nullptr : it->second;
}

// ---- creation-table fields

bool TWindowScript::FieldIs(const char* key, int type, const char* typeName) {
  lua_State* L = mState;
  int t = lua_type(L, -1);
  if (t == type || (type == LUA_TSTRING && t == LUA_TNUMBER) || (type == LUA_TBOOLEAN && t == LUA_TNUMBER))
    return true;
  LogMessage("Window '%s': field '%s' is a %s, not a %s; its default is used", mCreating.c_str(), key,
             lua_typename(L, t), typeName);
  return false;
}

str TWindowScript::FieldString(const char* key, const str& def) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key) || !FieldIs(key, LUA_TSTRING, "string")) return def;
  return PopString();
}

double TWindowScript::FieldNumber(const char* key, double def) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key) || !FieldIs(key, LUA_TNUMBER, "number")) return def;
  return PopNumber();
}

int TWindowScript::FieldInt(const char* key, int def) { return ToInt(FieldNumber(key, def)); }

bool TWindowScript::FieldBool(const char* key, bool def) {
  LuaStackGuard guard(mState);
  if (!PushStyleValue(key) || !FieldIs(key, LUA_TBOOLEAN, "boolean")) return def;
  return PopBool();
}

// ---- layout codes

int TWindowScript::ResolvePosition(int pos, int size, int p) {
  if (pos >= 106667) return pos + p - kMax;
  if (pos > 40000) return p / 2 - size / 2 + pos - kCenter;
  if (pos < 0) return p + pos;
  return pos;
}

void TWindowScript::ResolveRelative(int* pos, int* size, int p) {
  int b = *pos >= 106667 ? *pos + p - kMax : *pos - kCenter;
  if (b >= 0) {
    *pos = 2 * b;
    *size += p - 2 * b - kMax;
  } else {
    *pos = 0;
    *size += p + 2 * b - kMax;
  }
}

void TWindowScript::ResolveLayout(int* pos, int* size, int p, bool centre, bool farEdge, bool hasParent) {
  if (centre)
    *pos -= *size / 2;
  else if (farEdge)
    *pos -= *size;
  if (!hasParent) {
    if (*size == kMax) AssertFailed("(*size) != TWindowScript::kMax", kWindowScriptSource, __LINE__);
    return;
  }
  if (*size > kCenter) {
    if (*pos > 40000) {
      ResolveRelative(pos, size, p);
    } else {
      *pos = ResolvePosition(*pos, *size, p);
      *size = *size + p - *pos - kMax;
    }
  } else if (*size >= 0) {
    *pos = ResolvePosition(*pos, *size, p);
  } else {
    int s = -*size;
    *size = s;
    if (s <= kCenter) {
      *pos = ResolvePosition(*pos, s, p) - s;
      if (*pos < 0) AssertFailed("*pos >=0", kWindowScriptSource, __LINE__);
    } else if (*pos > 40000) {
      ResolveRelative(pos, size, p);
    } else {
      // A relative size naming the far edge from a plain position: read as
      // filling from the position, like a positive relative size.
      *pos = ResolvePosition(*pos, 0, p);
      *size = s + p - *pos - kMax;
    }
  }
}

// A creator that made no window still has its children built and its
// window popped by the library: keep the stack balanced.
void TWindowScript::Rebalance() {
  if (!mWindowStack.empty()) mWindowStack.push_back(mWindowStack.back());
}

bool TWindowScript::AddWindow(TWindow* window) {
  if (mWindowStack.empty()) {
    AssertFailed("mWindowStack.size()>0", kWindowScriptSource, __LINE__);
    return false;
  }
  TWindow* parent = mWindowStack.back();
  if (!parent->AddChild(window, true)) return false;
  int x = FieldInt("x", 0), y = FieldInt("y", 0);
  mWindowStack.push_back(window);
  window->SetName(FieldString("name", str()));
  int w = FieldInt("w", window->GetWidth()), h = FieldInt("h", window->GetHeight());
  if (parent->GetWidth() == 0 && w > 0 && w < kCenter)
    parent->SetSize(w + (x > 40000 ? x - kCenter : x), parent->GetHeight());
  if (parent->GetHeight() == 0 && h > 0 && h < kCenter)
    parent->SetSize(parent->GetWidth(), h + (y > 40000 ? y - kCenter : y));
  int align = FieldInt("align", 0);
  ResolveLayout(&x, &w, parent->GetWidth(), (align & 1) != 0, (align & 2) != 0, true);
  ResolveLayout(&y, &h, parent->GetHeight(), (align & 4) != 0, (align & 8) != 0, true);
  window->SetPosition(x, y);
  window->SetSize(w, h);
  const TRect& r = window->GetRect();
  if (r.mX2 > parent->GetWidth() || r.mY2 > parent->GetHeight())
    parent->SetSize(std::max(r.mX2, parent->GetWidth()), std::max(r.mY2, parent->GetHeight()));
  SetGlobalNumber("gDialogWidth", window->GetWidth());
  SetGlobalNumber("gDialogHeight", window->GetHeight());
  return true;
}

str TWindowScript::LookupLabel(const str& label) const {
  if (label.empty()) return label;
  if (label.at(0) == '#') return label.substr(1);
  bool number = true;
  for (int i = 0; i < label.length(); i++) number = number && std::strchr("0123456789.", label.at(i)) != nullptr;
  if (number) return label;
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  if (!table) return label;
  str out;
  return table->GetString5(&out, label, str(), str(), str(), str(), str());
}

// ---- creators

int TWindowScript::CreateWindow(lua_State* L) {
  CheckTable(L);
  TStyleGuard g(mCreating, FieldString("name", str()));
  // "_window" names no factory: a plain window.
  TWindow* (*any)(TWindow*) = [](TWindow* w) { return w; };
  TWindow* w = MakeWidget(this, L, "_window", "window", any, [] { return new TWindow(); });
  if (!w || !AddWindow(w)) {
    delete w;
    Rebalance();
  }
  return 0;
}

int TWindowScript::GenericCreate(lua_State* L) {
  CheckTable(L);
  TStyleGuard g(mCreating, FieldString("name", str()));
  TClassId id = GetWindowType(FieldString("typename", str()));
  if (!id) {
    Rebalance();
    return 0;
  }
  TWindow* w = CreateWindowOfClass(id);
  if (!w) {
    AssertFailed("window && \"Window must be defined with PTYPEDEF_DC and PTYPEIMPL_DC for dynamic create to work\"",
                 kWindowScriptSource, __LINE__);
    Rebalance();
    return 0;
  }
  if (!AddWindow(w)) {
    delete w;
    Rebalance();
    return 0;
  }
  w->OnCreate();
  return 0;
}

int TWindowScript::ButtonCleanup(lua_State* L) {
  TButton* b = static_cast<TButton*>(lua_touserdata(L, lua_upvalueindex(2)));
  if (b) b->Init();
  return 0;
}

int TWindowScript::CreateButton(lua_State* L) {
  if (L != GetState()) AssertFailed("L==GetState()", kWindowScriptSource, __LINE__);
  CheckTable(L);
  str name = FieldString("name", str());
  TStyleGuard g(mCreating, name);
  str sound = FieldString("sound", str()), rollover = FieldString("rolloversound", str());
  str mask = FieldString("mask", str());
  int type = FieldInt("type", 0);
  float scale = (float)FieldNumber("scale", 1.0);
  int flags = (FieldBool("beginGroup", false) ? TButton::kCreateBeginGroup : 0) |
              (FieldBool("sendToParent", false) ? TButton::kCreateSendToParent : 0) |
              (FieldBool("close", false) ? TButton::kCreateClose : 0) |
              (FieldBool("default", false) ? TButton::kCreateDefault : 0);
  bool on = FieldBool("on", false);
  TButton* b = MakeWidget(this, L, "_button", "bWindow", &CastToButton, [type] { return new TButton(type); });
  if (!b) {
    Rebalance();
    return 0;
  }
  if (on) b->SetChecked(true);
  b->SetName(name);
  b->SetFlags(flags);
  if (!sound.empty()) b->SetSound(TButton::kClickSound, sound);
  if (!rollover.empty()) b->SetSound(TButton::kRolloverSound, rollover);
  if (!mask.empty()) b->SetMask(TTexture::Get(mask, 0));
  {
    LuaStackGuard guard(L);
    if (PushStyleValue("graphics") && lua_istable(L, -1)) {
      int layers = type == 0 ? 3 : 4;
      TBitmapWindow* latest = nullptr;
      for (int n = 0; n < layers; n++) {
        lua_rawgeti(L, -1, n + 1);
        if (lua_type(L, -1) == LUA_TSTRING) {
          latest = new TBitmapWindow(true);
          latest->SetName(str::Format("image%d", n));
          latest->SetTexture(TTexture::Get(str(lua_tostring(L, -1)), 0), scale);
        }
        lua_pop(L, 1);
        b->SelectLayer(n);
        if (latest) b->AddChild(latest, true);
      }
    }
  }
  if (!AddWindow(b)) {
    delete b;
    Rebalance();
    return 0;
  }
  {
    LuaStackGuard guard(L);
    if (PushStyleValue("command") && lua_isfunction(L, -1))
      b->SetCommand(new TScriptCommand(new TLuaFunction(L)));
  }
  b->SelectLayer(-1);
  // The library calls it once the button's children are made.
  lua_pushstring(L, "cleanup");
  {
    typedef int (TWindowScript::*M)(lua_State*);
    auto* rec = static_cast<luabind::MemberRecord<TWindowScript, M>*>(
        lua_newuserdata(L, sizeof(luabind::MemberRecord<TWindowScript, M>)));
    new (rec) luabind::MemberRecord<TWindowScript, M>{this, &TWindowScript::ButtonCleanup, 0};
    lua_pushlightuserdata(L, b);
    lua_pushcclosure(L, &luabind::RawThunk<TWindowScript>, 2);
  }
  lua_settable(L, 1);
  return 0;
}

int TWindowScript::CreateBitmap(lua_State* L) {
  CheckTable(L);
  TStyleGuard g(mCreating, FieldString("name", str()));
  str image = FieldString("image", str()), mask = FieldString("mask", str());
  float scale = (float)FieldNumber("scale", 1.0);
  int flags = (FieldBool("alpha", false) ? TTexture::kWithAlpha : 0) | (FieldInt("mipmap", 0) ? TTexture::kMipmap : 0);
  boost::shared_ptr<TTexture> tex;
  if (!image.empty() && !mask.empty())
    tex = TTexture::GetMasked(image, mask, flags);
  else if (!image.empty())
    tex = TTexture::Get(image, flags);
  TBitmapWindow* b = new TBitmapWindow(true);
  b->SetTexture(tex, scale);
  if (!AddWindow(b)) {
    delete b;
    Rebalance();
  }
  return 0;
}

namespace {
TFontSpec ReadFont(TWindowScript* s, lua_State* L) {
  TFontSpec font;
  font.mFace = kScriptDefaultFace;
  font.mSize = 16;
  font.mColor = TColor(0, 1, 0, 1);
  LuaStackGuard guard(L);
  if (s->PushStyleValue("font")) {
    if (lua_istable(L, -1))
      font = s->PopTextFont();
    else
      lua_pop(L, 1);
  }
  return font;
}
}  // namespace

int TWindowScript::CreateText(lua_State* L) {
  CheckTable(L);
  str name = FieldString("name", str());
  TStyleGuard g(mCreating, name);
  TFontSpec font = ReadFont(this, L);
  if (font.mFace.empty()) luaL_error(L, "Font error: Font has no name!");
  if (font.mSize == 0) luaL_error(L, "Font error: Font has zero height!");
  str label = FieldString("label", str());
  if (!label.empty() && mLabelLookup) label = LookupLabel(label);
  int defflags = FieldInt("defflags", 0);
  int flags = FieldInt("flags", defflags);
  int padding = FieldInt("padding", 0);
  float rotation = (float)FieldNumber("rotation", 0);
  int rx = FieldInt("rotationOriginX", 0), ry = FieldInt("rotationOriginY", 0);
  TText* t = MakeWidget(this, L, "_text", "tWindow", &CastToText, [] { return new TText(false); });
  if (!t) {
    Rebalance();
    return 0;
  }
  if (!AddWindow(t)) {
    delete t;
    Rebalance();
    return 0;
  }
  if (t->GetWidth() != 0 && t->GetHeight() != 0) {
    t->SetPadding(padding);
    t->Setup(font, t->GetWidth(), t->GetHeight(), flags, label);
    if (rotation != 0)
      t->SetRotation(rotation, ResolvePosition(rx, 0, t->GetWidth()), ResolvePosition(ry, 0, t->GetHeight()));
  } else {
    LogMessage("ERROR: Attempting to create text window of size(0,0): named '%s', label '%s'", name.c_str(),
               label.c_str());
  }
  return 0;
}

int TWindowScript::CreateTextEdit(lua_State* L) {
  CheckTable(L);
  TStyleGuard g(mCreating, FieldString("name", str()));
  TFontSpec font = ReadFont(this, L);
  str label = FieldString("label", str());
  bool password = FieldBool("password", false);
  int length = FieldInt("length", 10);
  str ignore = FieldString("ignore", str());
  int flags = FieldInt("flags", 0);
  TTextEdit* e = MakeWidget(this, L, "_textedit", "tWindow", &CastToTextEdit, [] { return new TTextEdit(); });
  if (!e) {
    Rebalance();
    return 0;
  }
  e->SetPassword(password);
  if (!AddWindow(e)) {
    delete e;
    Rebalance();
    return 0;
  }
  e->Setup(font, e->GetWidth(), e->GetHeight(), flags, label);
  e->SetText(label);
  e->SetMaxLength(length);
  e->SetIgnore(ignore);
  return 0;
}

// ---- window globals

TWindow* TWindowScript::FindInTop(const str& name) {
  TWindowManager* wm = TWindowManager::Get();
  TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
  return top ? top->FindChild(name, -1) : nullptr;
}

TWindow* TWindowScript::FindInCurrent(const str& name) {
  TWindow* cur = GetCurrentWindow();
  return cur ? cur->FindChild(name, -1) : nullptr;
}

int TWindowScript::ScriptPostCreate(lua_State* L) {
  // The creation table, when given, stays on top for the window's reads.
  lua_settop(L, 1);
  if (TWindow* w = GetCurrentWindow()) w->PostCreate();
  return 0;
}

int TWindowScript::ScriptPopWindow(lua_State*) {
  PopWindow();
  return 0;
}

int TWindowScript::DoSelectLayer(lua_State* L) {
  int layer = ToInt(ArgNumber(L, 1));
  TWindow* w = GetCurrentWindow();
  if (w && w->IsKindOf(TLayeredWindow::Id())) static_cast<TLayeredWindow*>(w)->SelectLayer(layer);
  return 0;
}

int TWindowScript::RealSetFocus(lua_State* L) {
  TWindow* w = FindInCurrent(ArgString(L, 1));
  if (TWindowManager* wm = TWindowManager::Get()) wm->SetFocus(w);
  return 0;
}

int TWindowScript::DestroyWindow(lua_State* L) {
  TWindow* w = FindInCurrent(ArgString(L, 1));
  if (!w) return 0;
  if (TWindow* parent = w->GetParent()) parent->RemoveChild(w);
  if (TWindowManager* wm = TWindowManager::Get()) wm->DeleteWindow(w);
  return 0;
}

int TWindowScript::GetLabel(lua_State* L) {
  str name = ArgString(L, 1);
  TWindowManager* wm = TWindowManager::Get();
  if (!wm || !wm->GetTopModal()) return luabind::Push(L, str());
  TWindow* w = FindInTop(name);
  str out;
  if (!w)
    out = name + "_is_not_found";
  else if (TText* t = CastToText(w))
    out = t->GetText();
  else if (TButton* b = CastToButton(w))
    out = b->GetLabel();
  else
    out = name + "_is_not_a_TText_window_or_TButton";
  return luabind::Push(L, out);
}

int TWindowScript::SetLabel(lua_State* L) {
  str name = ArgString(L, 1), text = ArgString(L, 2);
  if (TText* t = CastToText(FindInTop(name))) t->SetText(text);
  return 0;
}

int TWindowScript::SetBitmap(lua_State* L) {
  str name = ArgString(L, 1), path = ArgString(L, 2);
  float scale = (float)ArgNumber(L, 3);
  if (TBitmapWindow* b = CastToBitmapWindow(FindInTop(name))) b->SetTexture(TTexture::Get(path, 0), scale);
  return 0;
}

int TWindowScript::ImageLoaded(lua_State* L) {
  TBitmapWindow* b = CastToBitmapWindow(FindInTop(ArgString(L, 1)));
  lua_pushboolean(L, b && b->GetTexture() ? 1 : 0);
  return 1;
}

int TWindowScript::SetCommand(lua_State* L) {
  str name = ArgString(L, 1);
  if (lua_type(L, 2) != LUA_TFUNCTION) luaL_argerror(L, 2, "function expected");
  if (TButton* b = CastToButton(FindInTop(name))) {
    lua_pushvalue(L, 2);
    b->SetCommand(new TScriptCommand(new TLuaFunction(L)));
  }
  return 0;
}

int TWindowScript::SetPosition(lua_State* L) {
  str name = ArgString(L, 1);
  int x = ToInt(ArgNumber(L, 2)), y = ToInt(ArgNumber(L, 3));
  TWindow* w = FindInTop(name);
  if (!w) return 0;
  TWindow* parent = w->GetParent();
  if (parent) {
    x = ResolvePosition(x, w->GetWidth(), parent->GetWidth());
    y = ResolvePosition(y, w->GetHeight(), parent->GetHeight());
  }
  w->SetPosition(x, y);
  return 0;
}

int TWindowScript::UpdateWindow(lua_State*) {
  TWindowManager* wm = TWindowManager::Get();
  if (wm && wm->GetTopModal()) wm->GetTopModal()->Invalidate();
  return 0;
}

int TWindowScript::PushModal(lua_State* L) {
  str name = ArgString(L, 1);
  TWindowManager* wm = TWindowManager::Get();
  if (!wm) return luabind::Push(L, str());
  TModalWindow* m = new TModalWindow();
  m->SetName(name);
  wm->PushModal(m);
  return luabind::Push(L, m->GetIdString());
}

int TWindowScript::DoPopModal(lua_State*) {
  if (TWindowManager* wm = TWindowManager::Get()) wm->PopModal();
  return 0;
}

int TWindowScript::ClearModalChildren(lua_State*) {
  TWindowManager* wm = TWindowManager::Get();
  TModalWindow* top = wm ? wm->GetTopModal() : nullptr;
  if (!top) return 0;
  LogMessage("ClearModalChildren: %s", top->GetName().c_str());
  top->ClearTasks();
  top->DestroyChildren();
  top->SetSize(0, 0);
  top->SetPosition(0, 0);
  return 0;
}

int TWindowScript::HandleGetMessage(lua_State* L) {
  // Waiting needs the script's coroutine: from plain engine code nothing
  // would ever resume it.
  if (!LuaCanYield(L)) {
    LogMessage("HandleGetMessage: a script waited outside the window script's coroutine");
    luaL_error(L, "HandleGetMessage: waiting (a modal loop or a pause) needs the window script's coroutine");
  }
  if (lua_gettop(L) == 1) {
    int ms = lua_type(L, 1) == LUA_TNUMBER ? ToInt(lua_tonumber(L, 1)) : 0;
    Schedule(ms, false, true, false);
  } else if (lua_gettop(L) == 0) {
    Stop();
  }
  mMessageState = 3;
  return lua_yield(L, 0);
}

int TWindowScript::CreateNamedMessage(lua_State* L) {
  int type = ToInt(ArgNumber(L, 1));
  str name = ArgString(L, 2);
  PushMessage(L, new TMessage(type, name));
  return 1;
}

int TWindowScript::CreateCloseMessage(lua_State* L) {
  TWindow* cur = GetCurrentWindow();
  PushMessage(L, new TMessage(kCloseWindow, cur ? cur->GetIdString() : str()));
  return 1;
}

int TWindowScript::ScriptPostMessage(lua_State* L) {
  int top = lua_gettop(L);
  if (top == 0 || !IsMessageUserdata(L, top) || lua_isnil(L, top)) return 0;
  TMessage* m = ToMessage(L, top);
  if (!m) return 0;
  if (TWindowManager* wm = TWindowManager::Get()) wm->PostMessage(new TLuaMessage(L, top, *m));
  return 0;
}

int TWindowScript::PostMessageToParent(lua_State* L) {
  int top = lua_gettop(L);
  if (top == 0 || !IsMessageUserdata(L, top) || lua_isnil(L, top)) return 0;
  TMessage* m = ToMessage(L, top);
  TWindowManager* wm = TWindowManager::Get();
  if (!m || !wm) return 0;
  TLuaMessage* copy = new TLuaMessage(L, top, *m);
  copy->SetTarget(wm->GetTopModal() ? wm->GetTopModal()->GetParent() : nullptr);
  wm->PostMessage(copy);
  return 0;
}

int TWindowScript::GetString(lua_State* L) {
  str label = ArgString(L, 1);
  str a[5];
  for (int i = 0; i < 5; i++) a[i] = ArgString(L, 2 + i);
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  str out;
  if (table) table->GetString5(&out, label, a[0], a[1], a[2], a[3], a[4]);
  return luabind::Push(L, table ? out : str("#####"));
}

int TWindowScript::GetTimer(lua_State* L) {
  lua_pushnumber(L, GetPlatformTime());
  return 1;
}

int TWindowScript::StringToClipboard(lua_State* L) {
  ::StringToClipboard(ArgString(L, 1).c_str());
  return 0;
}

int TWindowScript::StartMovie(lua_State* L) {
  str file = ArgString(L, 1);
  if (file.empty()) {
    lua_pushboolean(L, 0);
    return 1;
  }
  if (mMovie) {
    mMovie->Close();
    delete mMovie;
  }
  mMovie = new TFlashHost(file);
  bool ok = mMovie->Play(true);
  if (!ok) {
    delete mMovie;
    mMovie = nullptr;
  }
  lua_pushboolean(L, ok ? 1 : 0);
  return 1;
}

int TWindowScript::IsMoviePlaying(lua_State* L) {
  lua_pushboolean(L, mMovie && mMovie->IsPlaying() ? 1 : 0);
  return 1;
}

int TWindowScript::StopMovie(lua_State*) {
  if (mMovie) {
    mMovie->Close();
    delete mMovie;
    mMovie = nullptr;
  }
  return 0;
}

// ---- messages for the dialog script

bool TWindowScript::OnMessage(TMessage* message, TLuaFunction* command) {
  lua_State* L = mState;
  if (!L) {
    delete message;
    return false;
  }
  if (!IsSuspended()) {
    if (message) {
      LogMessage("TWindowScript::OnMessage: Queueing message");
      LuaStackGuard guard(L);
      lua_pushstring(L, "gMessageToQueue");
      PushMessage(L, message);
      lua_settable(L, LUA_GLOBALSINDEX);
      DoLuaString("table.insert(gMessageQueue,gMessageToQueue); gMessageToQueue=nil;");
    }
    if (command) {
      LogMessage("TWindowScript::OnMessage: Queueing command");
      LuaStackGuard guard(L);
      lua_pushstring(L, "gMessageCommand");
      command->Push();
      lua_settable(L, LUA_GLOBALSINDEX);
      DoLuaString("table.insert(gCommandQueue,gMessageCommand); gMessageCommand=nil;");
    }
    return true;
  }
  if (mMessageState == 3) {
    int n = 1;
    PushMessage(L, message ? message : new TMessage(kLuaAction, str()));
    if (command) {
      command->Push();
      n = 2;
    }
    if (Resume(n) != 0) mMessageState = 0;
    return true;
  }
  delete message;
  if (command) {
    LuaStackGuard guard(L);
    lua_getglobal(L, "_ALERT");
    command->Push();
    lua_pcall(L, 0, 0, -2);
  }
  return false;
}

bool TWindowScript::PostClosure() {
  if (mMessageState != 3 || !IsSuspended()) return TScript::PostClosure();
  lua_pushnil(mState);
  lua_insert(mState, -2);
  if (Resume(2) != 0) mMessageState = 0;
  return true;
}
