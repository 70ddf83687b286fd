-- A login to a server that does not answer: what the start window shows
-- while it connects, then the message after its Cancel button.
local window = ExampleUI.getWindow()
local cancel = window:recursiveGetChildById("cancelButton")

local function ended()
  return ExampleUI.getMessage():find("Connecting", 1, true) == nil
end

E2E.waitFor("connecting", function() return ExampleUI.getMessage() ~= "" end, function()
  E2E.log("while connecting: " .. ExampleUI.getMessage() .. " cancel " .. tostring(cancel:isVisible()))
  cancel.onClick(cancel)
  E2E.waitFor("end", ended, function()
    E2E.log("message " .. ExampleUI.getMessage())
    E2E.log("retry " .. tostring(window:recursiveGetChildById("retryButton"):isVisible()) ..
            " cancel " .. tostring(cancel:isVisible()))
    g_app.exit()
  end, 20000)
end)

ExampleLogin.start()
