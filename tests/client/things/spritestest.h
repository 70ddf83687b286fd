#pragma once

#include "client/support/sprwriter.h"
#include "thingstest.h"

#include <client/things/spritemanager.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// The pixels of a size x size picture, zero but for the given pixels by index.
std::vector<uint8_t> picture(int size, const std::vector<std::pair<int, sprwriter::Pixel>>& pixels);

// A work directory found by the resource manager (its name decides HD mode)
// inside the mounted folder, and a g_sprites table in Lua that records the
// events ("progress 0.500", "end"). g_sprites is unloaded afterwards.
class SpritesTest : public ThingsFilesTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void useWorkDir(const std::string& name);
    // A file under the work directory, folders made as needed.
    void write(const std::string& path, const std::string& bytes);
    // The events delivered so far (polls g_dispatcher), comma separated.
    std::string events();

    std::filesystem::path m_workDir;
    std::filesystem::path m_previousCwd;
};
