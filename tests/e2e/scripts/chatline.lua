-- The chat line of the recorded session under keys the test types as X
-- events: the arrow keys against its text, then a line longer than a talk
-- message, which a recording does not take. Each step logs what the test
-- waits for; walks and talks are counted.
local walks, talks = {}, {}
local walk, talk = g_game.walk, g_game.talk
g_game.walk = function(direction, ...)
  walks[#walks + 1] = direction
  return walk(direction, ...)
end
g_game.talk = function(text, ...)
  talks[#talks + 1] = text
  return talk(text, ...)
end

E2E.onGameStart(function(panel)
  local edit = panel:recursiveGetChildById("chatEdit")
  E2E.waitFor("drawn", function() return g_app.getFps() > 0 end, function()
    E2E.log("type into " .. g_app.getCompactName())
  end)
  E2E.waitFor("typed", function() return edit:getText() == "abxc" end, function()
    -- Keys sent after the line was typed would show by now.
    E2E.later(300, function()
      E2E.log("line " .. edit:getText() .. " after " .. #walks .. " walks")
      edit:clearText()
      E2E.log("line emptied")
      E2E.waitFor("walk", function() return #walks > 0 end, function()
        E2E.log("empty line walked " .. walks[1])
        E2E.log("fill the line")
        local note = panel:recursiveGetChildById("sessionNote")
        E2E.waitFor("full", function() return #edit:getText() == 255 end, function()
          E2E.log("full line note: " .. note:getText())
          E2E.log("press enter")
          -- Enter in a recording sends nothing and says so.
          E2E.waitFor("enter", function() return edit:getText() == "" end, function()
            E2E.log("after enter " .. #talks .. " talks, note: " .. note:getText())
            g_app.exit()
          end)
        end)
      end)
    end)
  end)
end)

ExampleLogin.start()
