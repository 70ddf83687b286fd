ExampleLogin = {}

local ThingsFile = "/data/things/772/Velda"
local RecordFile = "velda.record"
local RecordPath = "/records/" .. RecordFile
local KeyFile = "/example-key.txt"
local Account, Password, World, Character = "1", "velda", "Velda", "Velda"

-- Why the world cannot be shown (the thing types did not load), or nil.
local worldProblem

-- The host and port of a "server=host:port" startup option, or nil.
function ExampleLogin.server()
  local host, port = (" " .. g_app.getStartupOptions() .. " "):match("%sserver=([^%s:]+):(%d+)%s")
  return host, tonumber(port)
end

-- The public key's two decimal numbers, n and e.
local function readKey()
  local numbers = {}
  for line in g_resources.readFileContents(KeyFile):gmatch("[^\n]+") do
    if not line:find("^#") then
      numbers[#numbers + 1] = line
    end
  end
  return numbers[1], numbers[2]
end

local function loadThings()
  local file = ThingsFile .. ".dat"
  if not g_resources.fileExists(file) then
    return "Missing thing types: " .. file .. ". Build the example_world target."
  end
  if not g_things.loadDat(ThingsFile) then
    return "Damaged thing types: " .. file .. ". Remove it, build the example_world target."
  end
end

local function damagedRecording()
  return "Damaged recording: " .. RecordPath .. ". Remove it, build the example_world target."
end

-- Why the recording cannot be played, or nil: a recording holds lines of
-- "<", the milliseconds and the message in hexadecimal.
local function recordingProblem()
  if not g_resources.fileExists(RecordPath) then
    return "Missing recording: " .. RecordPath .. ". Build the example_world target."
  end
  if not g_resources.readFileContents(RecordPath):find("^[<>] %d+ %x+\n") then
    return damagedRecording()
  end
end

local function hostText()
  local host, port = ExampleLogin.server()
  return host .. ":" .. port
end

-- The session's failures, on the start window, with a retry; a recording
-- that ends, however it ends, says so with a retry that plays it again.
local function onConnectionError(message, code)
  if ExampleGame.isLeaving() then
    return
  end
  if not ExampleLogin.server() then
    ExampleUI.showMessage("The recording ended. Retry plays it again, Quit ends the client.", ExampleLogin.start)
    return
  end
  local what = g_game.isOnline() and "The connection to " .. hostText() .. " was lost: "
    or "Could not connect to " .. hostText() .. ": "
  ExampleUI.showMessage(what .. message, ExampleLogin.start)
end

local function onLoginError(message)
  ExampleUI.showMessage("The server refused the login: " .. message, ExampleLogin.start)
  g_game.cancelLogin()
end

local function onLoginWait(message, seconds)
  ExampleUI.showMessage(message .. " (try again in " .. seconds .. " s)", ExampleLogin.start)
  g_game.cancelLogin()
end

function ExampleLogin.init()
  -- How long a connect or an awaited answer may take, in milliseconds (30000 by default).
  local timeout = tonumber(g_configs.getSettings():getValue("connectionTimeout"))
  if timeout and timeout > 0 then
    Connection.setTimeout(timeout)
  end
  g_game.setProtocolVersion(772)
  g_game.setClientVersion(772)
  g_crypt.rsaSetPublicKey(readKey())
  worldProblem = loadThings()
  g_game.onConnectionError = onConnectionError
  g_game.onLoginError = onLoginError
  g_game.onLoginWait = onLoginWait
  -- Under "--test" the test script starts the session.
  if not (" " .. g_app.getStartupOptions() .. " "):find("%s%-%-test%s") then
    g_dispatcher.scheduleEvent("ExampleLogin.start", ExampleLogin.start, 0)
  end
end

function ExampleLogin.terminate()
  g_game.onConnectionError = nil
  g_game.onLoginError = nil
  g_game.onLoginWait = nil
end

-- The Cancel button of a login under way: the start window says so, with a retry.
function ExampleLogin.cancel()
  g_game.cancelLogin()
  ExampleUI.showMessage("The login to " .. hostText() .. " was cancelled.", ExampleLogin.start)
end

local SpriteWaitMillis = 20
local SpriteWaitLimit = 500

-- Logs in to the server option's address, else plays the recording, once
-- the sprites that load at start-up are there.
function ExampleLogin.start(waited)
  if worldProblem then
    ExampleUI.showMessage(worldProblem)
    return
  end
  waited = waited or 0
  if not g_sprites.isLoaded() then
    if waited < SpriteWaitLimit then
      -- The dispatcher keeps a script function weakly: the module holds it.
      ExampleLogin.retry = function() ExampleLogin.start(waited + 1) end
      g_dispatcher.scheduleEvent("ExampleLogin.start", ExampleLogin.retry, SpriteWaitMillis)
      return
    end
    ExampleUI.showMessage("The sprites of " .. ThingsFile .. ".spr did not load: the map stays empty.")
  end
  -- Set before each login: what a session needs is chosen afresh.
  g_game.enableFeature(24) -- the classic ping loop
  g_game.enableFeature(63) -- an RSA-enciphered login, then XTEA
  local host, port = ExampleLogin.server()
  if host then
    g_logger.info("Logging in to " .. host .. ":" .. port)
    ExampleUI.showProgress("Connecting to " .. host .. ":" .. port .. " ...", ExampleLogin.cancel)
    g_game.loginWorld(Account, Password, World, host, port, Character, "", "", "")
    return
  end
  local problem = recordingProblem()
  if problem then
    ExampleUI.showMessage(problem)
    return
  end
  g_logger.info("Playing the recorded session " .. RecordFile)
  -- A recording damaged past its first line fails here.
  local ok, problem = pcall(g_game.playRecord, RecordFile)
  if not ok then
    ExampleUI.showMessage(tostring(problem):find("Invalid record file", 1, true) and damagedRecording() or tostring(problem))
  end
end
