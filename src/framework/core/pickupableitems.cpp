/*
 * Turns the text of an item list into a map from item id to name, article and client id, leaving
 * out ground items that are not marked as pickupable. Each item passes a name check, then its
 * attributes are read, and then its single id or its id range is stored. The accepted names and
 * the remaining range budget carry over from item to item, so the order of the document matters.
 */
#include "pickupableitems.h"
#include "logger.h"
#include "resourcemanager.h"
#include "xmltext.h"

#include <framework/stdext/format.h>

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_set>

namespace {

constexpr uint64_t maxRangeIds = 262144;

std::string attribute(const TiXmlElement* element, const char* name)
{
    // A missing attribute reads as empty, so callers treat the two alike.
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// The leading decimal integer of the text, 0 when there is none.
int32_t leadingInt(const std::string& text)
{
    // Text after the digits is ignored and large values are clamped: "12abc" gives 12 and
    // "3000000000" gives 2147483647.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if(value > INT_MAX)
        return INT_MAX;
    if(value < INT_MIN)
        return INT_MIN;
    return static_cast<int32_t>(value);
}

std::string asciiLower(std::string text)
{
    // Only A to Z change; other bytes stay as they are, whatever the locale.
    for(char& c : text) {
        if(c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

PickupableItems parsePickupableItems(const std::string& xml)
{
    PickupableItems items;
    if(xml.empty()) {
        g_logger.error("ResourceManager: Failed to load items.xml");
        return items;
    }
    TiXmlDocument doc;
    parseXmlText(doc, xml);
    if(doc.Error()) {
        g_logger.error(std::string("TinyXML parse error: ") + doc.ErrorDesc());
        return items;
    }
    const TiXmlElement* root = doc.FirstChildElement("items");
    if(!root) {
        g_logger.error("ResourceManager: Missing <items> root element");
        return items;
    }

    std::unordered_set<std::string> acceptedNames;
    // What the ranges may store together: a few bytes of text cannot ask for billions of entries.
    uint64_t rangeIdsLeft = maxRangeIds;
    for(const TiXmlElement* item = root->FirstChildElement("item"); item; item = item->NextSiblingElement("item")) {
        const std::string name = attribute(item, "name");
        const std::string lowerName = asciiLower(name);
        // The first stored item of a name wins, regardless of case: after "Gold Coin", a later
        // "gold coin" is skipped. Names are added only on storing, so a rejected item does not
        // block a later one.
        if(acceptedNames.count(lowerName))
            continue;
        const TiXmlElement* firstAttribute = item->FirstChildElement("attribute");
        if(!firstAttribute || name.empty())
            continue;

        PickupableItem record{name, attribute(item, "article"), 0};
        bool allow = false, ground = false;
        for(const TiXmlElement* a = firstAttribute; a; a = a->NextSiblingElement("attribute")) {
            const std::string key = attribute(a, "key");
            if(key.empty())
                continue;
            const std::string value = attribute(a, "value");
            if(key == "allowpickupable" && value == "true")
                allow = true;
            else if(key == "group" && value == "ground")
                ground = true;
            else if(key == "clientid")
                record.clientId = leadingInt(value);
        }
        // Ground items need an explicit "true" for allowpickupable; items of other groups are kept
        // without it.
        if(ground && !allow)
            continue;

        const std::string id = attribute(item, "id");
        // A non-empty id takes precedence: the range is not looked at, even if the id turns out to
        // be zero or negative.
        if(!id.empty()) {
            const int32_t itemId = leadingInt(id);
            if(itemId > 0) {
                items[itemId] = record;
                acceptedNames.insert(lowerName);
            }
            continue;
        }
        const std::string fromId = attribute(item, "fromid"), toId = attribute(item, "toid");
        if(fromId.empty() || toId.empty())
            continue;
        const int32_t from = leadingInt(fromId), to = leadingInt(toId);
        if(from > 0 && to >= from) {
            // Both ends count, so 100 to 103 is 4 ids.
            const uint64_t length = uint64_t(int64_t(to) - from + 1);
            // After a range of 200000 ids, 62144 are left: one of 100000 is skipped whole, while a
            // later one of 50 still fits.
            if(length > rangeIdsLeft) {
                g_logger.warning(stdext::format("ResourceManager: item range %d-%d left out, the ranges would pass %d ids",
                                                from, to, int(maxRangeIds)));
                continue;
            }
            rangeIdsLeft -= length;
            // a wide counter: the range may end at the largest id
            for(int64_t itemId = from; itemId <= to; ++itemId)
                items[static_cast<int32_t>(itemId)] = record;
            acceptedNames.insert(lowerName);
        }
    }
    g_logger.info("ResourceManager: Loaded " + std::to_string(items.size()) + " pickupable items from items.xml");
    return items;
}

PickupableItems ResourceManager::loadItemsDatabase()
{
    // loadFile throws when the file cannot be opened; that exception passes through here instead
    // of giving an empty map.
    return parsePickupableItems(loadFile(resolvePath("items.xml")));
}
