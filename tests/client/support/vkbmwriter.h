#pragma once

#include "vkbmitemwriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes VKBM map files byte by byte: a four-byte identifier, then one node
// tree. Each node's data starts with its type byte; "attributes" are an id
// byte and its little-endian value (texts as a u16 length and the bytes).
//   0 root: u32 map version, u16 width, u16 height, u32 item major, u32 item minor
//   2 map data: attributes 1 description, 11 spawn file, 13 house file
//   4 tile area: u16 x, u16 y, u8 z; children 5 tile / 14 house tile
//   5 tile: u8 x offset, u8 y offset, attributes 3 flags (u32), 9 item (u16); item nodes
//  14 house tile: the same with a u32 house id after the offsets
//  12 towns / 13 town: u32 id, text name, u16 x, u16 y, u8 z
//  15 waypoints / 16 waypoint: text name, u16 x, u16 y, u8 z
namespace vkbmmap {

using vkbm::itemNode;
using vkbm::position;
using vkbm::text;
using vkbm::u16;
using vkbm::u32;
using vkbm::u8;
using Nodes = std::vector<std::string>;

inline const std::string ZeroIdentifier = std::string(4, '\0');

inline std::string file(const std::string& root, const std::string& identifier = "VKBM") { return identifier + root; }

// The item major version as four bytes, so that any byte pattern can be written.
inline std::string root(const Nodes& children, uint32_t version = 2, uint16_t width = 0, uint16_t height = 0,
                        const std::string& major = u32(10), uint32_t minor = 57)
{
    return vkb::node(u8(0) + u32(version) + u16(width) + u16(height) + major + u32(minor), children);
}

inline std::string textAttr(uint8_t id, const std::string& value) { return u8(id) + text(value); }

inline std::string mapData(const std::string& attributes, const Nodes& children = {})
{
    return vkb::node(u8(2) + attributes, children);
}

inline std::string tileArea(uint16_t x, uint16_t y, uint8_t z, const Nodes& tiles)
{
    return vkb::node(u8(4) + position(x, y, z), tiles);
}

inline std::string flagsAttr(uint32_t flags) { return u8(3) + u32(flags); }
inline std::string itemAttr(uint16_t serverId) { return u8(9) + u16(serverId); }

inline std::string tile(uint8_t dx, uint8_t dy, const std::string& attributes = {}, const Nodes& items = {})
{
    return vkb::node(u8(5) + u8(dx) + u8(dy) + attributes, items);
}

inline std::string houseTile(uint8_t dx, uint8_t dy, uint32_t houseId, const std::string& attributes = {},
                             const Nodes& items = {})
{
    return vkb::node(u8(14) + u8(dx) + u8(dy) + u32(houseId) + attributes, items);
}

inline std::string towns(const Nodes& towns) { return vkb::node(u8(12), towns); }

inline std::string town(uint32_t id, const std::string& name, uint16_t x, uint16_t y, uint8_t z)
{
    return vkb::node(u8(13) + u32(id) + text(name) + position(x, y, z));
}

inline std::string waypoints(const Nodes& waypoints) { return vkb::node(u8(15), waypoints); }

inline std::string waypoint(const std::string& name, uint16_t x, uint16_t y, uint8_t z)
{
    return vkb::node(u8(16) + text(name) + position(x, y, z));
}

} // namespace vkbmmap
