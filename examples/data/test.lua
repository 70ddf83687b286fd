-- Run with "--test": takes a screenshot once frames are drawn, checks the
-- file through the resources, and exits.
local shotFile = "/screenshot.png"

local function bigEndian32(data, offset)
  local a, b, c, d = data:byte(offset, offset + 3)
  return ((a * 256 + b) * 256 + c) * 256 + d
end

local function checkScreenshot()
  if not g_resources.fileExists(shotFile) then
    return false
  end
  local data = g_resources.readFileContents(shotFile)
  if #data < 33 or data:sub(-8, -5) ~= "IEND" then
    return false
  end
  if data:sub(2, 4) ~= "PNG" or bigEndian32(data, 17) <= 0 or bigEndian32(data, 21) <= 0 then
    g_logger.error("test.lua: the screenshot is not a PNG image")
  end
  g_logger.info("test.lua: screenshot of " .. bigEndian32(data, 17) .. "x" .. bigEndian32(data, 21) .. " saved")
  return true
end

local function waitForScreenshot()
  if checkScreenshot() then
    g_app.exit()
  else
    g_dispatcher.scheduleEvent("test.lua", waitForScreenshot, 20)
  end
end

local function takeScreenshotWhenDrawn()
  if g_app.getFps() > 0 then
    g_app.doScreenshot(shotFile)
    waitForScreenshot()
  else
    g_dispatcher.scheduleEvent("test.lua", takeScreenshotWhenDrawn, 20)
  end
end

g_dispatcher.scheduleEvent("test.lua", takeScreenshotWhenDrawn, 100)
