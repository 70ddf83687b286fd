#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <framework/core/scheduledevent.h>

#include "itemtyperegistry.h"
#include "thingtype.h"

// The owner of every thing type and item type for the whole run: loads the
// thing-type file, its VKML overrides and the item files, answers lookups
// with a null type for unknown ids, and releases phase textures nobody has
// drawn for a minute.
class ThingTypeManager
{
public:
    ThingTypeManager() = default;
    ~ThingTypeManager();
    ThingTypeManager(const ThingTypeManager&) = delete;
    ThingTypeManager& operator=(const ThingTypeManager&) = delete;

    // New null types, flags and versions zeroed, one entry per category
    // table, then the first expiry check (which schedules the next).
    void init();
    // Empties every table and cancels the check; the null types stay, so
    // that every lookup still answers one.
    void terminate();

    // The thing-type file through the resources ("dat" appended when missing);
    // errors are logged and give false.
    bool loadDat(const std::string& file);
    // The same over an open stream; throws on bad data.
    void readDat(FileStream& stream);
    // Overrides of thing types from a VKML file ("vkml" appended when missing).
    bool loadVkml(const std::string& file);

    void loadVkb(const std::string& file) { m_items.loadVkb(file); }
    void loadXml(const std::string& file) { m_items.loadXml(file); }

    // Logs ids and categories outside the tables and answers the null type.
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category) const;
    // The lookup of every draw: no log, the null type outside the tables.
    const ThingTypePtr& getRawThingType(uint16_t id, ThingCategory category) const
    {
        if(category < LastThingCategory && id < m_thingTypes[category].size())
            return m_thingTypes[category][id];
        return m_nullThingType;
    }
    // How many types the category's table holds (0 for an unknown category).
    size_t getThingTypeCount(ThingCategory category) const
    {
        return category < LastThingCategory ? m_thingTypes[category].size() : 0;
    }
    // A copy of the category's table; throws for a category above 3.
    std::vector<ThingTypePtr> getThingTypes(ThingCategory category) const;
    // The category's types with the attribute set; none for a category above 3.
    std::vector<ThingTypePtr> findThingTypeByAttr(uint8_t attr, ThingCategory category) const;

    ItemTypePtr getItemType(uint16_t serverId) const { return m_items.getItemType(serverId); }
    ItemTypePtr findItemTypeByClientId(uint16_t clientId) const { return m_items.findItemTypeByClientId(clientId); }
    ItemTypePtr findItemTypeByName(const std::string& name) const { return m_items.findItemTypeByName(name); }
    std::vector<ItemTypePtr> findItemTypesByName(const std::string& name) const { return m_items.findItemTypesByName(name); }
    std::vector<ItemTypePtr> findItemTypesByString(const std::string& text) const { return m_items.findItemTypesByString(text); }
    std::vector<ItemTypePtr> findItemTypeByCategory(uint8_t category) const { return m_items.findItemTypeByCategory(category); }
    void addItemType(const ItemTypePtr& itemType) { m_items.addItemType(itemType); }
    ItemTypeRegistry& items() { return m_items; }

    // Releases the textures of every type that has any.
    void releaseAllTextures();
    // Releases the textures of up to 100 types per category that were not
    // drawn for 60 seconds, then schedules itself again a second later.
    void check();

    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }
    const ItemTypePtr& getNullItemType() const { return m_items.getNullItemType(); }
    bool isDatLoaded() const { return m_datLoaded; }
    bool isVkbLoaded() const { return m_items.isVkbLoaded(); }
    bool isXmlLoaded() const { return m_items.isXmlLoaded(); }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }
    std::set<int32_t> getMarketCategories() const { return m_marketCategories; }

private:
    void readTables(FileStream& stream);

    std::array<std::vector<ThingTypePtr>, LastThingCategory> m_thingTypes;
    ItemTypeRegistry m_items;
    std::set<int32_t> m_marketCategories;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    uint32_t m_datSignature = 0;
    uint16_t m_contentRevision = 0;
    ScheduledEventPtr m_checkEvent;
    std::array<uint64_t, LastThingCategory> m_checkCursors{};
};

extern ThingTypeManager g_things;
