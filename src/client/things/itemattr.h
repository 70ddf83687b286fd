#pragma once

#include <framework/stdext/packed_attribute_table.h>

#include <cstdint>

// Attribute ids of an item in VKBM map files and in its attribute table. The
// ids the client only keeps (and mostly does not write back) are read by
// payload width in the item node reader.
enum ItemAttr : uint8_t {
    ItemAttrEnd = 0,
    ItemAttrActionId = 4,
    ItemAttrUniqueId = 5,
    ItemAttrText = 6,
    ItemAttrDescription = 7,
    ItemAttrTeleportDestination = 8,
    ItemAttrKeptU16 = 10, // kept and written back
    ItemAttrSubType = 12, // u8 into the count or subtype
    ItemAttrDoorId = 14,
    ItemAttrCount = 15,   // u8 into the count or subtype
    ItemAttrCharges = 22, // u16 into the count or subtype
    ItemAttrContainer = 23, // u32; its presence marks contents as child nodes
};

using ItemAttributes = stdext::packed_attribute_table<uint8_t>;
using ItemCustomAttributes = stdext::packed_attribute_table<uint16_t>;
