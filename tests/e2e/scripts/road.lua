-- The example's road against the scripted game server (started with
-- "server=host:port"): the game start and its first screen, a step east and
-- the next screen, a chat message both ways, pings both ways and the
-- "Latency" graph, then the example's logout, which exits.
local needs = {"g_game.loginWorld", "g_game.walk", "g_game.getPing", "g_game.safeLogout",
  "g_game.getLocalPlayer", "g_game.isOnline", "g_game.setProtocolVersion", "g_game.setClientVersion",
  "g_game.enableFeature", "g_things.loadDat", "UIMap.followCreature", "UIMap.setVisibleDimension",
  "Thing.getPosition"}
local missing = E2E.missing(needs)
if missing then
  E2E.log("waiting for " .. missing)
  g_app.exit()
  return
end

local KeyRight = 17
local pingBacks = 0

local function child(id)
  return ExampleGame.getPanel():recursiveGetChildById(id)
end

local function positionText()
  local position = g_game.getLocalPlayer():getPosition()
  return string.format("%d %d %d", position.x, position.y, position.z)
end

local function logout()
  E2E.log("logging out")
  ExampleGame.logoutAndExit()
end

local function graphs()
  g_extras.set("debugRender", true)
  local seen = pingBacks
  -- Two answered pings make a line.
  E2E.waitFor("second ping", function() return pingBacks >= seen + 2 end, function()
    E2E.acceptedScreenshot("/graphs", function()
      g_extras.set("debugRender", false)
      logout()
    end)
  end)
end

local function ping()
  E2E.waitFor("ping", function() return g_game.getPing() >= 0 end, function()
    E2E.log("ping " .. g_game.getPing())
    graphs()
  end)
end

local function talk()
  local missing = E2E.missing({"g_game.talk"})
  if missing then
    E2E.log("step talk waiting for " .. missing)
    ping()
    return
  end
  local edit = child("chatEdit")
  edit:setText("hello guard")
  -- As the chat line's Enter key does.
  edit.onKeyPress(edit, 5, 0, 0)
  local chat = child("chatLog")
  E2E.waitFor("chat", function() return chat:getText():find("Guard: ", 1, true) ~= nil end, function()
    E2E.log("chat shows " .. chat:getText():gsub("\n", " | "))
    ping()
  end)
end

local function walk()
  E2E.log("player at " .. positionText())
  -- As the game panel's arrow key does.
  local panel = ExampleGame.getPanel()
  panel.onKeyDown(panel, KeyRight, 0)
  E2E.waitFor("step", function() return positionText() == "101 100 7" end, function()
    E2E.log("player walked to " .. positionText())
    E2E.acceptedScreenshot("/road2", talk)
  end)
end

local onGameStart, onGameEnd, onPingBack = g_game.onGameStart, g_game.onGameEnd, g_game.onPingBack
g_game.onGameStart = function(...)
  onGameStart(...)
  E2E.log("game start")
  E2E.logRect("gameMap", child("gameMap"))
  -- The data's HD minimap beside the map, around the player.
  if not E2E.missing({"UIMinimap.create", "UIMinimap.setCameraPosition"}) then
    local minimap = UIMinimap.create()
    ExampleGame.getPanel():addChild(minimap)
    minimap:setRect({x = 544, y = 8, width = 52, height = 52})
    -- The map description comes after the game start: the centre it gives.
    minimap:setCameraPosition({x = 100, y = 100, z = 7})
  end
  E2E.acceptedScreenshot("/road1", walk)
end
g_game.onPingBack = function(...)
  pingBacks = pingBacks + 1
  if onPingBack then
    onPingBack(...)
  end
end
g_game.onGameEnd = function(...)
  E2E.log("game end")
  onGameEnd(...)
end

ExampleLogin.start()
