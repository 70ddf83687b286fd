/*
 * Captures log lines for a test and gives each test its own mounted folder and Lua table. Log text
 * arrives through the dispatcher, so LogLines polls before it reads or lets go. The Lua state
 * lasts for the whole suite, while the folder, PhysicsFS, g_things, version and features are set
 * up or reset around each test.
 */
#include "thingstest.h"

#include <client/things/sessionstate.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

#include "support/luarun.h"

#include <physfs.h>

#include <algorithm>
#include <fstream>

#include <unistd.h>

LogLines::LogLines()
{
    g_logger.setOnLog([this](Fw::LogLevel, const std::string& text, int64_t) { m_lines.push_back(text); });
}

LogLines::~LogLines()
{
    // Lines still queued must arrive while m_lines exists and the callback is set.
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
}

const std::vector<std::string>& LogLines::lines()
{
    g_dispatcher.poll();
    return m_lines;
}

int LogLines::count(const std::string& part)
{
    const auto& all = lines();
    return int(std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

void ThingsFilesTest::SetUpTestSuite() { luaInterface.init(); }

void ThingsFilesTest::TearDownTestSuite() { luaInterface.terminate(); }

void ThingsFilesTest::SetUp()
{
    // The process id keeps parallel runs apart, the counter the tests within one process. A folder
    // left by an earlier process with the same id is removed below.
    static int counter = 0;
    m_dir = std::filesystem::temp_directory_path() /
            ("vk_things_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(PHYSFS_mount(m_dir.c_str(), "/", 1), 0);
    EXPECT_EQ(lua("g_things = {} return 1"), "1");
}

void ThingsFilesTest::TearDown()
{
    lua("g_things = nil return 1");
    PHYSFS_deinit();
    std::filesystem::remove_all(m_dir);
    g_session.clientVersion = 0;
    writableFeatures().reset();
}

void ThingsFilesTest::writeFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(m_dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ThingsFilesTest::lua(const std::string& chunk) { return runLuaChunk(chunk); }
