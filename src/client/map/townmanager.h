#pragma once

#include "town.h"

#include <cstdint>
#include <string>
#include <vector>

// The towns of the loaded map, in insertion order until sorted. Lookups of
// absent towns answer null.
class TownManager
{
public:
    TownManager();

    // Ignored when a town with the same id is listed.
    void addTown(const TownPtr& town);
    // Erases the first town with the id.
    void removeTown(uint32_t townId);
    const TownPtr& getTown(uint32_t townId) const;
    // Exact, case-sensitive match.
    const TownPtr& getTownByName(const std::string& name) const;
    std::vector<TownPtr> getTowns() const { return m_towns; }
    // By name, byte-wise ascending; equal names keep their order.
    void sort();
    void clear() { m_towns.clear(); }

private:
    std::vector<TownPtr> m_towns;
    // The registry's null town (empty name, invalid position) from load on;
    // lookups never hand it out.
    TownPtr m_nullTown;
};

extern TownManager g_towns;
