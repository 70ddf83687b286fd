-- The example's session against a flooding server (a flood scenario given
-- with "server=host:port"): once the game starts, a timer due every 50 ms
-- logs each second "timer tick N late MS frames F": its tick count, how late
-- its worst run of that second came, and the frames drawn meanwhile. The
-- test ends the client with SIGTERM.
if not E2E.requireBound({"g_game.loginWorld", "g_game.getLocalPlayer", "g_app.getFps"}) then
  return
end

local Interval = 50
local ticks, worst = 0, 0
local due
local secondStart

local function tick()
  local now = g_clock.millis()
  worst = math.max(worst, now - due)
  ticks = ticks + 1
  if now - secondStart >= 1000 then
    E2E.log(string.format("timer tick %d late %d fps %d", ticks, worst, g_app.getFps()))
    worst, secondStart = 0, now
  end
  due = now + Interval
  E2E.later(Interval, tick)
end

E2E.onGameStart(function()
  local now = g_clock.millis()
  due, secondStart = now + Interval, now
  E2E.later(Interval, tick)
end)

ExampleLogin.start()
