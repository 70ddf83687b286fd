-- Start-up script of the example data package.
-- The compact name names the log file, the write directory and the window class.
APP_NAME = "veldaexample"

g_logger.info("Velda example data on the " .. g_app.getName() .. " client, version " .. g_app.getVersion() .. ", " .. g_app.getOs())

local settings = g_configs.getSettings()
local starts = tonumber(settings:getValue("starts")) or 0
settings:setValue("starts", tostring(starts + 1))

g_app.setMaxFps(tonumber(settings:getValue("maxFps")) or 100)

g_modules.discoverModules()
g_modules.autoLoadModules(9999)
