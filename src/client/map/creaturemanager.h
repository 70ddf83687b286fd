#pragma once

#include "creaturetype.h"
#include "positionkeyhash.h"
#include "spawn.h"

#include <client/things/position.h>

#include <string>
#include <unordered_map>
#include <vector>

class TiXmlElement;

// The creature types of the world's monster and NPC files, and the spawns
// that place them on the map. Lookups that miss log a warning and answer the
// null creature type (an empty one).
class CreatureManager
{
public:
    CreatureManager();

    // Shutdown: the spawns, the types and the null creature type go.
    void terminate();
    // Releases every type; the loaded flag stays.
    void clear() { m_creatures.clear(); }

    // The index of monster files ("monsters" with "file" entries, relative to
    // the index's folder). Throws stdext::exception; the types read stay.
    void loadMonsters(const std::string& file);
    // The same over the index's text, for an index of that name.
    void readMonsterIndex(const std::string& text, const std::string& file);
    // Every file the folder lists, as creature descriptions. Throws
    // stdext::exception for a missing folder or a bad file.
    void loadNpcs(std::string folder);
    void loadSingleCreature(const std::string& file);
    // One creature description ("monster" or "npc" with a "look") from its text.
    void loadCreatureBuffer(const std::string& text);

    const std::vector<CreatureTypePtr>& getCreatures() const { return m_creatures; }
    const CreatureTypePtr& getCreatureByName(const std::string& name) const;
    const CreatureTypePtr& getCreatureByLook(int look) const;
    const CreatureTypePtr& getNullCreatureType() const { return m_nullCreatureType; }
    bool isLoaded() const { return m_loaded; }

    // Spawns (creaturespawns.cpp). Only once creature types were
    // loaded and only once per run; errors are logged.
    void loadSpawns(const std::string& file);
    // The spawn file's text; throws on bad data, keeping what was read.
    void readSpawns(const std::string& text, const std::string& file);
    // Written to "data" + file on the host file system; errors are logged.
    void saveSpawns(const std::string& file);
    bool isSpawnLoaded() const { return m_spawnsLoaded; }

    // Null (with a debug message) when no spawn has that centre.
    SpawnPtr getSpawn(const Position& centre) const;
    // The first spawn whose square holds the position; null when none does.
    SpawnPtr getSpawnForPlacePos(const Position& position) const;
    // The spawn of the centre, its radius set; created when there is none.
    SpawnPtr addSpawn(const Position& centre, int radius);
    // Forgets the spawn listed under the given spawn's centre; its creatures stay on the map.
    void deleteSpawn(const SpawnPtr& spawn);
    std::vector<SpawnPtr> getSpawns() const;
    // Empties every spawn and the spawn list; the spawns-loaded flag stays.
    void clearSpawns();

private:
    friend class CreatureManagerAccess; // tests

    void readLook(const CreatureTypePtr& type, const TiXmlElement& look);
    void readSpawn(Spawn& spawn, const TiXmlElement& element);

    std::vector<CreatureTypePtr> m_creatures;
    std::unordered_map<Position, SpawnPtr, PositionKeyHash> m_spawns;
    bool m_loaded = false;
    bool m_spawnsLoaded = false;
    CreatureTypePtr m_nullCreatureType;
};

extern CreatureManager g_creatures;
