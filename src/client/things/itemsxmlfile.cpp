// items.xml: names, descriptions, categories and client ids of item types by
// server id, and item types the VKB file lacks.
#include "itemtyperegistry.h"
#include "sessionstate.h"

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/xmltext.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <tinyxml.h>

namespace {

constexpr int MaxServerId = 0xFFFF;

std::string attributeText(const TiXmlElement& element, const char* name)
{
    // TinyXML gives null for a missing attribute, from which no std::string may be built. Callers
    // see a missing and an empty attribute alike.
    const char* value = element.Attribute(name);
    return value ? value : "";
}

std::string lowerCase(std::string text)
{
    for(char& c : text) {
        // Changes ASCII letters only, whatever the locale; other bytes stay as they are.
        if(c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// The number the text's leading digits give (0 when there are none), capped
// just above the largest u16 so that callers can refuse larger ones.
int leadingDigits(const std::string& text)
{
    int value = 0;
    for(char c : text) {
        if(c < '0' || c > '9')
            break;
        // Capping at each digit keeps a long number from overflowing: the product never exceeds
        // 65536 * 10 + 9. So "100-105" gives 100 and "70000" gives 65536.
        value = std::min(value * 10 + (c - '0'), MaxServerId + 1);
    }
    return value;
}

// Server ids outside the u16 range fail like text that is not a number.
int checkedServerId(int id)
{
    if(id < 0 || id > MaxServerId)
        stdext::throw_cast_exception<std::string, int>();
    return id;
}

uint8_t categoryOfTypeValue(const std::string& value)
{
    if(value == "key")
        return ItemCategoryKey;
    if(value == "magicfield")
        return ItemCategoryMagicField;
    if(value == "teleport")
        return ItemCategoryTeleport;
    if(value == "door")
        return ItemCategoryDoor;
    // 0 means no category for this value; the caller then keeps the one already set.
    return 0;
}

} // namespace

void ItemTypeRegistry::applyXmlItem(uint16_t serverId, const TiXmlElement& element)
{
    bool special = false;
    // Everything below works on the id returned here, so an entry can land on another type than
    // the one its id names.
    serverId = adjustSpecialServerId(serverId, g_session.clientVersion, special);

    ItemTypePtr itemType = serverId < m_itemTypesByServerId.size() ? m_itemTypesByServerId[serverId] : nullptr;
    // The null type is shared, so filling it in would show wherever it is handed out. A new type
    // takes the slot instead.
    if(!itemType || itemType == m_nullItemType) {
        itemType = stdext::make_shared_object<ItemType>();
        itemType->setServerId(serverId);
        addItemType(itemType);
    }
    // An entry without a name empties the name that the type had before.
    itemType->setName(attributeText(element, "name"));
    // Noted before the children are read, as a clientid child replaces it.
    const uint16_t formerClientId = itemType->getClientId();

    // Children apply in file order, so where several set the category, the last one stands.
    for(const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string key = lowerCase(attributeText(*child, "key"));
        if(key.empty())
            continue;
        const std::string value = attributeText(*child, "value");
        if(key == "description") {
            itemType->setDescription(value);
        } else if(key == "clientid") {
            const int clientId = leadingDigits(value);
            // Larger numbers arrive as 65536 and become 0; a plain cast would turn them into some
            // other type's id.
            itemType->setClientId(clientId > MaxServerId ? 0 : uint16_t(clientId));
        } else if(key == "weapontype") {
            itemType->setCategory(ItemCategoryWeapon);
        } else if(key == "ammotype") {
            itemType->setCategory(ItemCategoryAmmunition);
        } else if(key == "armor") {
            itemType->setCategory(ItemCategoryArmor);
        } else if(key == "charges") {
            itemType->setCategory(ItemCategoryCharges);
        } else if(key == "writable") {
            // Only a number other than 0 makes the type writable: "1" does, while "true" has no
            // leading digits and gives 0.
            itemType->setWritable(leadingDigits(value) != 0);
        } else if(key == "type") {
            if(const uint8_t category = categoryOfTypeValue(lowerCase(value)))
                itemType->setCategory(category);
        }
    }

    // A type given another client id leaves its former slot: a lookup there searches the server ids.
    if(formerClientId != itemType->getClientId() && formerClientId < m_itemTypesByClientId.size() &&
       m_itemTypesByClientId[formerClientId] == itemType)
        m_itemTypesByClientId[formerClientId] = nullptr;
    // Client id 0 stands for none and is not entered in the table.
    if(itemType->getClientId() != 0)
        storeByClientId(itemType, m_nullItemType);
}

void ItemTypeRegistry::readXml(const std::string& text, const std::string& file)
{
    TiXmlDocument doc;
    parseXmlText(doc, text);
    if(doc.Error())
        stdext::throw_exception(stdext::format("failed to parse '%s': '%s'", file, doc.ErrorDesc()));
    const TiXmlElement* root = doc.FirstChildElement();
    if(!root || root->ValueStr() != "items")
        stdext::throw_exception("invalid root tag name");

    for(const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        if(element->ValueStr() != "item")
            continue;
        const std::string ids = attributeText(*element, "id");
        // An id that is missing or starts with no number above 0 sends the entry on to fromid and
        // toid.
        if(leadingDigits(ids) != 0) {
            // Parts are split at semicolons and ranges at the dash: "100;105-107" applies the
            // entry to 100, 105, 106 and 107.
            for(const std::string& part : stdext::split(ids, ";")) {
                const std::vector<std::string> bounds = stdext::split(part, "-");
                if(bounds.size() == 1) {
                    applyXmlItem(uint16_t(checkedServerId(leadingDigits(part))), *element);
                    continue;
                }
                const int from = checkedServerId(stdext::safe_cast<int>(bounds[0]));
                const int to = checkedServerId(stdext::safe_cast<int>(bounds[1]));
                // The counter is an int so that a range ending at 65535 can finish; a u16 would
                // wrap to 0. A range whose end lies below its start applies nothing.
                for(int id = from; id <= to; ++id)
                    applyXmlItem(uint16_t(id), *element);
            }
            continue;
        }
        // The two lists pair up by place: fromid "100;200" with toid "105;203" covers 100 to 105
        // and 200 to 203. Lists of unequal length skip the entry without a report.
        const std::vector<int> fromIds = stdext::split<int>(attributeText(*element, "fromid"), ";");
        const std::vector<int> toIds = stdext::split<int>(attributeText(*element, "toid"), ";");
        if(fromIds.front() == 0 || fromIds.size() != toIds.size())
            continue;
        for(size_t i = 0; i < fromIds.size(); ++i) {
            const int from = checkedServerId(fromIds[i]);
            const int to = checkedServerId(toIds[i]);
            for(int id = from; id <= to; ++id)
                applyXmlItem(uint16_t(id), *element);
        }
    }

    // With no VKB file loaded, the types from the XML stand in its place: the registry counts as
    // loaded, with both version numbers at the u32 maximum.
    if(!m_vkbLoaded) {
        m_vkbLoaded = true;
        m_vkbMajorVersion = 0xFFFFFFFF;
        m_vkbMinorVersion = 0xFFFFFFFF;
    }
    // Reached only when no entry threw.
    m_xmlLoaded = true;
    g_logger.info("items.xml read successfully.");
}

// A fault is logged and goes no further. Reading stops at the faulty entry, and the types changed
// by the entries before it stay changed.
void ItemTypeRegistry::loadXml(const std::string& file)
{
    try {
        readXml(g_resources.loadFile(file), file);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s' (XML file): %s", file, e.what()));
    }
}
