/*
 * Gives each map-file test a disk and a log of its own. SetUp() makes the folder, enters it,
 * mounts it in PhysicsFS, hooks the logger and only then loads the item types; TearDown() undoes
 * this and also resets global map state that would leak into the next test. Log lines arrive
 * through the dispatcher, so logLines() polls it before it answers, and logged() searches what has
 * gathered since the last clear.
 */
#include "mapfilestest.h"

#include "client/support/vkbwriter.h"

#include <client/map/housemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <physfs.h>

#include <fstream>

#include <unistd.h>

namespace {

std::string itemFile(uint32_t major, uint32_t minor)
{
    std::vector<vkb::Item> items;
    for(uint16_t id = testthings::Ground; id <= testthings::SpeedlessGround; ++id)
        items.push_back({.serverId = serverIdOf(id), .clientId = id, .name = "item " + std::to_string(id)});
    return vkb::file(items, 0, vkb::rootData(vkb::versionAttr(major, minor)));
}

} // namespace

void MapFilesTest::SetUp()
{
    MapWorldTest::SetUp();
    static int counter = 0;
    // Process id and counter keep test programs run side by side, and the tests within one, in
    // different folders.
    m_dir = std::filesystem::temp_directory_path() /
            ("vk_mapfiles_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_previousCwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(PHYSFS_mount(m_dir.c_str(), "/", 1), 0);
    ASSERT_NE(PHYSFS_setWriteDir(m_dir.c_str()), 0);
    g_logger.setOnLog([this](Fw::LogLevel, const std::string& text, int64_t) { m_log.push_back(text); });
    loadItems(10);
}

void MapFilesTest::TearDown()
{
    // Lines still queued are delivered while the callback, which holds this fixture, is in place.
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
    g_houses.clear();
    // The map's attributes outlive its tiles.
    g_map.setHouseFile("");
    g_map.setSpawnFile("");
    g_map.setWidth(0);
    g_map.setHeight(0);
    g_map.clearDescriptions();
    PHYSFS_deinit();
    // Left before it is deleted, so the process does not stand in a removed folder.
    std::filesystem::current_path(m_previousCwd);
    std::filesystem::remove_all(m_dir);
    MapWorldTest::TearDown();
}

void MapFilesTest::loadItems(uint32_t major, uint32_t minor)
{
    static int counter = 0;
    const std::string name = "/items" + std::to_string(counter++) + ".vkb";
    writeFile(name, itemFile(major, minor));
    g_things.loadVkb(name);
    ASSERT_TRUE(g_things.isVkbLoaded());
}

void MapFilesTest::writeFile(const std::string& name, const std::string& bytes)
{
    // The leading slash has to go: joining an absolute path would replace m_dir instead of
    // extending it. Names must therefore start with one.
    const std::filesystem::path path = m_dir / name.substr(1);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string MapFilesTest::readFile(const std::string& name) const
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(m_dir / name.substr(1), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string>& MapFilesTest::logLines()
{
    g_dispatcher.poll();
    return m_log;
}

bool MapFilesTest::logged(const std::string& text)
{
    for(const std::string& line : logLines()) {
        if(line.find(text) != std::string::npos)
            return true;
    }
    return false;
}
