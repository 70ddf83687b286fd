ExampleGame = {}

local KeyEnter = 5
-- The arrow keys' codes and the directions they walk: north, east, south, west.
local Steps = {[14] = 0, [17] = 1, [15] = 2, [16] = 3}
local ChatLines = 3
-- The longest talk message the protocol carries, in bytes.
local MaxTalkLength = 255
local RecordingNote = "Recording: walks get no answer."
-- Notes fit the width of the map: 34 characters at most.
local NotListening = "A recording does not listen."
local LineFull = "The line is full: " .. MaxTalkLength .. " characters"

local panel
local lines = {}
local exitAfterLogout = false
-- Left with the failing notice's Back button: the start window says why.
local leftFailing = false

-- The note under the chat log: the chat line's problem, else what a recording is.
local function showNote(text)
  local note = panel:recursiveGetChildById("sessionNote")
  if not text and not ExampleLogin.server() then
    text = RecordingNote
  end
  note:setText(text or "")
  note:setVisible(text ~= nil)
end

local function showChat()
  if panel then
    panel:recursiveGetChildById("chatLog"):setText(table.concat(lines, "\n"))
  end
end

-- Back to the start window at once, without waiting for the server.
local function leaveFailingSession()
  leftFailing = true
  g_game.forceLogout()
end

function ExampleGame.onGameStart()
  leftFailing = false
  -- The start window's "Connecting" and its Cancel button are done with.
  ExampleUI.clearMessage()
  panel = g_ui.displayUI("/modules/example_game/game")
  local map = panel:recursiveGetChildById("gameMap")
  map:setVisibleDimension({width = 15, height = 11})
  -- The example world has no light sources.
  map:setDrawLights(false)
  map:followCreature(g_game.getLocalPlayer())
  local edit = panel:recursiveGetChildById("chatEdit")
  edit.onKeyPress = function(widget, keyCode)
    if keyCode ~= KeyEnter or widget:getText() == "" then
      return false
    end
    local text = widget:getText()
    if #text > MaxTalkLength then
      -- Kept in the line to be shortened.
      showNote("Not sent: over " .. MaxTalkLength .. " characters.")
      return true
    end
    widget:clearText()
    if not ExampleLogin.server() then
      showNote(NotListening)
      return true
    end
    -- The server says it back as the player's talk: the chat log shows it then.
    g_game.talk(text)
    showNote()
    return true
  end
  -- The line takes no more than a message holds: a full line says so.
  edit.onTextChange = function(widget, text)
    if #text >= MaxTalkLength then
      showNote(LineFull)
    elseif panel:recursiveGetChildById("sessionNote"):getText() == LineFull then
      showNote()
    end
  end
  panel:recursiveGetChildById("logoutButton").onClick = function()
    ExampleGame.logoutAndExit()
    return true
  end
  panel:recursiveGetChildById("backButton").onClick = function()
    leaveFailingSession()
    return true
  end
  -- Arrow keys reach the panel past the text edit: they walk while the
  -- chat line is empty, else they are its own.
  panel.onKeyDown = function(widget, keyCode)
    local direction = Steps[keyCode]
    if direction == nil or edit:getText() ~= "" then
      return false
    end
    g_game.walk(direction, false)
    return true
  end
  showNote()
  edit:focus()
  showChat()
end

function ExampleGame.onTalk(name, level, mode, text)
  lines[#lines + 1] = name .. ": " .. text
  if #lines > ChatLines then
    table.remove(lines, 1)
  end
  showChat()
end

-- A server that stops answering: a notice over the map and a way back.
function ExampleGame.onConnectionFailing(failing)
  if panel then
    panel:recursiveGetChildById("failingNotice"):setVisible(failing)
  end
end

function ExampleGame.onGameEnd()
  if panel then
    panel:destroy()
    panel = nil
  end
  lines = {}
  if exitAfterLogout then
    g_app.exit()
  elseif leftFailing then
    leftFailing = false
    ExampleUI.showMessage("You left the session: the server at " .. table.concat({ExampleLogin.server()}, ":") ..
                          " stopped answering.", ExampleLogin.start)
  end
end

-- A server ends the session once it has the logout; a recording, or a
-- server that does not answer, is left at once.
function ExampleGame.logoutAndExit()
  if not g_game.isOnline() then
    g_app.exit()
    return
  end
  exitAfterLogout = true
  if ExampleLogin.server() and g_game.isConnectionOk() then
    g_game.safeLogout()
  else
    g_game.forceLogout()
  end
end

-- The session ends because the user asked for it.
function ExampleGame.isLeaving()
  return exitAfterLogout or leftFailing
end

function ExampleGame.getPanel()
  return panel
end

function ExampleGame.init()
  -- Creature names and texts on the map use this font.
  g_fonts.importFont("/fonts/verdana-11px-rounded")
  g_game.onGameStart = ExampleGame.onGameStart
  g_game.onGameEnd = ExampleGame.onGameEnd
  g_game.onTalk = ExampleGame.onTalk
  g_game.onConnectionFailing = ExampleGame.onConnectionFailing
end

function ExampleGame.terminate()
  g_game.onGameStart = nil
  g_game.onGameEnd = nil
  g_game.onTalk = nil
  g_game.onConnectionFailing = nil
  if panel then
    panel:destroy()
    panel = nil
  end
end
