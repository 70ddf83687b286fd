#include "map.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <string>

ScheduledEventPtr Map::scheduleWalkUpdate(const CreaturePtr& creature, int delay)
{
    return g_dispatcher.scheduleEvent(
        "Creature::nextWalkUpdate", [this, creature] { creature->onWalkUpdateDue(*this); }, delay);
}

void Map::addCreature(const CreaturePtr& creature)
{
    if(!creature)
        return;
    m_knownCreatures.add(creature);
    const size_t forgotten = m_knownCreatures.forgetOldest(m_knownCreatureLimit, [this](Creature& known) {
        if(known.isLocalPlayer())
            return true;
        const TilePtr& tile = getTile(known.getPosition());
        return tile && tile->getThingStackPos(&known) >= 0;
    });
    if(forgotten > 0 && !m_knownCreatureLimitWarned) {
        m_knownCreatureLimitWarned = true;
        g_logger.warning("The server named more than " + std::to_string(m_knownCreatureLimit) +
                         " creatures: the oldest off the map are forgotten");
    }
}

CreaturePtr Map::getCreatureByName(const std::string& name) const
{
    for(const auto& [id, creature] : m_knownCreatures.byId()) {
        if(creature->getName() == name)
            return creature;
    }
    return nullptr;
}

void Map::removeCreatureById(uint32_t id)
{
    if(id != 0)
        m_knownCreatures.remove(id);
}

void Map::cleanDynamicThings()
{
    // A copy: a creature's disappearance may reach scripts that change the registry.
    const std::map<uint32_t, CreaturePtr> known = m_knownCreatures.byId();
    for(const auto& [id, creature] : known) {
        removeThing(creature);
        // Ended here, not by the disappearance's event: a walking creature and
        // its walking tile hold each other, and events posted at exit never run.
        creature->stopWalk();
    }
    m_knownCreatures.clear();
    m_knownCreatureLimitWarned = false;
    for(std::vector<MissilePtr>& missiles : m_floorMissiles)
        missiles.clear();
    cleanTexts();
}
