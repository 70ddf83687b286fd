/*
 * Stands in for the minimap by serving records from a map that tests fill. Constructing it
 * registers it as the record source and destroying it leaves none registered.
 */
#pragma once

#include <client/map/minimaprecords.h>

#include <map>
#include <mutex>

// Minimap records a test writes; connected as the map's record source while it lives.
class FakeMinimap : public MinimapRecordSource
{
public:
    FakeMinimap() { setMinimapRecordSource(this); }
    ~FakeMinimap() override { setMinimapRecordSource(nullptr); }
    // The registered source is this object's address, which a copy would not share.
    FakeMinimap(const FakeMinimap&) = delete;
    FakeMinimap& operator=(const FakeMinimap&) = delete;

    void set(const Position& position, uint8_t flags, uint8_t color = 255, uint8_t speed = 10)
    {
        std::lock_guard lock(m_mutex);
        m_records[position] = MinimapTile{flags, color, speed};
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }
    const MinimapTile& getTile(const Position& position) override
    {
        // Takes no lock because copyTile calls it with m_mutex held, and a std::mutex can't be
        // locked twice by one thread. The reference points into m_records, so clear invalidates
        // it.
        const auto found = m_records.find(position);
        return found != m_records.end() ? found->second : m_default;
    }
    MinimapTile copyTile(const Position& position) override
    {
        std::lock_guard lock(m_mutex);
        return getTile(position);
    }

private:
    std::mutex m_mutex;
    std::map<Position, MinimapTile> m_records;
    const MinimapTile m_default{};
};
