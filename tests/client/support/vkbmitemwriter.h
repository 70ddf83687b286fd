#pragma once

#include "vkbwriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes item nodes of VKBM map files: node type 6, a u16 server id, then
// attribute bytes (an id and its little-endian payload; a text is a u16
// length and its bytes; a position u16 x, u16 y, u8 z), contents as child
// nodes. Data bytes of 253 and up are escaped by vkb::node.
namespace vkbm {

using vkb::u16;
using vkb::u32;
using vkb::u8;

inline std::string text(const std::string& bytes) { return u16(uint16_t(bytes.size())) + bytes; }
inline std::string position(uint16_t x, uint16_t y, uint8_t z) { return u16(x) + u16(y) + u8(z); }

inline std::string itemNode(uint16_t serverId, const std::string& attributes,
                            const std::vector<std::string>& contents = {})
{
    return vkb::node(u8(6) + u16(serverId) + attributes, contents);
}

} // namespace vkbm
