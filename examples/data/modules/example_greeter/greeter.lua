Greeter = {}

function Greeter.init()
  g_app.onRun = function()
    g_logger.info("Greeter: the client runs at " .. g_app.getMaxFps() .. " frames per second at most")
  end
end

function Greeter.terminate()
  g_app.onRun = nil
end
