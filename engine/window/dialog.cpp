// TDialog: a modal run by a dialog script. Its body and title reach the
// script as values of gDialogTable, never as script source, and as text
// with every mark-up character escaped: they may come from a server or a
// player.
#include "engine/window/dialog.h"

#include "lua/lua.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/script/script.h"
#include "engine/window/textwidget.h"
#include "engine/window/windowdraw.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

TDialog::TDialog(const str& script, const str& body, const str& title)
    : mScript(script), mBody(body), mTitle(title) {}

bool TDialog::Init() {
  TWindowManager* wm = TWindowManager::Get();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  if (script) {
    lua_State* L = script->GetState();
    LuaStackGuard guard(L);
    lua_getglobal(L, "gDialogTable");
    if (lua_istable(L, -1)) {
      const str values[2] = {EscapeMarkup(mBody), EscapeMarkup(mTitle)};
      const char* keys[2] = {"body", "title"};
      for (int i = 0; i < 2; i++) {
        lua_pushstring(L, keys[i]);
        lua_pushlstring(L, values[i].c_str(), (size_t)values[i].length());
        lua_settable(L, -3);
      }
    }
    script->RunScript(mScript);
  }
  if (mRect.mX1 == 0 && mRect.mY1 == 0 && wm && wm->GetRoot()) {
    TModalWindow* root = wm->GetRoot();
    SetPosition((root->GetWidth() - GetWidth()) / 2, (root->GetHeight() - GetHeight()) / 2);
  }
  if (script) {
    // The id string is ours (hexadecimal digits), so it may be written
    // into the code.
    script->DoLuaString(str::Format(
        "function gDialogFunction() DebugOut('inside a dialog function'); WaitForCloseMessage('%s'); end;",
        GetIdString().c_str()));
    lua_State* L = script->GetState();
    lua_getglobal(L, "gDialogFunction");
    if (lua_isfunction(L, -1)) {
      TLuaFunction command(L);
      wm->SendToScript(nullptr, &command);
    } else {
      lua_pop(L, 1);
    }
  }
  return true;
}

bool TDialog::OnMessage(TMessage* message) {
  TRACE_AT("TDialog::OnMessage", "src/core/dialog", 62);
  if (message && message->GetName().find("http=") == 0) {
    str url = message->GetName().substr(5);
    if (!url.empty()) windraw::OpenURL(url);
    return true;
  }
  return TModalWindow::OnMessage(message);
}
