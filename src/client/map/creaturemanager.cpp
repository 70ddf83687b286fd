/*
 * Reads creature descriptions from XML into a list of types and searches that list. The monster
 * index, the NPC folder and the single-file load all end in loadCreatureBuffer, which builds a
 * type and leaves it to readLook to list it. A description without a look therefore adds nothing.
 * Searches run from the front, so when a creature was read twice the earlier type wins.
 */
#include "creaturemanager.h"
#include <client/things/clientglobalorder.h>
#include "xmlvalues.h"

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <physfs.h>
#include <tinyxml.h>

#include <algorithm>

VK_CLIENT_GLOBAL(Creatures) CreatureManager g_creatures;

namespace {

// Downloads are not a folder of the search path: their folder is not checked.
const std::string DownloadsFolder = "/downloads/";

// PHYSFS_stat returns zero on failure, so a missing path counts as no directory.
bool isDirectory(const std::string& path)
{
    PHYSFS_Stat stat;
    return PHYSFS_stat(path.c_str(), &stat) != 0 && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

} // namespace

CreatureManager::CreatureManager() : m_nullCreatureType(stdext::make_shared_object<CreatureType>()) {}

// Once the null type is released, a lookup that misses returns a null pointer instead of an empty
// type, so no lookups should follow.
void CreatureManager::terminate()
{
    clearSpawns();
    clear();
    m_nullCreatureType = nullptr;
}

void CreatureManager::loadMonsters(const std::string& file) { readMonsterIndex(g_resources.loadFile(file), file); }

void CreatureManager::readMonsterIndex(const std::string& text, const std::string& file)
{
    TiXmlDocument document;
    std::string error;
    if(!xmlvalues::parse(document, text, error))
        stdext::throw_exception(stdext::format("cannot open monsters file '%s': '%s'", file, error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || root->ValueStr() != "monsters")
        stdext::throw_exception("malformed monsters xml file");

    // Entries are relative to the index: with "/world/monsters.xml", the entry "rats/rat" becomes
    // "/world/rats/rat.xml".
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? file : file.substr(0, slash);
    for(const TiXmlElement* entry = root->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        std::string path = folder + "/" + xmlvalues::text(*entry, "file");
        if(!stdext::ends_with(path, ".xml"))
            path += ".xml";
        loadCreatureBuffer(g_resources.loadFile(path));
    }
    // Reached only when every entry was read. A throw on the way leaves the flag as it was, and
    // with it the gate in loadSpawns.
    m_loaded = true;
}

// Neither filters by extension nor sets the loaded flag. The first bad file ends the loop, and
// types from the files before it stay listed.
void CreatureManager::loadNpcs(std::string folder)
{
    // Kept for the error message, which shows the folder as the caller wrote it, without the added
    // slash.
    const std::string given = folder;
    if(!stdext::ends_with(folder, "/"))
        folder += "/";
    // The comparison comes after the slash is added, so "/downloads" and "/downloads/" both skip
    // the check.
    if(folder != DownloadsFolder && !isDirectory(g_resources.resolvePath(folder)))
        stdext::throw_exception(stdext::format("NPCs folder '%s' was not found.", given));
    for(const std::string& name : g_resources.listDirectoryFiles(folder))
        loadCreatureBuffer(g_resources.loadFile(folder + name));
}

void CreatureManager::loadSingleCreature(const std::string& file) { loadCreatureBuffer(g_resources.loadFile(file)); }

void CreatureManager::loadCreatureBuffer(const std::string& text)
{
    TiXmlDocument document;
    std::string error;
    if(!xmlvalues::parse(document, text, error))
        stdext::throw_exception(stdext::format("cannot load creature buffer: %s", error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || (root->ValueStr() != "monster" && root->ValueStr() != "npc"))
        stdext::throw_exception("invalid root tag name");

    const CreatureTypePtr type = stdext::make_shared_object<CreatureType>();
    // Stored in the same normalised form that getCreatureByName gives its argument, which lets
    // that search compare strings exactly.
    type->setName(CreatureType::normalizeName(xmlvalues::text(*root, "name")));
    // The type is held only by this local pointer until readLook lists it.
    for(const TiXmlElement* look = root->FirstChildElement("look"); look; look = look->NextSiblingElement("look"))
        readLook(type, *look);
}

void CreatureManager::readLook(const CreatureTypePtr& type, const TiXmlElement& look)
{
    // Only the first look of a description counts: its type is listed by then.
    if(!m_creatures.empty() && m_creatures.back() == type)
        return;
    Outfit outfit;
    const int32_t lookType = xmlvalues::integer(look, "type");
    // A positive type is a creature look. Otherwise the creature is drawn as an item and its id
    // goes to auxType, while type keeps its default.
    if(lookType > 0) {
        outfit.category = ThingCategoryCreature;
        outfit.type = lookType;
    } else {
        outfit.category = ThingCategoryItem;
        outfit.auxType = xmlvalues::integer(look, "typeex");
    }
    outfit.head = xmlvalues::integer(look, "head");
    outfit.body = xmlvalues::integer(look, "body");
    outfit.legs = xmlvalues::integer(look, "legs");
    outfit.feet = xmlvalues::integer(look, "feet");
    outfit.addons = xmlvalues::integer(look, "addons");
    outfit.mount = xmlvalues::integer(look, "mount");
    type->setOutfit(outfit);
    m_creatures.push_back(type);
}

// The reference points into the type list, or at the null type. Copy the pointer before loading or
// clearing types, as both can invalidate it.
const CreatureTypePtr& CreatureManager::getCreatureByName(const std::string& name) const
{
    const std::string wanted = CreatureType::normalizeName(name);
    const auto it = std::find_if(m_creatures.begin(), m_creatures.end(),
                                 [&wanted](const CreatureTypePtr& type) { return type->getName() == wanted; });
    if(it != m_creatures.end())
        return *it;
    g_logger.warning(stdext::format("could not find creature with name: %s", name));
    return m_nullCreatureType;
}

// The number is compared with creature looks and item ids alike: 35 matches a type with look 35 as
// well as one with item 35, whichever was listed first.
const CreatureTypePtr& CreatureManager::getCreatureByLook(int look) const
{
    const auto it = std::find_if(m_creatures.begin(), m_creatures.end(), [look](const CreatureTypePtr& type) {
        const Outfit outfit = type->getOutfit();
        return outfit.type == look || outfit.auxType == look;
    });
    if(it != m_creatures.end())
        return *it;
    g_logger.warning(stdext::format("could not find creature with looktype: %d", look));
    return m_nullCreatureType;
}
