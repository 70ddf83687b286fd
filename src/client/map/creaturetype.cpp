/*
 * Normalises creature names and turns a type into a creature.
 */
#include "creaturetype.h"

#include <framework/core/latin1.h>
#include <framework/stdext/string.h>

std::string CreatureType::normalizeName(std::string name)
{
    // Lower-casing comes first, as it would otherwise undo the capitals: " cave RAT " becomes
    // "Cave Rat".
    name = latin1Lower(std::move(name));
    stdext::trim(name);
    stdext::ucwords(name);
    return name;
}

CreaturePtr CreatureType::cast() const
{
    CreaturePtr creature = stdext::make_shared_object<Creature>();
    // Normalised again because setName stores whatever it is given, for instance by a script.
    creature->setName(normalizeName(getName()));
    creature->setDirection(getDirection());
    creature->setOutfit(getOutfit());
    return creature;
}
