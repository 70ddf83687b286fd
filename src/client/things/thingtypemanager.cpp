/*
 * Keeps the thing types in one table per category, indexed by id, and fills them from a dat file.
 * VKML overrides then edit the loaded types in place, so they have to be loaded after the dat. A
 * shared null type stands in for ids without an entry, and init must create it before anything is
 * loaded or looked up. A timer started by init walks the tables in small batches and drops
 * textures that have gone unused. Reloads and overrides also call pathfacts::changed(), since
 * tiles keep answers derived from the types.
 */
#include "thingtypemanager.h"
#include "clientglobalorder.h"
#include "pathfactsepoch.h"
#include "featureset.h"

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/markup/vkmldocument.h>
#include <framework/markup/vkmlexception.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>

VK_CLIENT_GLOBAL(Things) ThingTypeManager g_things;

namespace {

// With this game feature on, files may be read straight from the file system.
constexpr int CheckDelayMillis = 1000;
// Slots visited per category on one tick. A table of 5,000 slots takes 50 ticks, so an unused
// texture can outlive its limit by about 50 seconds.
constexpr uint64_t CheckBatch = 100;
constexpr int64_t TextureLifeSeconds = 60;

// An unknown tag throws, which makes loadVkml stop and return false.
ThingCategory categoryOfTag(const VKMLNodePtr& node)
{
    const std::string& tag = node->tag();
    if(tag == "creatures")
        return ThingCategoryCreature;
    if(tag == "items")
        return ThingCategoryItem;
    if(tag == "effects")
        return ThingCategoryEffect;
    if(tag == "missiles")
        return ThingCategoryMissile;
    throw VKMLException(node.get(), "not a valid thing category");
}

// A file stream's error names its file first: the message names it already.
std::string withoutFileName(const std::string& error, const std::string& path)
{
    const std::string prefix = "in file '" + path + "': ";
    // "in file 'a.dat': read failed" becomes "read failed"; a message without the prefix passes
    // unchanged.
    return error.starts_with(prefix) ? error.substr(prefix.size()) : error;
}

} // namespace

ThingTypeManager::~ThingTypeManager()
{
    // The scheduled callback captures this, so it must not run once the manager is gone.
    if(m_checkEvent)
        m_checkEvent->cancel();
}

void ThingTypeManager::init()
{
    m_nullThingType = stdext::make_shared_object<ThingType>();
    m_items.init();
    m_datSignature = 0;
    m_contentRevision = 0;
    m_datLoaded = false;
    // Each table is left with slot 0 alone. Until a dat is loaded, a higher id is logged as
    // invalid and answered with the null type.
    for(auto& table : m_thingTypes) {
        if(table.empty())
            table.push_back(m_nullThingType);
        else
            table.resize(1);
    }
    m_checkCursors.fill(0);
    pathfacts::changed();
    // Starts the cleanup timer; from here on check reschedules itself.
    check();
}

void ThingTypeManager::terminate()
{
    // A lookup after this finds no slot and falls back on the null type.
    for(auto& table : m_thingTypes)
        table.clear();
    pathfacts::changed();
    m_items.terminate();
    m_marketCategories.clear();
    // The null type stays until the next init: things that outlive the tables
    // still ask for their type while they are drawn or dropped.
    if(m_checkEvent) {
        m_checkEvent->cancel();
        m_checkEvent = nullptr;
    }
}

void ThingTypeManager::readDat(FileStream& stream)
{
    // The tables are made of empty slots, filled as the entries are read;
    // the slots a read error leaves empty get the null type. Tiles' kept
    // answers read the types: they go stale with the old tables either way.
    try {
        readTables(stream);
    } catch(...) {
        // Other methods dereference slots without a test, so none may stay empty. Types read
        // before the error remain in their slots.
        for(auto& table : m_thingTypes) {
            for(ThingTypePtr& slot : table) {
                if(!slot)
                    slot = m_nullThingType;
            }
        }
        pathfacts::changed();
        throw;
    }
    pathfacts::changed();
}

// Reads the signature, then the last id of all four categories, then the entries category by
// category. The order of the reads is the file's layout and cannot be changed.
void ThingTypeManager::readTables(FileStream& stream)
{
    m_datSignature = stream.getU32();
    // Keeps the low 16 bits: 0x12345678 gives 0x5678.
    m_contentRevision = uint16_t(m_datSignature);
    for(auto& table : m_thingTypes) {
        const uint16_t lastId = stream.getU16();
        // Clearing first makes all the slots empty; resize alone would keep types of the previous
        // file.
        table.clear();
        // The file gives the last id, not a count: 500 makes 501 slots, with slot 0 included.
        table.resize(size_t(lastId) + 1);
    }

    m_marketCategories.clear();
    for(uint8_t category = 0; category < LastThingCategory; ++category) {
        auto& table = m_thingTypes[category];
        // Item entries start at id 100, those of the other categories at 1. The ids below have no
        // entry in the stream and get the null type. An item table with last id 50 has only such
        // slots and reads nothing.
        const size_t firstId = category == ThingCategoryItem ? 100 : 1;
        for(size_t id = 0; id < firstId && id < table.size(); ++id)
            table[id] = m_nullThingType;
        // The counter is wider than an id on purpose: with last id 65535 the table has 65536
        // slots, and a 16-bit counter would wrap and never finish.
        for(size_t id = firstId; id < table.size(); ++id) {
            // Nothing else sees the new type yet: its first reference is a plain store.
            ThingTypePtr type(stdext::shared_object::adopt_new_t{}, new ThingType);
            type->unserialize(uint16_t(id), ThingCategory(category), stream);
            if(type->hasAttribute(ThingAttrMarket))
                m_marketCategories.insert(type->getAttributes().get<MarketData>(ThingAttrMarket).category);
            // Stored only after a complete read, so an entry that throws leaves its slot empty for
            // readDat to fill.
            table[id] = std::move(type);
        }
    }
}

