ExampleUI = {}

local window

function ExampleUI.init()
  g_fonts.importFont("/fonts/example-font")
  g_fonts.setDefaultFont("example-font")
  g_ui.importStyle("/styles/example")
  g_window.setTitle(g_app.getName() .. " example")

  window = g_ui.displayUI("/modules/example_ui/exampleui")
  local edit = window:recursiveGetChildById("nameEdit")
  local greeting = window:recursiveGetChildById("greeting")
  edit.onTextChange = function(widget, text)
    greeting:setText(text == "" and "Hello!" or "Hello, " .. text .. "!")
  end
  window:recursiveGetChildById("clearButton").onClick = function()
    edit:clearText()
    edit:focus()
    return true
  end
  window:recursiveGetChildById("quitButton").onClick = function()
    g_app.exit()
    return true
  end
  edit:focus()
end

function ExampleUI.terminate()
  if window then
    window:destroy()
    window = nil
  end
end

function ExampleUI.getWindow()
  return window
end
