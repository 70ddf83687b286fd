ExampleLogin = {}

local ThingsFile = "/data/things/772/Velda"
local RecordFile = "velda.record"
local KeyFile = "/example-key.txt"
local Account, Password, World, Character = "1", "velda", "Velda", "Velda"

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

function ExampleLogin.init()
  g_game.setProtocolVersion(772)
  g_game.setClientVersion(772)
  g_crypt.rsaSetPublicKey(readKey())
  g_things.loadDat(ThingsFile)
  -- Under "--test" the test script starts the session.
  if not (" " .. g_app.getStartupOptions() .. " "):find("%s%-%-test%s") then
    g_dispatcher.scheduleEvent("ExampleLogin.start", ExampleLogin.start, 0)
  end
end

function ExampleLogin.terminate()
end

local SpriteWaitMillis = 20
local SpriteWaitLimit = 500

-- Logs in to the server option's address, else plays the recording, once
-- the sprites that load at start-up are there.
function ExampleLogin.start(waited)
  waited = waited or 0
  if not g_sprites.isLoaded() then
    if waited < SpriteWaitLimit then
      g_dispatcher.scheduleEvent("ExampleLogin.start", function() ExampleLogin.start(waited + 1) end, SpriteWaitMillis)
      return
    end
    g_logger.warning("The sprites of " .. ThingsFile .. " did not load; the map stays empty")
  end
  -- Set before each login: what a session needs is chosen afresh.
  g_game.enableFeature(24) -- the classic ping loop
  g_game.enableFeature(63) -- an RSA-enciphered login, then XTEA
  local host, port = ExampleLogin.server()
  if host then
    g_logger.info("Logging in to " .. host .. ":" .. port)
    g_game.loginWorld(Account, Password, World, host, port, Character, "", "", "")
  else
    g_logger.info("Playing the recorded session " .. RecordFile)
    g_game.playRecord(RecordFile)
  end
end
