#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writes VKB item-type files byte by byte: a u32 identifier, then a node tree
// (254 starts a node, 255 ends it, 253 escapes a data byte of 253 or more).
namespace vkb {

inline std::string u8(uint8_t value) { return std::string(1, char(value)); }
inline std::string u16(uint16_t value) { return u8(uint8_t(value)) + u8(uint8_t(value >> 8)); }
inline std::string u32(uint32_t value) { return u16(uint16_t(value)) + u16(uint16_t(value >> 16)); }

inline std::string escaped(const std::string& data)
{
    std::string out;
    for(char c : data) {
        if(uint8_t(c) >= 253)
            out += char(253);
        out += c;
    }
    return out;
}

// A node: its own data (escaped here), then its children as written.
inline std::string node(const std::string& data, const std::vector<std::string>& children = {})
{
    std::string out = u8(254) + escaped(data);
    for(const std::string& child : children)
        out += child;
    return out + u8(255);
}

// One attribute: id, u16 length (the payload's unless given), payload.
inline std::string attr(uint8_t id, const std::string& payload, std::optional<uint16_t> length = std::nullopt)
{
    return u8(id) + u16(length ? *length : uint16_t(payload.size())) + payload;
}

// The root's version attribute: major, minor, build and a 128-byte text.
inline std::string versionAttr(uint32_t major, uint32_t minor, uint16_t length = 140)
{
    return attr(1, u32(major) + u32(minor) + u32(0) + std::string(128, 'v'), length);
}

inline std::string rootData(const std::string& attributes, uint32_t flags = 0) { return u8(0) + u32(flags) + attributes; }

struct Item
{
    uint8_t category = 1;
    std::optional<uint16_t> serverId{};
    std::optional<uint16_t> clientId{};
    std::optional<std::string> name{};
    bool writable = false;
    std::string extra{}; // further attribute bytes, written last
};

inline std::string itemNode(const Item& item)
{
    std::string data = u8(item.category) + u32(0xFDFEFFFF);
    if(item.serverId)
        data += attr(16, u16(*item.serverId));
    if(item.clientId)
        data += attr(17, u16(*item.clientId));
    if(item.name)
        data += attr(18, *item.name);
    if(item.writable)
        data += attr(29, "");
    return node(data + item.extra);
}

// A whole file: identifier, root with version 3.57, the item nodes.
inline std::string file(const std::vector<Item>& items, uint32_t identifier = 0,
                        const std::string& root = rootData(versionAttr(3, 57)))
{
    std::vector<std::string> children;
    for(const Item& item : items)
        children.push_back(itemNode(item));
    return u32(identifier) + node(root, children);
}

} // namespace vkb
