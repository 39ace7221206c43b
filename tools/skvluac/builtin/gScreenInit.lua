-- The window-script library: constants, the table-building vocabulary,
-- modal dialogs and message waiting. Carried in the program, run once per
-- script state before any screen script.

LUA_PATH = "?;../?;../../?"

kPush = 0
kToggle = 1
kRadio = 2
kHAlignLeft = 0
kHAlignCenter = 1
kHAlignRight = 2
kVAlignTop = 0
kVAlignCenter = 4
kVAlignBottom = 8
kAllLayers = -1
kCenter = 80000
kMax = 160000
kDefault = 128
kPushButtonAlignment = kHAlignCenter + kVAlignCenter
kRadioButtonAlignment = kHAlignLeft + kVAlignCenter
kToggleButtonAlignment = kHAlignCenter + kVAlignCenter

kCloseWindow = 1
kDefaultAction = kCloseWindow + 1
kButtonPress = kDefaultAction + 1
kPressAnyKey = kButtonPress + 1
kQuitNow = kPressAnyKey + 1
kModalClosed = kQuitNow + 1

gReturnValue = nil
idtable = {}
gParent = {}
gCurrentDefaultStyle = {}
gCurID = 100
gBeginGroup = 0
gClosedWindows = {}
gCommandQueue = {}
gMessageQueue = {}
gDialogTable = {}

-- Colours ------------------------------------------------------------------

function Color(r, g, b, a)
  if a == nil then return { r / 255, g / 255, b / 255, 1 } end
  return { r / 255, g / 255, b / 255, a / 255 }
end

function FColor(r, g, b, a)
  if a == nil then return { r, g, b, 1 } end
  return { r, g, b, a }
end

-- Hooks ------------------------------------------------------------------

function Creating(name, t)
end

function CustomCreator(x)
end

function SetDefault(x)
  return function() end
end

-- Tags and styles ------------------------------------------------------------

function GetTag(t, key, inherited)
  local v = t[key]
  if v ~= nil and v ~= false then return v end
  if inherited == nil then
    return GetTag(gCurrentDefaultStyle, key, true)
  end
  if t.parent then
    return GetTag(t.parent, key, true)
  end
  return nil
end

function SetStyle(s)
  return function() gCurrentDefaultStyle = s end
end

function AppendStyle(s)
  return function()
    s.parent = gCurrentDefaultStyle
    gCurrentDefaultStyle = s
  end
end

function SetDefaultStyle(s)
  gCurrentDefaultStyle = s
end

-- Building -------------------------------------------------------------------

function DoDialogCommand(i, f)
  f()
end

function MakeDialog(t)
  local style = gCurrentDefaultStyle
  for i = 1, table.getn(t) do
    DoDialogCommand(i, t[i])
  end
  typename = t.typename
  gCurrentDefaultStyle = style
  if typename then
    -- Its argument is not used; the table lets the window read its keys.
    PostCreate(t)
  end
end

function DoWindow(t)
  t.beginGroup = gBeginGroup
  gBeginGroup = 0
  t.create(t)
  MakeDialog(t)
  PopWindow()
end

function Window(t)
  if not t.create then
    Creating("Window", t)
    t.create = CreateWindow
  end
  return function() DoWindow(t) end
end

-- A builder of one widget kind: the hook, then the kind's creator.
local function Builder(name, creator)
  return function(t)
    Creating(name, t)
    t.create = creator
    return Window(t)
  end
end

Text = Builder("Text", CreateText)
TextEdit = Builder("TextEdit", CreateTextEdit)
Bitmap = Builder("Bitmap", CreateBitmap)

function Button(t)
  Creating("Button", t)
  t.create = CreateButton
  return function()
    local label = GetTag(t, "label")
    if label then
      local tx = GetTag(t, "tx") or 0
      local ty = GetTag(t, "ty") or 0
      local tw = GetTag(t, "tw") or kMax
      local th = GetTag(t, "th") or kMax
      local alignment = kPushButtonAlignment
      local kind = GetTag(t, "type")
      if kind == kToggle then
        alignment = kToggleButtonAlignment
      elseif kind == kRadio then
        alignment = kRadioButtonAlignment
      end
      local factory = GetTag(t, "textfactory") or "_text"
      table.insert(t, AppendStyle({ font = t.font, flags = t.flags }))
      table.insert(t, Text({ label = label, x = tx, y = ty, w = tw, h = th, name = "label",
                             defflags = alignment, factory = factory }))
    end
    DoWindow(t)
    if t.cleanup then t.cleanup() end
  end
