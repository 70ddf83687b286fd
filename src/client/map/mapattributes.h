#pragma once

#include <framework/stdext/packed_attribute_table.h>

#include <cstdint>

// Keys of the map's attribute table, as map files store them.
enum MapAttribute : uint8_t {
    MapAttrDescription = 1,
    MapAttrSpawnFile = 11,
    MapAttrHouseFile = 13,
    MapAttrWidth = 129,
    MapAttrHeight = 130
};

using MapAttributes = stdext::packed_attribute_table<uint8_t>;
