// The spawn half of the creature manager: the spawn list and the spawn file.
#include "creaturemanager.h"
#include "xmlvalues.h"

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <tinyxml.h>

#include <new>

namespace {

// An element of the document being saved; raises instead of failing quietly.
TiXmlElement* newElement(const char* name)
{
    // The element has no owner until it is linked, so callers link it at once; from then on the
    // document frees it, even if a later step throws.
    auto* element = new(std::nothrow) TiXmlElement(name);
    if(!element)
        stdext::throw_exception("Spawn::save: Ran out of memory while allocating XML element!  Terminating now.");
    return element;
}

// East, south and west are kept; anything else faces north.
Qln::Direction spawnDirection(int32_t value)
{
    // The range test relies on east, south and west being consecutive values. It runs before the
    // cast, so an odd number in a file never turns into a direction.
    return value >= Qln::East && value <= Qln::West ? static_cast<Qln::Direction>(value) : Qln::North;
}

} // namespace

SpawnPtr CreatureManager::getSpawn(const Position& centre) const
{
    // Exact match on the centre only; use getSpawnForPlacePos to find the spawn around a position.
    const auto it = m_spawns.find(centre);
    if(it != m_spawns.end())
        return it->second;
    g_logger.debug(stdext::format("failed to find spawn at center %s", stdext::to_string(centre)));
    return nullptr;
}

SpawnPtr CreatureManager::getSpawnForPlacePos(const Position& position) const
{
    // The map is unordered, so where spawns overlap, which of them is found first is not defined.
    // The cost grows with the number of spawns.
    for(const auto& [centre, spawn] : m_spawns) {
        if(Spawn::covers(centre, spawn->getRadius(), position))
            return spawn;
    }
    return nullptr;
}

// Calling this for a listed centre keeps that spawn and its creatures and changes at most the
// radius, so it never makes a second spawn for one centre.
SpawnPtr CreatureManager::addSpawn(const Position& centre, int radius)
{
    if(const auto it = m_spawns.find(centre); it != m_spawns.end()) {
        if(it->second->getRadius() != radius)
            it->second->setRadius(radius);
        return it->second;
    }
    SpawnPtr spawn = stdext::make_shared_object<Spawn>();
    spawn->setRadius(radius);
    spawn->setCenterPos(centre);
    m_spawns.emplace(centre, spawn);
    return spawn;
}

// Erases by the centre the spawn reports now, which must still be the one it was listed under. A
// null spawn or an unlisted centre changes nothing.
void CreatureManager::deleteSpawn(const SpawnPtr& spawn)
{
    if(spawn)
        m_spawns.erase(spawn->getCenterPos());
}

// Returns a copy of the pointers, so the caller can add or delete spawns while walking the result.
// The order is that of the hash map.
std::vector<SpawnPtr> CreatureManager::getSpawns() const
{
    std::vector<SpawnPtr> spawns;
    spawns.reserve(m_spawns.size());
    for(const auto& [centre, spawn] : m_spawns)
        spawns.push_back(spawn);
    return spawns;
}

// Spawns are emptied before the list goes because others, such as scripts, may still hold pointers
// to them; they are then left with spawns without creatures. Since the flag stays set, loadSpawns
// still refuses to run afterwards.
void CreatureManager::clearSpawns()
{
    for(const auto& [centre, spawn] : m_spawns)
        spawn->clearCreatures();
    m_spawns.clear();
}

void CreatureManager::loadSpawns(const std::string& file)
{
    // Spawn entries refer to creatures by name, so without the types every one of them would miss
    // and be skipped.
    if(!m_loaded) {
        g_logger.warning("creatures aren't loaded yet to load spawns.");
        return;
    }
    if(m_spawnsLoaded) {
        g_logger.warning("attempt to reload spawns.");
        return;
    }
    // The file is read inside the try, so a load error is logged like a parse error. As the flag
    // is set only at the end of readSpawns, a failed load can be tried again.
    try {
        readSpawns(g_resources.loadFile(file), file);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", file, e.what()));
    }
}

