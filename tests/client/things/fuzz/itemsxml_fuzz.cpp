// items.xml texts from outside: reading ends in item types or an error, and
// every stored type sits at its own server id and client id.
#include "itemtables_check.h"
#include "support/fuzz_driver.h"

VK_FUZZ_TARGET(data, size)
{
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
