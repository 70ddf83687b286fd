#include "map.h"

#include <framework/core/eventdispatcher.h>

ScheduledEventPtr Map::scheduleWalkUpdate(const CreaturePtr& creature, int delay)
{
    return g_dispatcher.scheduleEvent(
        "Creature::nextWalkUpdate", [this, creature] { creature->onWalkUpdateDue(*this); }, delay);
}

void Map::addCreature(const CreaturePtr& creature)
{
    if(creature)
        m_knownCreatures[creature->getId()] = creature;
}

CreaturePtr Map::getCreatureById(uint32_t id) const
{
    const auto found = m_knownCreatures.find(id);
    return found != m_knownCreatures.end() ? found->second : nullptr;
}

CreaturePtr Map::getCreatureByName(const std::string& name) const
{
    for(const auto& [id, creature] : m_knownCreatures) {
        if(creature->getName() == name)
            return creature;
    }
    return nullptr;
}

void Map::removeCreatureById(uint32_t id)
{
    if(id != 0)
        m_knownCreatures.erase(id);
}

void Map::cleanDynamicThings()
{
    // A copy: a creature's disappearance may reach scripts that change the registry.
    const std::map<uint32_t, CreaturePtr> known = m_knownCreatures;
    for(const auto& [id, creature] : known) {
        removeThing(creature);
        // Ended here, not by the disappearance's event: a walking creature and
        // its walking tile hold each other, and events posted at exit never run.
        creature->stopWalk();
    }
    m_knownCreatures.clear();
    for(std::vector<MissilePtr>& missiles : m_floorMissiles)
        missiles.clear();
    cleanTexts();
}
