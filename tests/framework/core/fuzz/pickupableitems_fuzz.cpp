// items.xml texts from outside as the pickupable item list reads them: names,
// articles, client ids, single ids and ranges. Every stored item has a
// positive id and a name, and the ranges together store a bounded number of ids.
#include "support/fuzz_driver.h"

#include <framework/core/pickupableitems.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what, int32_t id)
{
    std::fprintf(stderr, "pickupable items: %s (id %d)\n", what, int(id));
    std::abort();
}

constexpr size_t rangeIdLimit = 262144;

} // namespace

VK_FUZZ_TARGET(data, size)
{
    static const bool quiet = (vkfuzz::quietLog(), true);
    (void)quiet;
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const PickupableItems items = parsePickupableItems(xml);
    // Each single id takes an element of its own, at least "<item" long.
    if(items.size() > rangeIdLimit + size / 5)
        fault("more items than the ranges and the elements allow", 0);
    for(const auto& [id, item] : items) {
        if(id <= 0)
            fault("an id that is not positive", id);
        if(item.name.empty())
            fault("an item without a name", id);
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    return {
        "<?xml version=\"1.0\"?><items>"
        "<item id=\"1\" name=\"Sword\" article=\"a\"><attribute key=\"clientid\" value=\"3264\"/></item>"
        "<item id=\"2\" name=\"sWORD\"><attribute key=\"weight\" value=\"1\"/></item>"
        "<item id=\"3\" name=\"grass\"><attribute key=\"group\" value=\"ground\"/></item>"
        "<item id=\"4\" name=\"stone\"><attribute key=\"group\" value=\"ground\"/>"
        "<attribute key=\"allowpickupable\" value=\"true\"/></item>"
        "<item fromid=\"10\" toid=\"12\" name=\"coins\"><attribute key=\"\" value=\"x\"/></item>"
        "<item fromid=\"22\" toid=\"20\" name=\"backwards\"><attribute key=\"weight\" value=\"1\"/></item>"
        "<item id=\"-4\" name=\"late\"><attribute key=\"weight\" value=\"1\"/></item>"
        "</items>",
        "<items><item fromid=\"2147483646\" toid=\"2147483647\" name=\"last\"><attribute key=\"k\" value=\"v\"/></item>"
        "<item fromid=\"1\" toid=\"300000\" name=\"long\"><attribute key=\"k\" value=\"v\"/></item></items>",
        "<items><item id=\"5x\" name=\"&amp;&#65;\"><attribute key=\"clientid\" value=\"-99999999999\"/></item></items>",
        "<notitems/>",
        "",
    };
}
