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

-- Shows why a session did not start or ended; with retry, a Retry button
-- that clears the message and calls it. The text goes to the log too.
function ExampleUI.showMessage(text, retry)
  ExampleUI.showAction(text, retry and "Retry", retry)
end

-- Shows what the session is doing, with a Cancel button that calls cancel.
function ExampleUI.showProgress(text, cancel)
  ExampleUI.showAction(text, "Cancel", cancel)
end

-- The message with a button of that text (none without one) that clears
-- the message and calls action.
function ExampleUI.showAction(text, buttonText, action)
  if not window then
    return
  end
  g_logger.info("Example: " .. text)
  window:recursiveGetChildById("sessionMessage"):setText(text)
  local retry = window:recursiveGetChildById("retryButton")
  local cancel = window:recursiveGetChildById("cancelButton")
  retry:setVisible(buttonText == "Retry")
  cancel:setVisible(buttonText == "Cancel")
  local onClick = function()
    ExampleUI.clearMessage()
    action()
    return true
  end
  retry.onClick = onClick
  cancel.onClick = onClick
end

function ExampleUI.clearMessage()
  if window then
    window:recursiveGetChildById("sessionMessage"):setText("")
    window:recursiveGetChildById("retryButton"):setVisible(false)
    window:recursiveGetChildById("cancelButton"):setVisible(false)
  end
end

function ExampleUI.getMessage()
  return window and window:recursiveGetChildById("sessionMessage"):getText() or ""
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
