-- Run with "--test": checks the example window through the API, takes a
-- screenshot once frames are drawn, checks the file and exits. The widgets'
-- rectangles go to the log for whoever checks the screenshot's pixels.
local shotFile = "/screenshot.png"

local function check(condition, what)
  if not condition then
    g_logger.error("test.lua: " .. what)
  end
end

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
  check(data:sub(2, 4) == "PNG" and bigEndian32(data, 17) > 0 and bigEndian32(data, 21) > 0,
        "the screenshot is not a PNG image")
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

local function reportWidgets()
  local window = ExampleUI.getWindow()
  for _, id in ipairs({"exampleWindow", "nameEdit", "greeting"}) do
    local rect = (id == window:getId() and window or window:recursiveGetChildById(id)):getRect()
    g_logger.info(string.format("test.lua: widget %s at %d %d %d %d", id, rect.x, rect.y, rect.width, rect.height))
  end
end

local function takeScreenshotWhenDrawn()
  if g_app.getFps() > 0 then
    reportWidgets()
    g_app.doScreenshot(shotFile)
    waitForScreenshot()
  else
    g_dispatcher.scheduleEvent("test.lua", takeScreenshotWhenDrawn, 20)
  end
end

-- The example's window as the start-up scripts built it.
local window = ExampleUI.getWindow()
check(window and window:getParent() == g_ui.getRootWidget(), "the example window is not on the root")
local edit = window:recursiveGetChildById("nameEdit")
check(edit:isFocused(), "the text edit has no focus")
edit:appendText("Velda")
check(window:recursiveGetChildById("greeting"):getText() == "Hello, Velda!", "the greeting did not follow the text edit")
check(g_platform.isProcessRunning(g_app.getCompactName()), "no window of class " .. g_app.getCompactName())

-- The dispatcher keeps a script function weakly: a global holds the two it runs.
ExampleTest = {waitForScreenshot = waitForScreenshot, takeScreenshotWhenDrawn = takeScreenshotWhenDrawn}
g_dispatcher.scheduleEvent("test.lua", takeScreenshotWhenDrawn, 100)