end

function Group(t)
  return function() MakeDialog(t) end
end

function SetBeginGroup()
  gBeginGroup = 1
end

function BeginGroup()
  return function() SetBeginGroup() end
end

function SetFocus(name)
  return function() RealSetFocus(name) end
end

function SelectLayer(n)
  return function() DoSelectLayer(n) end
end

function Push(x)
  table.insert(gParent, 1, x)
end

function Pop()
  table.remove(gParent, 1)
end

local function Distribute(n, size)
  local out = {}
  for i = 1, n do out[i] = i / (n + 1) * size end
  return out
end

function DistributeX(n)
  return Distribute(n, gDialogWidth)
end

function DistributeY(n)
  return Distribute(n, gDialogHeight)
end

-- Waiting --------------------------------------------------------------------

function WaitForMessage(timeout, skipQueue)
  if skipQueue ~= true and table.getn(gMessageQueue) > 0 then
    message = table.remove(gMessageQueue)
    return message
  end
  local m, command = HandleGetMessage(timeout)
  message = m
  if command then
    gYieldResult = command()
  elseif table.getn(gCommandQueue) > 0 then
    local queued = table.remove(gCommandQueue)
    gYieldResult = queued()
  end
  return m
end

function FlushMessages()
  while true do
    local m = HandleGetMessage(1)
    if m == nil then break end
  end
  gCommandQueue = {}
  gMessageQueue = {}
end

function Pause(ms, anyKey)
  if anyKey == nil then anyKey = false end
  local finish = GetTimer() + ms
  while GetTimer() < finish do
    local m = WaitForMessage(finish - GetTimer(), true)
    if m ~= nil then
      if anyKey == true and m.type == kPressAnyKey then
        return
      end
      table.insert(gMessageQueue, m)
    end
  end
end

function Yield()
  return coroutine.yield()
end

-- Modal dialogs ----------------------------------------------------------------

function ReadFile(file)
  return dofile("assets/" .. file)
end

-- onMessage, when given, sees every other message that arrives meanwhile.
function WaitForCloseMessage(id, onMessage)
  while true do
    local m = WaitForMessage()
    if m ~= nil then
      gLastMessage = m
      if m.type == kModalClosed then
        if m.name == id then return end
        gClosedWindows[m.name] = true
      elseif onMessage ~= nil then
        onMessage(m)
      end
    end
    if gClosedWindows[id] == true then
      gClosedWindows[id] = nil
      return
    end
  end
end

-- Waits for the modal to close and hands back its return value once.
local function ModalResult(id)
  WaitForCloseMessage(id)
  local v = gReturnValue
  gReturnValue = nil
  return v
end

function DoModal(file)
  local id = PushModal(file)
  ReadFile(file)
  return ModalResult(id)
end

function DisplayDialog(t)
  local script = t[1]
  if script == nil or script == "" then
    DebugOut("DisplayDialog called with empty script; aborting")
    return
  end
  local id = PushModal(script)
  gDialogTable = t
  ReadFile(script)
  return ModalResult(id)
end

function ModalReturn(v)
  gReturnValue = v
end

function CloseWindow(v)
  PostMessage(CreateCloseMessage())
  if v ~= nil then ModalReturn(v) end
end

function PopModal(v)
  if v ~= nil then ModalReturn(v) end
  DoPopModal()
end

function SwapToModal(file)
  ClearModalChildren()
  ReadFile(file)
end

function DisplaySplash(movie, image, ms)
  local id = PushModal("DisplaySplash")
  inMovie = StartMovie(movie)
  local finish = GetTimer() + ms
  if not inMovie then
    MakeDialog({ Bitmap({ name = "splashimage", image = image }) })
    UpdateWindow()
    Pause(50)
    UpdateWindow()
    Pause(50)
  end
  if inMovie or ImageLoaded("splashimage") == true then
    while true do
      local m = WaitForMessage(100)
      if not inMovie and GetTimer() > finish then break end
      if m ~= nil then
        if m.type == kCloseWindow or m.type == kPressAnyKey or (m.type == kModalClosed and m.name == id) then
          break
        end
      end
      if inMovie and not IsMoviePlaying() then break end
    end
  end
  if inMovie then StopMovie() end
  PopModal()
end

-- Wrappers ---------------------------------------------------------------------

function GetString(label, a, b, c, d, e)
  return _GetString(label, a or "", b or "", c or "", d or "", e or "")
end

function SetBitmap(name, image, scale)
  _SetBitmap(name, image, scale or 1)
end
