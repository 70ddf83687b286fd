-- Helpers of the end-to-end scripts: what the test reads goes to the log as
-- "test.lua: ..." lines.
E2E = {}

function E2E.log(text)
  g_logger.info("test.lua: " .. text)
end

-- The first of the names ("g_game.walk", "UIMap.followCreature") that is not
-- a bound function, or nil.
function E2E.missing(names)
  for _, name in ipairs(names) do
    local owner, field = name:match("^([%w_]+)%.([%w_]+)$")
    local table_ = _G[owner]
    if type(table_) ~= "table" or type(table_[field]) ~= "function" then
      return name
    end
  end
end

-- "check NAME ok", "check NAME failed: why" or, when a function it needs is
-- not bound yet, "check NAME waiting for FUNCTION".
function E2E.check(name, needs, test)
  local missing = E2E.missing(needs)
  if missing then
    E2E.log("check " .. name .. " waiting for " .. missing)
    return
  end
  local ok, result = pcall(test)
  if ok and result then
    E2E.log("check " .. name .. " ok")
  else
    E2E.log("check " .. name .. " failed" .. (ok and "" or ": " .. tostring(result)))
  end
end

-- The dispatcher keeps a script function weakly: each scheduled one is held
-- here until it runs, or a collection in between would drop it.
local held = {}
local function schedule(action, milliseconds)
  local function run()
    held[run] = nil
    action()
  end
  held[run] = true
  g_dispatcher.scheduleEvent("test.lua", run, milliseconds)
end

-- Runs then() once condition() holds; after timeout milliseconds logs
-- "timeout WHAT" and exits.
function E2E.waitFor(what, condition, after, timeout)
  local deadline = g_clock.millis() + (timeout or 15000)
  local function poll()
    if condition() then
      after()
    elseif g_clock.millis() > deadline then
      E2E.log("timeout " .. what)
      g_app.exit()
    else
      schedule(poll, 20)
    end
  end
  -- Never from the script's own run: the main loop has not started then.
  schedule(poll, 0)
end

function E2E.later(milliseconds, action)
  schedule(action, milliseconds)
end

-- Saves a screenshot of the window, then runs after() once the file is whole.
function E2E.screenshot(file, after)
  g_app.doScreenshot(file)
  E2E.waitFor("screenshot " .. file, function()
    return g_resources.fileExists(file) and g_resources.readFileContents(file):sub(-8, -5) == "IEND"
  end, after)
end

-- "widget ID at x y width height" for the test's pixel checks.
function E2E.logRect(id, widget)
  local rect = widget:getRect()
  E2E.log(string.format("widget %s at %d %d %d %d", id, rect.x, rect.y, rect.width, rect.height))
end

-- Screenshots NAME-1.png, NAME-2.png, ... until the test takes one (it
-- answers each with NAME-K.verdict, "again" or "done"), then runs after().
function E2E.acceptedScreenshot(name, after)
  local count = 0
  local function shoot()
    count = count + 1
    local file, verdict = name .. "-" .. count .. ".png", name .. "-" .. count .. ".verdict"
    E2E.screenshot(file, function()
      E2E.log("screenshot " .. file)
      E2E.waitFor("verdict on " .. file, function() return g_resources.fileExists(verdict) end, function()
        if g_resources.readFileContents(verdict) == "again" then
          E2E.later(20, shoot)
        else
          after()
        end
      end, 60000)
    end)
  end
  shoot()
end

-- True when every function of names is bound; else logs "waiting for NAME"
-- and exits.
function E2E.requireBound(names)
  local missing = E2E.missing(names)
  if missing then
    E2E.log("waiting for " .. missing)
    g_app.exit()
  end
  return missing == nil
end

-- Once the map around the player is there, screenshots until the test takes
-- one (E2E.acceptedScreenshot), then the exit.
function E2E.screenshotMapAndExit(name)
  E2E.waitFor("map", function() return g_game.getLocalPlayer():getPosition().x == 100 end, function()
    E2E.acceptedScreenshot(name, function() g_app.exit() end)
  end)
end

-- After the example's own game start: logs "game start" and runs then(panel).
function E2E.onGameStart(after)
  local onGameStart = g_game.onGameStart
  g_game.onGameStart = function(...)
    onGameStart(...)
    E2E.log("game start")
    after(ExampleGame.getPanel())
  end
end
