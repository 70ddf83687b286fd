#pragma once

// The client started as a user would, in a folder of its own with a copy of
// the example data, and what it leaves behind: its log, its write directory
// and its screenshots.
#include "clientprocess.h"

#include "framework/core/physfs_fixture.h"
#include "framework/core/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class ClientE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_data);
        fs::create_directories(m_xdg);
    }

    void useExampleData() { fs::copy(VK_EXAMPLE_DATA, m_data, fs::copy_options::recursive); }

    ClientProcess start(const std::vector<std::string>& args, const fs::path& program = VK_CLIENT_PROGRAM)
    {
        return ClientProcess(program, m_data, args, {{"XDG_DATA_HOME", m_xdg.string()}, {"HOME", m_xdg.string()}});
    }

    // The first file of that name below the write directories.
    fs::path findWritten(const std::string& name) const
    {
        for(const auto& entry : fs::recursive_directory_iterator(m_xdg))
            if(entry.path().filename() == name)
                return entry.path();
        return {};
    }

    std::string logFile() const
    {
        // The packet log of a message that could not be read is another file.
        for(const auto& entry : fs::directory_iterator(m_data))
            if(entry.path().extension() == ".log" && entry.path().filename() != "packet.log")
                return testfs::readFile(entry.path());
        return {};
    }

    TempDir m_temp;
    fs::path m_data = m_temp.file("data");
    fs::path m_xdg = m_temp.file("xdg");
};

struct ShotRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle that test.lua logged for the widget.
inline ShotRect loggedRect(const std::string& log, const std::string& id)
{
    ShotRect rect;
    const std::string key = "test.lua: widget " + id + " at ";
    const size_t at = log.find(key);
    if(at != std::string::npos)
        std::istringstream(log.substr(at + key.size())) >> rect.x >> rect.y >> rect.width >> rect.height;
    return rect;
}

struct Screenshot
{
    std::vector<unsigned char> rgba;
    unsigned width = 0, height = 0;

    // 0xRRGGBB at (x, y).
    int rgbAt(int x, int y) const
    {
        const size_t at = (size_t(y) * width + size_t(x)) * 4;
        return (rgba[at] << 16) | (rgba[at + 1] << 8) | rgba[at + 2];
    }
};

// The PNG file decoded; empty when it cannot be read.
Screenshot readScreenshot(const fs::path& file);
