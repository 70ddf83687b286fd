/*
 * The helpers build on each other: be16 and be32 write numbers high byte first, chunk adds length
 * and CRC, and the named builders fill in the fields of one chunk type. file then puts the
 * signature in front and joins the chunks. Values and chunk order are taken as given, so tests can
 * build broken files too.
 */
#pragma once

// Builds PNG and APNG files chunk by chunk for the codec tests.
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pngfixture {

inline std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }

inline std::string chunk(const std::string& type, const std::string& data)
{
    // The CRC runs over type and data, while the length counts the data alone.
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
}

inline std::string ihdr(uint32_t width, uint32_t height, int depth, int colorType, int interlace = 0)
{
    return chunk("IHDR", be32(width) + be32(height) + char(depth) + char(colorType) + '\0' + '\0' + char(interlace));
}

inline std::string zlib(const std::string& raw)
{
    // compressBound gives the worst-case size. compress then sets size to the bytes written, and
    // the rest is cut off.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    out.resize(size);
    return out;
}

// Rows given as raw bytes, each led by filter type 0.
inline std::string unfiltered(const std::vector<std::string>& rows)
{
    std::string out;
    for(const std::string& row : rows)
        out += '\0' + row;
    return out;
}

inline std::string idat(const std::vector<std::string>& rows) { return chunk("IDAT", zlib(unfiltered(rows))); }

inline std::string fdat(uint32_t sequence, const std::vector<std::string>& rows)
{
    // The sequence number stays outside the compressed data.
    return chunk("fdAT", be32(sequence) + zlib(unfiltered(rows)));
}

inline std::string actl(uint32_t frames, uint32_t plays) { return chunk("acTL", be32(frames) + be32(plays)); }

inline std::string fctl(uint32_t sequence, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                        uint16_t delayNum, uint16_t delayDen, int dispose, int blend)
{
    // The delay is delayNum / delayDen seconds. dispose is 0 for none, 1 for background and 2 for
    // previous; blend is 0 for source and 1 for over.
    return chunk("fcTL", be32(sequence) + be32(width) + be32(height) + be32(x) + be32(y) + be16(delayNum) +
                         be16(delayDen) + char(dispose) + char(blend));
}

inline std::string iend() { return chunk("IEND", ""); }

inline std::string file(std::initializer_list<std::string> chunks)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    for(const std::string& c : chunks)
        out += c;
    return out;
}

inline std::string rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {char(r), char(g), char(b), char(a)}; }

} // namespace pngfixture
