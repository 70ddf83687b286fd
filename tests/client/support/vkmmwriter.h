#pragma once

// Writes minimap files (VKMM) from the format's layout, for the reader's tests,
// fuzz seeds and benchmarks: "VKMM", u16 data start, u16 version, u32
// reserved, a string; from the data start, block records (u16 x, u16 y, u8 z,
// u16 n, n bytes of a zlib stream of 4096 three-byte records) up to the end
// marker 65535, 65535, 255.

#include "client/support/datwriter.h"
#include "framework/graphics/pngfixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vkmmwriter {

constexpr int BlockBytes = 64 * 64 * 3;

struct Record
{
    uint8_t flags = 0;
    uint8_t color = 255;
    uint8_t speed = 10;
};

// A block's 4096 records, every one `fill`.
inline std::string records(const Record& fill = {})
{
    std::string out;
    out.reserve(BlockBytes);
    for(int i = 0; i < 64 * 64; ++i) {
        out += char(fill.flags);
        out += char(fill.color);
        out += char(fill.speed);
    }
    return out;
}

// Sets the record of square (x mod 64, y mod 64) of the block's bytes.
inline void setRecord(std::string& block, int x, int y, const Record& record)
{
    const size_t at = (size_t(y % 64) * 64 + size_t(x % 64)) * 3;
    block[at] = char(record.flags);
    block[at + 1] = char(record.color);
    block[at + 2] = char(record.speed);
}

// A zlib stream of the bytes.
inline std::string deflate(const std::string& bytes) { return pngfixture::zlib(bytes); }

struct Header
{
    uint16_t version = 1;
    std::string description = "VKMM 1.0";
    // Bytes between the description and the first block (the data start moves past them).
    std::string padding{};
};

inline std::string header(const Header& h = {})
{
    std::string out = "VKMM";
    const uint16_t dataStart = uint16_t(4 + 2 + 2 + 4 + 2 + h.description.size() + h.padding.size());
    datwriter::putU16(out, dataStart);
    datwriter::putU16(out, h.version);
    datwriter::putU32(out, 0);
    datwriter::putString(out, h.description);
    return out + h.padding;
}

// One block record with the given (already compressed) data; sizeOverride
// replaces the n field only.
inline std::string block(uint16_t x, uint16_t y, uint8_t z, const std::string& data, int sizeOverride = -1)
{
    std::string out;
    datwriter::putU16(out, x);
    datwriter::putU16(out, y);
    datwriter::putU8(out, z);
    datwriter::putU16(out, uint16_t(sizeOverride >= 0 ? sizeOverride : int(data.size())));
    return out + data;
}

inline std::string endMarker()
{
    std::string out;
    datwriter::putU16(out, 65535);
    datwriter::putU16(out, 65535);
    datwriter::putU8(out, 255);
    return out;
}

struct Block
{
    uint16_t x;
    uint16_t y;
    uint8_t z;
    std::string records; // BlockBytes bytes
};

// A whole file of well-formed blocks.
inline std::string file(const std::vector<Block>& blocks, const Header& h = {})
{
    std::string out = header(h);
    for(const Block& b : blocks)
        out += block(b.x, b.y, b.z, deflate(b.records));
    return out + endMarker();
}

} // namespace vkmmwriter
