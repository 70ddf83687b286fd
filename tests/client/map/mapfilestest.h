#pragma once

// The world of the map-file tests: the generated thing types of testthings
// with VKB item types over them (server id = client id + 100), PhysicsFS over
// a fresh folder (the search root and the write directory) that is also the
// current directory, and the log lines captured.

#include "mapworld.h"

#include <client/things/item.h>

#include <filesystem>
#include <string>
#include <vector>

constexpr uint16_t serverIdOf(uint16_t clientId) { return uint16_t(clientId + 100); }

class MapFilesTest : public MapWorldTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The item types again, from a VKB file of these versions.
    void loadItems(uint32_t major, uint32_t minor = 57);
    // A file of the folder (the path as PhysicsFS names it, folders made as needed).
    void writeFile(const std::string& name, const std::string& bytes);
    std::string readFile(const std::string& name) const;
    bool fileExists(const std::string& name) const { return std::filesystem::exists(m_dir / name.substr(1)); }

    // The log lines so far, warnings and errors with their prefixes.
    const std::vector<std::string>& logLines();
    // Whether a line holds the text.
    bool logged(const std::string& text);
    void clearLog() { logLines(); m_log.clear(); }

    static ItemPtr vkbItem(uint16_t clientId) { return Item::createVkb(serverIdOf(clientId)); }

    std::filesystem::path m_dir;

private:
    std::filesystem::path m_previousCwd;
    std::vector<std::string> m_log;
};
