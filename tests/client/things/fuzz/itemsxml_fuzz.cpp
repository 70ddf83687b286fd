// items.xml texts from outside: reading ends in item types or an error, and
// every stored type sits at its own server id and client id.
#include "itemtables_check.h"
#include "support/fuzz_driver.h"

#include <framework/core/xmltext.h>

#include <algorithm>
#include <cctype>

namespace {

// At least the ids the items of the text name: for each element, the span
// from the lowest to the highest number in its id, fromid and toid.
uint64_t namedIds(const std::string& text)
{
    TiXmlDocument doc;
    parseXmlText(doc, text);
    const TiXmlElement* root = doc.FirstChildElement();
    uint64_t ids = 0;
    for(const TiXmlElement* item = root ? root->FirstChildElement() : nullptr; item; item = item->NextSiblingElement()) {
        uint64_t low = UINT64_MAX, high = 0;
        for(const char* name : {"id", "fromid", "toid"}) {
            const char* value = item->Attribute(name);
            for(const char* c = value ? value : ""; *c;) {
                if(!std::isdigit(static_cast<unsigned char>(*c))) {
                    ++c;
                    continue;
                }
                uint64_t number = 0;
                for(; std::isdigit(static_cast<unsigned char>(*c)); ++c)
                    number = std::min<uint64_t>(number * 10 + uint64_t(*c - '0'), 1 << 20);
                low = std::min(low, number);
                high = std::max(high, number);
            }
        }
        if(low <= high)
            ids += high - low + 1;
    }
    return ids;
}

// An item type for every id of a range: an input naming tens of thousands
// takes the time of thousands of inputs and reaches no code that a few
// thousand do not. The run keeps to inputs of at most this many.
constexpr uint64_t MostIds = 4096;

} // namespace

VK_FUZZ_TARGET(data, size)
{
    if(size > 1 && namedIds(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)) > MostIds)
        return 0;
    return fuzzItemTables(data, size, [](ItemTypeRegistry& items, const std::string& text) { items.readXml(text, "fuzz"); });
}

VK_FUZZ_SEEDS
{
    return {
        "\1<items><item id=\"100;200-202\" name=\"a\"><attribute key=\"clientid\" value=\"7\"/>"
        "<attribute key=\"TYPE\" value=\"Door\"/><attribute key=\"writable\" value=\"1\"/></item>"
        "<item fromid=\"300;310\" toid=\"301;311\"/><item id=\"30005\"/></items>",
        "\2<items><item id=\"20003\"><x key=\"description\" value=\"d\"/></item><item fromid=\"5\" toid=\"\"/></items>",
        "\2<?xml version=\"1.0\"?><items><item id=\"1-3\" name=\"b\"/></items>",
    };
}