bool ThingTypeManager::loadDat(const std::string& file)
{
    // Reset before the attempt, so a file that fails to read does not leave the state of the
    // previous one.
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
    const std::string path = g_resources.guessFilePath(file, "dat");
    try {
        const FileStreamPtr stream = g_resources.openFile(path, g_features.has(feature::StreamedFiles));
        readDat(*stream);
        // Set before the Lua call, so an onLoadDat handler already finds the dat marked as loaded.
        m_datLoaded = true;
        luaInterface.pop(luaInterface.callGlobalField("g_things", "onLoadDat", path));
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to read dat '%s': %s", path, withoutFileName(e.what(), path)));
        return false;
    }
}

bool ThingTypeManager::loadVkml(const std::string& file)
{
    const std::string path = g_resources.guessFilePath(file, "vkml");
    try {
        const VKMLDocumentPtr doc = VKMLDocument::parse(path);
        for(const VKMLNodePtr& node : doc->children()) {
            const ThingCategory category = categoryOfTag(node);
            for(const VKMLNodePtr& child : node->children()) {
                const auto id = stdext::safe_cast<uint16_t>(child->tag());
                const ThingTypePtr& type = getThingType(id, category);
                // The null type is shared by many slots; an override written into it would show up
                // for all of them.
                if(type == m_nullThingType)
                    throw VKMLException(child.get(), "thing not found");
                type->unserializeVkml(child);
                // Called after each override and not once at the end, because a later node may
                // throw while the earlier overrides stay applied.
                pathfacts::changed();
            }
        }
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to read dat vkml '%s': %s'", path, e.what()));
        return false;
    }
}

// The reference points into a table, so a reload or terminate invalidates it; copy the pointer to
// keep the type longer.
const ThingTypePtr& ThingTypeManager::getThingType(uint16_t id, ThingCategory category) const
{
    if(category < LastThingCategory && id < m_thingTypes[category].size())
        return m_thingTypes[category][id];
    g_logger.error(stdext::format("invalid thing type client id %d in category %d", int(id), int(category)));
    return m_nullThingType;
}

std::vector<ThingTypePtr> ThingTypeManager::getThingTypes(ThingCategory category) const
{
    // A bad category throws here, whereas getThingType logs it and findThingTypeByAttr returns an
    // empty list. The returned copy includes the slots that hold the null type.
    if(category >= LastThingCategory)
        stdext::throw_exception(stdext::format("invalid thing type category %d", int(category)));
    return m_thingTypes[category];
}

std::vector<ThingTypePtr> ThingTypeManager::findThingTypeByAttr(uint8_t attr, ThingCategory category) const
{
    std::vector<ThingTypePtr> found;
    if(category >= LastThingCategory)
        return found;
    for(const ThingTypePtr& type : m_thingTypes[category]) {
        if(type->hasAttribute(attr))
            found.push_back(type);
    }
    return found;
}

void ThingTypeManager::releaseAllTextures()
{
    for(const auto& table : m_thingTypes) {
        for(const ThingTypePtr& type : table) {
            if(type->texturesBuilt())
                type->releaseTextures();
        }
    }
}

void ThingTypeManager::check()
{
    // init can run while an earlier event is still pending; cancelling it keeps a single chain of
    // checks.
    if(m_checkEvent)
        m_checkEvent->cancel();
    m_checkEvent = g_dispatcher.scheduleEvent("ThingTypeManager::check", [this] { check(); }, CheckDelayMillis);

    const float now = g_clock.seconds();
    for(size_t category = 0; category < m_thingTypes.size(); ++category) {
        const auto& table = m_thingTypes[category];
        uint64_t& cursor = m_checkCursors[category];
        if(cursor >= table.size()) // the table shrank with a reload
            cursor = 0;
        // Each category has its own cursor. A table of 250 slots is visited as 0-99, 100-199 and
        // 200-249, then the cursor returns to 0.
        const uint64_t end = std::min<uint64_t>(cursor + CheckBatch, table.size());
        for(uint64_t i = cursor; i < end; ++i) {
            const ThingTypePtr& type = table[i];
            // With a last use at second 10, the textures go once the clock is past 70. The next
            // draw builds them again.
            if(type->texturesBuilt() && float(type->getLastUse() + TextureLifeSeconds) < now)
                type->releaseTextures();
        }
        cursor = end >= table.size() ? 0 : end;
    }
}