void CreatureManager::readSpawns(const std::string& text, const std::string& file)
{
    TiXmlDocument document;
    std::string error;
    if(!xmlvalues::parse(document, text, error))
        stdext::throw_exception(stdext::format("cannot load spawns xml file '%s: '%s'", file, error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || root->ValueStr() != "spawns")
        stdext::throw_exception("malformed spawns file");

    for(const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        if(element->ValueStr() != "spawn")
            stdext::throw_exception("invalid spawn node");
        SpawnPtr spawn = stdext::make_shared_object<Spawn>();
        readSpawn(*spawn, *element);
        // Listed only once fully read, so an element that throws leaves no half-filled spawn
        // behind. A centre that is already listed keeps its first spawn, and the new one is
        // dropped.
        m_spawns.emplace(spawn->getCenterPos(), spawn);
    }
    m_spawnsLoaded = true;
}

void CreatureManager::readSpawn(Spawn& spawn, const TiXmlElement& element)
{
    const Position centre(xmlvalues::integer(element, "centerx"), xmlvalues::integer(element, "centery"),
                          static_cast<int16_t>(xmlvalues::integer(element, "centerz")));
    spawn.setCenterPos(centre);
    spawn.setRadius(xmlvalues::integer(element, "radius"));

    for(const TiXmlElement* entry = element.FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        const bool monster = entry->ValueStr() == "monster";
        if(!monster && entry->ValueStr() != "npc")
            stdext::throw_exception(stdext::format("invalid spawn-subnode %s", entry->ValueStr()));
        // The reference stays valid through the loop body, since reading spawns adds no creature
        // types.
        const CreatureTypePtr& type = getCreatureByName(xmlvalues::text(*entry, "name"));
        // An unknown name costs only this entry: the lookup has logged a warning, and the rest of
        // the spawn is still read. An unknown tag, in contrast, ends the whole load.
        if(type == m_nullCreatureType)
            continue;
        // These three values go to the shared type, not to this entry. If one creature is listed
        // with spawn times 60 and then 90, both entries report 90 afterwards, and saveSpawns
        // writes 90 for both.
        type->setSpawnTime(xmlvalues::integer(*entry, "spawntime"));
        type->setDirection(spawnDirection(xmlvalues::integer(*entry, "direction")));
        type->setRace(monster ? CreatureRaceMonster : CreatureRaceNpc);
        // In the file, x and y are offsets from the centre but z is absolute: centre (100, 200)
        // with x -2 and y 3 gives (98, 203) on the floor named by z.
        const Position position(centre.x + xmlvalues::integer(*entry, "x"), centre.y + xmlvalues::integer(*entry, "y"),
                                static_cast<int16_t>(xmlvalues::integer(*entry, "z")));
        spawn.addCreature(position, type);
    }
}

void CreatureManager::saveSpawns(const std::string& file)
{
    // The whole document is built in memory before anything is written, so an error while building
    // it leaves an existing file untouched.
    try {
        TiXmlDocument document;
        document.LinkEndChild(new TiXmlDeclaration("", "", ""));
        TiXmlElement* root = newElement("spawns");
        document.LinkEndChild(root);
        for(const auto& [key, spawn] : m_spawns) {
            TiXmlElement* element = newElement("spawn");
            root->LinkEndChild(element);
            // The spawn's own centre is written, not the map key, and the creature offsets below
            // are taken from the same value so that they match.
            const Position centre = spawn->getCenterPos();
            element->SetAttribute("centerx", xmlvalues::numberText(centre.x));
            element->SetAttribute("centery", xmlvalues::numberText(centre.y));
            element->SetAttribute("centerz", xmlvalues::numberText(centre.z));
            element->SetAttribute("radius", xmlvalues::numberText(spawn->getRadius()));
            for(const auto& [position, type] : spawn->getCreatureEntries()) {
                // Only the NPC race is tested, so any other value is saved as a monster. A type
                // whose race was never set counts as an NPC by default.
                TiXmlElement* entry = newElement(type->getRace() != CreatureRaceNpc ? "monster" : "npc");
                element->LinkEndChild(entry);
                entry->SetAttribute("name", type->getName());
                entry->SetAttribute("spawntime", xmlvalues::numberText(type->getSpawnTime()));
                entry->SetAttribute("direction", xmlvalues::numberText(type->getDirection()));
                // Undoes the addition in readSpawn: 98 with centre 100 is written as -2. Widening
                // to 64 bits first keeps the difference of two far-apart coordinates from
                // overflowing.
                entry->SetAttribute("x", xmlvalues::numberText(int64_t(position.x) - centre.x));
                entry->SetAttribute("y", xmlvalues::numberText(int64_t(position.y) - centre.y));
                entry->SetAttribute("z", xmlvalues::numberText(position.z));
            }
        }
        xmlvalues::save(document, file, "failed to save spawns XML %s: %s");
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", file, e.what()));
    }
}
