/*
 * Keeps the log in the Lua global gameEvents and reads it back as text. install must run before
 * the log is read, and uninstall removes both globals.
 */
#include "client/support/gameeventlog.h"
#include "support/luarun.h"

#include <string>

namespace gameeventlog {

void install()
{
    // The metatable makes a recorder at each lookup, so handlers need no declaration; other names
    // read as nil. select counts nil arguments too, so they are recorded.
    runLuaChunk(R"(
        gameEvents = {}
        g_game = setmetatable({}, {__index = function(_, name)
            if type(name) ~= 'string' or name:sub(1, 2) ~= 'on' then return nil end
            return function(...)
                local parts = {name}
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                gameEvents[#gameEvents + 1] = table.concat(parts, '|')
            end
        end})
    )");
}

void uninstall() { runLuaChunk("g_game = nil gameEvents = nil collectgarbage()"); }

void clear() { runLuaChunk("gameEvents = {}"); }

std::vector<std::string> events()
{
    std::vector<std::string> list;
    // The leading count tells an empty log, "0" and a line break, from one with entries.
    const std::string text = runLuaChunk("return #gameEvents .. '\\n' .. table.concat(gameEvents, '\\n')");
    const size_t firstBreak = text.find('\n');
    const int count = std::stoi(text.substr(0, firstBreak));
    size_t start = firstBreak + 1;
    for(int i = 0; i < count; ++i) {
        // The last event has no break after it and runs to the end of the text.
        const size_t end = i + 1 < count ? text.find('\n', start) : text.size();
        list.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

std::vector<std::string> eventsStartingWith(const std::string& prefix)
{
    std::vector<std::string> found;
    for(const std::string& event : events())
        if(event.starts_with(prefix))
            found.push_back(event);
    return found;
}

} // namespace gameeventlog
