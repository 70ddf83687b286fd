#include "gametest.h"
#include "support/luarun.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luafunctions.h>
#include <framework/lua/luainterface.h>
#include <client/lua/clientluafunctions.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The game's events need a Lua state and the classes they are raised on; a
// plain g_game table stands for the singleton.
class GameEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        luaInterface.init();
        registerNetLuaFunctions();
        registerClientLuaFunctions();
        luaInterface.bindGlobalFunction("getFeature", [](int feature) { return g_game.getFeature(feature); });
    }
    void TearDown() override { luaInterface.terminate(); }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new GameEnvironment);

} // namespace

LogLines::LogLines()
{
    g_logger.setOnLog([this](Fw::LogLevel, const std::string& text, int64_t) { m_lines.push_back(text); });
}

LogLines::~LogLines()
{
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
}

int LogLines::count(const std::string& part) const
{
    g_dispatcher.poll();
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

std::string runLua(const std::string& chunk) { return runLuaChunk(chunk); }
