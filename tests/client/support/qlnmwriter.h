#pragma once

#include "vkbwriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes qlnm map caches byte by byte: "QLNM", u16 offset of the first
// record, u16 version, u32 reserved, text "QLNM 1.0", u32 thing-type
// signature, u16 client version, text world name; then tile records
// (u16 x, u16 y, u8 z, per item u16 client id and u8 count, u16 65535) and
// the end mark (65535, 65535, 255).
namespace qlnm {

using vkb::u16;
using vkb::u32;
using vkb::u8;

inline std::string text(const std::string& bytes) { return u16(uint16_t(bytes.size())) + bytes; }

struct Record
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t z = 0;
    std::vector<std::pair<uint16_t, uint8_t>> items{}; // client id, count
};

inline std::string header(uint32_t signature, uint16_t version = 1, const std::string& world = "Velda",
                          const std::string& magic = "QLNM")
{
    const std::string rest = u16(version) + u32(0) + text("QLNM 1.0") + u32(signature) + u16(860) + text(world);
    return magic + u16(uint16_t(magic.size() + 2 + rest.size())) + rest;
}

inline std::string record(const Record& record)
{
    std::string out = u16(record.x) + u16(record.y) + u8(record.z);
    for(const auto& [id, count] : record.items)
        out += u16(id) + u8(count);
    return out + u16(0xFFFF);
}

inline const std::string EndMark = u16(0xFFFF) + u16(0xFFFF) + u8(0xFF);

inline std::string file(uint32_t signature, const std::vector<Record>& records)
{
    std::string out = header(signature);
    for(const Record& r : records)
        out += record(r);
    return out + EndMark;
}

} // namespace qlnm
