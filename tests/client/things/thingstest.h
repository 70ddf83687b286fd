#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <framework/core/filestream.h>

// Log lines of the program while it lives (delivered through g_dispatcher).
class LogLines
{
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const std::vector<std::string>& lines();
    int count(const std::string& part);

private:
    std::vector<std::string> m_lines;
};

inline FileStreamPtr memoryStream(const std::string& bytes, const std::string& name = "/test.bin")
{
    return stdext::make_shared_object<FileStream>(name, bytes);
}

// A folder mounted at the root of PhysicsFS, a Lua state with a `g_things`
// table of plain Lua for event handlers, and the game's version and features
// reset afterwards.
class ThingsFilesTest : public testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    void writeFile(const std::string& name, const std::string& bytes);
    // Runs a Lua chunk; gives tostring() of its first result or "error: ...".
    std::string lua(const std::string& chunk);

    std::filesystem::path m_dir;
};
