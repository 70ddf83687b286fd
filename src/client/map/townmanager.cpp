/*
 * Keeps the map's towns in one vector and searches it from the front, so the first match wins.
 * Lookups return references into that vector, which adding, erasing or sorting can invalidate;
 * copy the pointer to keep a town.
 */
#include "townmanager.h"
#include <client/things/clientglobalorder.h>


#include <algorithm>

VK_CLIENT_GLOBAL(Towns) TownManager g_towns;

namespace {

// A miss also returns a reference, so this null pointer has to outlive the call.
const TownPtr noTown;

} // namespace

TownManager::TownManager() : m_nullTown(stdext::make_shared_object<Town>()) {}

void TownManager::addTown(const TownPtr& town)
{
    // Refusing null here lets the loops dereference entries unchecked.
    if(!town || getTown(town->getId()))
        return;
    m_towns.push_back(town);
}

void TownManager::removeTown(uint32_t townId)
{
    const auto it = std::find_if(m_towns.begin(), m_towns.end(), [townId](const TownPtr& town) { return town->getId() == townId; });
    if(it != m_towns.end())
        m_towns.erase(it);
}

const TownPtr& TownManager::getTown(uint32_t townId) const
{
    for(const TownPtr& town : m_towns) {
        if(town->getId() == townId)
            return town;
    }
    return noTown;
}

const TownPtr& TownManager::getTownByName(const std::string& name) const
{
    for(const TownPtr& town : m_towns) {
        if(town->getName() == name)
            return town;
    }
    return noTown;
}

void TownManager::sort()
{
    std::stable_sort(m_towns.begin(), m_towns.end(),
                     [](const TownPtr& a, const TownPtr& b) { return a->getName() < b->getName(); });
}
