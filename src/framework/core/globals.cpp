// The application core's global objects, in construction order.
#include <framework/stdext/globalorder.h>

#include "adaptiverenderer.h"
#include "asyncdispatcher.h"
#include "clock.h"
#include "eventdispatcher.h"
#include "extras.h"
#include "logger.h"
#include "programclockorigin.h"
#include "resourcemanager.h"
#include "stats.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmldocument.h>
#include <framework/stdext/report.h>

VK_GLOBAL(AdaptiveRenderer) AdaptiveRenderer g_adaptiveRenderer;
VK_GLOBAL(AsyncDispatcher) AsyncDispatcher g_asyncDispatcher;
VK_GLOBAL(Clock) Clock g_clock;
VK_GLOBAL(Dispatcher) EventDispatcher g_dispatcher;
VK_GLOBAL(GraphicsDispatcher) EventDispatcher graphicsDispatcher;
VK_GLOBAL(Logger) Logger g_logger;
VK_GLOBAL(ClockOrigin) const ProgramClockOrigin g_programClockOrigin;
VK_GLOBAL(Extras) Extras g_extras;
VK_GLOBAL(Stats) Stats g_stats;

// What the libraries below the core take from it: the markup and the Lua
// engine report through the logger and read files through the resources; the
// Lua engine's calls are timed by the statistics, and the logger and the
// resources ask the Lua engine for the script trace and the running script's folder.
namespace {

class ResourceScriptSource final : public LuaScriptSource
{
public:
    std::string guessFilePath(const std::string& path, const std::string& type) override
    {
        return g_resources.guessFilePath(path, type);
    }
    std::string loadCode(const std::string& path) override { return g_resources.loadCode(path); }
    std::vector<std::string> listDirectoryFiles(const std::string& directory) override
    {
        return g_resources.listDirectoryFiles(directory);
    }
    bool directoryExists(const std::string& path) override { return g_resources.directoryExists(path); }
    bool isFileType(const std::string& name, const std::string& type) override { return g_resources.isFileType(name, type); }
};

ResourceScriptSource resourceScriptSource;

void reportToLogger(stdext::report_level level, const std::string& message)
{
    if(level == stdext::report_level::fatal)
        g_logger.fatal(message);
    else
        g_logger.error(message);
}

std::string readResourceFile(const std::string& fileName, std::iostream& in)
{
    const std::string path = g_resources.resolvePath(fileName);
    g_resources.readFileStream(path, in);
    return path;
}

std::string readResourceCode(const std::string& fileName, std::string& text)
{
    const std::string path = g_resources.resolvePath(fileName);
    text = g_resources.loadCode(path);
    return path;
}

[[maybe_unused]] const bool lowerLibrariesServed = [] {
    stdext::set_report_sink(&reportToLogger);
    VKMLDocument::setFileReaders(&readResourceFile, &readResourceCode);
    setLuaScriptSource(&resourceScriptSource);
    setLuaCallStats({[] { return programNanos() / 1000; },
                     [](std::string_view name, int64_t micros) { g_stats.add(StatsLua, name, {}, micros); },
                     [](std::string_view name, uint32_t calls, int64_t micros) { g_stats.addCalls(StatsLua, name, calls, micros); }});
    g_logger.setScriptTrace({[] { return luaInterface.getBoundCallDepth(); },
                             [](const std::string& message, int level) { return luaInterface.traceback(message, level); }});
    g_resources.setSourcePathProvider([] { return luaInterface.getCurrentSourcePath(); });
    return true;
}();

} // namespace
