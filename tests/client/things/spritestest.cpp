/*
 * Builds expected pixel bytes and gives sprite tests a work directory and a Lua table that logs
 * loading callbacks. SetUp moves the process into that directory, write puts files under it, and
 * events polls the dispatcher before it reads the log. The current directory, g_sprites and the
 * Lua table are process-wide, so TearDown puts each back.
 */
#include "spritestest.h"
#include "client/support/spritemanageraccess.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/resourcemanager.h>

#include <fstream>

std::vector<uint8_t> picture(int size, const std::vector<std::pair<int, sprwriter::Pixel>>& pixels)
{
    // Four bytes per pixel: index 7 fills bytes 28 to 31.
    std::vector<uint8_t> bytes(size_t(size) * size_t(size) * 4, 0);
    for(const auto& [index, pixel] : pixels)
        std::copy(pixel.begin(), pixel.end(), bytes.begin() + ptrdiff_t(index) * 4);
    return bytes;
}

void SpritesTest::SetUp()
{
    ThingsFilesTest::SetUp();
    // Saved before useWorkDir changes it.
    m_previousCwd = std::filesystem::current_path();
    useWorkDir("data");
    EXPECT_EQ(lua(R"(
        g_sprites = { events = {} }
        function g_sprites.onLoadingProgress(p) table.insert(g_sprites.events, string.format("progress %.3f", p)) end
        function g_sprites.onLoadingEnd() table.insert(g_sprites.events, "end") end
        return 1)"),
              "1");
}

void SpritesTest::TearDown()
{
    // Polled while the Lua table still exists, as queued loading events call into it.
    g_dispatcher.poll();
    SpriteManagerAccess::reset(g_sprites);
    lua("g_sprites = nil return 1");
    std::filesystem::current_path(m_previousCwd);
    ThingsFilesTest::TearDown();
}

void SpritesTest::useWorkDir(const std::string& name)
{
    m_workDir = m_dir / name;
    write("init.lua", "");
    std::filesystem::current_path(m_workDir);
    ASSERT_TRUE(g_resources.discoverWorkDir());
}

void SpritesTest::write(const std::string& path, const std::string& bytes)
{
    const std::filesystem::path file = m_workDir / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string SpritesTest::events()
{
    g_dispatcher.poll();
    return lua("return table.concat(g_sprites.events, ',')");
}
