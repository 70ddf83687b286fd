-- The HD minimap of the data's container (the manager starts after this
-- script): current, and loaded while a minimap widget on the root shows it.
local missing = E2E.missing({"g_minimapManager.isHdMod", "g_minimapManager.isLoaded",
  "g_minimapManager.getLoadingProgressPercent", "UIMinimap.create", "UIMinimap.setCameraPosition"})
if missing then
  E2E.log("waiting for " .. missing)
  g_app.exit()
  return
end

local minimap = UIMinimap.create()
g_ui.getRootWidget():addChild(minimap)
minimap:setRect({x = 10, y = 10, width = 200, height = 200})
-- The manager starts after this script, and a widget without a minimap keeps
-- no camera: the camera waits for the main loop.
E2E.later(0, function()
  minimap:setCameraPosition({x = 120, y = 105, z = 7})
end)
E2E.waitFor("hd minimap load", function()
  return g_minimapManager.isLoaded() and g_minimapManager.getLoadingProgressPercent() == 100
end, function()
  if g_minimapManager.isHdMod() then
    E2E.log("hd minimap current")
  end
  E2E.log("hd minimap loaded, " .. g_minimapManager.getLoadingProgressPercent() .. " percent")
  -- The minimap's worker renders it some frames after the load.
  E2E.acceptedScreenshot("/hdminimap", function()
    minimap:destroy()
    g_app.exit()
  end)
end)
