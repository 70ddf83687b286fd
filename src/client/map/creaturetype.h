#pragma once

#include <client/things/attributemap.h>
#include <client/things/creature.h>
#include <client/things/outfit.h>
#include <client/things/qln.h>

#include <framework/lua/luaobject.h>

#include <string>

class CreatureType;
using CreatureTypePtr = stdext::shared_object_ptr<CreatureType>;

enum CreatureRace : int { CreatureRaceNpc = 0, CreatureRaceMonster = 1 };

// A creature of the world's monster and NPC files: a name and an outfit, and
// what the spawn files last said of its spawn time, facing and race.
class CreatureType : public LuaObject
{
public:
    CreatureType() = default;

    void setName(const std::string& name) { m_attribs.set(AttrName, name); }
    std::string getName() const { return m_attribs.get<std::string>(AttrName, std::string()); }
    void setOutfit(const Outfit& outfit) { m_attribs.set(AttrOutfit, outfit); }
    Outfit getOutfit() const { return m_attribs.get<Outfit>(AttrOutfit, Outfit()); }
    void setSpawnTime(int time) { m_attribs.set(AttrSpawnTime, time); }
    int getSpawnTime() const { return m_attribs.get<int>(AttrSpawnTime, 0); }
    void setDirection(Qln::Direction direction) { m_attribs.set(AttrDirection, direction); }
    Qln::Direction getDirection() const { return m_attribs.get<Qln::Direction>(AttrDirection, Qln::North); }
    void setRace(CreatureRace race) { m_attribs.set(AttrRace, race); }
    CreatureRace getRace() const { return m_attribs.get<CreatureRace>(AttrRace, CreatureRaceNpc); }

    // A new creature of this look, facing and (normalised) name; not placed anywhere.
    CreaturePtr cast() const;

    // Lower case, trimmed, then each word's first byte upper case (Latin-1).
    static std::string normalizeName(std::string name);

private:
    enum Attr : uint8_t { AttrName = 1, AttrOutfit, AttrSpawnTime, AttrDirection, AttrRace };

    AttributeMap m_attribs;
};
