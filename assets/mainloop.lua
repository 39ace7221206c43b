-- The game's main script: the globals the program needs before any game
-- starts, then the loop that keeps the menu open. It runs as the shared
-- state's main coroutine, so the screens it opens can wait for messages.

require 'style.lua'

-- Width of the city match's side bar; the games centre their boards by it.
kMetroSidebarWidth = 180

-- Text margins inside the hover pop-up picture: left, top, right, bottom.
PopupMargins = { 12, 10, 12, 10 }

-- Screens other parts of the game open by name. A screen whose window type
-- has not joined the program is left out of the menu.
gScreens = {
  enterName = 'menu/entername.lua',
  choosePlayer = 'menu/chooseplayer.lua',
  online = 'multi/login.lua',
  cityMap = 'screens/citymap.lua',
  chooseBuilding = 'screens/choosebuilding.lua',
  credits = 'screens/credits.lua',
  hiscores = 'screens/hiscores.lua',
  help = 'screens/help.lua',
  xsell = 'xsell/xsell.lua',
  -- The start-up card; the pack has no intro movie, so its still shows.
  splash = 'menu/main/splash',
  menu = 'menu/main.lua',
  options = 'menu/options.lua',
  pause = 'menu/pausemenu.lua',
}

-- Esc on a screen: a screen's script may name what Esc does there by
-- setting gEscapeAction while it builds; the wait for that screen to close
-- takes it, and runs it when Esc reaches the screen. Screens opened over it
-- wait with their own (or none). The Esc that opened a screen reaches it
-- too, at once: a press in its first moments is not taken.
kEscapeKeyName = 'raw:' .. string.char(27)
local kEscapeSettleMs = 150
-- The screens waiting with an Esc of their own, by modal id: the program
-- opens the options on Esc only over a screen that is not among them.
gEscapeScreens = {}
local waitForClose = WaitForCloseMessage
function WaitForCloseMessage(id)
  local onEscape = gEscapeAction
  gEscapeAction = nil
  if onEscape == nil then return waitForClose(id) end
  local opened = GetTimer()
  gEscapeScreens[id] = true
  waitForClose(id, function(m)
    if m.type == kPressAnyKey and m.name == kEscapeKeyName and GetTimer() - opened > kEscapeSettleMs then
      onEscape()
    end
  end)
  gEscapeScreens[id] = nil
end

-- A size for the welcome line that fits the name: long names get smaller.
function WelcomeFontSize(name)
  local n = string.len(name or '')
  if n > 18 then
    gWelcomeFontSize = '14'
  elseif n > 12 then
    gWelcomeFontSize = '17'
  else
    gWelcomeFontSize = '20'
  end
end

-- The opponent's name in the side bar blinks at a size that fits.
function GetNameSize(name)
  if string.len(name or '') > 10 then return 12 end
  return 14
end

-- Game commands the program leaves to the scripts: leaving closes the game.
function HandleMessage(text, sender, game)
  if text == '@EXIT' and game ~= nil then
    game.MarkForDelete()
  elseif text == '@OPPONENTLEFT' then
    -- The online opponent left the match: the player is told at once, and
    -- the box's OK leaves the match that nobody plays any more, as the
    -- pause menu's way to the main menu does.
    OnlineBox('mpopponentleftmatch', function()
      local current = GetCurrentGame()
      if current ~= nil then current.MarkForDelete() end
    end)
  end
end

-- Plays a game in the menu's place (the game builds its screen in the
-- menu's level) and brings the menu back once the game has closed.
function PlayFromMenu(desc)
  CreateGame(desc)
  while IsGameActive() do WaitForMessage(100) end
  SwapToModal(gScreens.menu)
end

-- A lot chosen on the city map: start it against the computer; online it
-- is the lot of the player's own game (multi/login.lua).
function gGameSelected(desc)
  if gMultiplayer and OnlineLotChosen ~= nil then return OnlineLotChosen(desc) end
  CreateGame(desc .. ':single')
end

-- Fades a picture in or out over a time, centred on the screen.
function FadeImage(t)
  local id = PushModal('fadeimage')
  MakeDialog { FadeDialog { name = 'fade', image = t.image, scale = t.scale or 1, x = t.x or kCenter, y = t.y or kCenter } }
  local steps = 20
  local from, to = t.start or 0, t.stop or 1
  for i = 0, steps do
    SetFade(from + (to - from) * i / steps)
    Pause((t.time or 500) / steps)
  end
  PopModal()
end

-- A message box that does not wait: the program calls these from its own
-- code, where a script cannot wait for a window.
function OnlineBox(body, onok)
  gDialogTable = { body = body, title = 'skv', onok = onok }
  PushModal('common/okbox.lua')
  ReadFile('common/okbox.lua')
end

-- Online play: the lobby screens answer these once they are there; a lost
-- or failed connection is told in a box, once until the next login.
local function OnlineNotice(body)
  if gDisplayedLostConnection == 1 then return end
  gDisplayedLostConnection = 1
  OnlineBox(body)
end
function AcceptPlayer(name) DoAccept(false) end
function GameConnectionLost()
  Close('waitingforopponent')
  Close('waitingforconnection')
  OnlineNotice('mplostgameserver')
end
function LostConnection(label)
  gLostConnection = 1
  OnlineNotice(label)
end
function ConnectionFailed()
  Close('loginconnect')
  OnlineNotice('nolobby')
end

-- What could not be read or saved of the player's data (players,
-- progress, high scores) is told once, in a box the player closes, before
-- the game goes on: at start-up, and whenever a screen opened with
-- DoModal closes (a save that failed while it was open).
local doModal = DoModal
local function ShowDataNotice()
  if TakeDataNotice == nil then return end
  local text = TakeDataNotice()
  if text == nil or text == '' then return end
  gDialogTable = { title = 'datanoticetitle', body = '#' .. text }
  doModal('common/noticebox.lua')
end
function DoModal(file)
  local result = doModal(file)
  ShowDataNotice()
  return result
end

return function()
  -- The intro at start-up, unless the player switched it off; a key or a
  -- click ends it early.
  if GetBoolSetting('showintro', true) then DisplaySplash('', gScreens.splash, 2500) end
  -- Players that could not be read are told of before the name entry
  -- would pass for a first start.
  ShowDataNotice()
  -- A first start has no player yet: the name entry makes one.
  if GetNumUsers() == 0 and EnterNameWindow ~= nil then
    DoModal(gScreens.enterName)
  end
  while true do
    DoModal(gScreens.menu)
    WaitForMessage(50)
  end
end
