#pragma once

// Writes sprite files for tests, fuzz seeds and benchmarks from the files'
// layouts: the classic ".spr" (addresses, then runs of RGBA pixels), the
// enciphered "VKQX" file (length-prefixed sprites, each enciphered with the
// signature plus its id) and the HD containers (version, sprite size, a CWM
// pack of PNG pictures).

#include "client/support/datwriter.h"
#include "framework/core/cwmpack.h"
#include "framework/graphics/pngfixture.h"

#include <framework/core/crypt.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sprwriter {

using Pixel = std::array<uint8_t, 4>; // red, green, blue, alpha

struct Run
{
    uint16_t transparent = 0;
    std::vector<Pixel> pixels{};
};

// u16 transparent count, u16 coloured count, then each pixel's first
// bytesPerPixel bytes (3 drops the alpha).
inline std::string runs(const std::vector<Run>& list, int bytesPerPixel = 4)
{
    std::string out;
    for(const Run& run : list) {
        datwriter::putU16(out, run.transparent);
        datwriter::putU16(out, uint16_t(run.pixels.size()));
        for(const Pixel& pixel : run.pixels)
            out.append(reinterpret_cast<const char*>(pixel.data()), size_t(bytesPerPixel));
    }
    return out;
}

struct ClassicSprite
{
    bool present = true; // false: address 0
    std::string data{};  // the runs
    int declaredSize = -1; // the size field; -1: the data's length
};

// Signature, count, addresses of sprites 1..N, then each sprite: 3 colour-key
// bytes, u16 size, the runs. countOverride replaces the count field only.
inline std::string classicFile(uint32_t signature, const std::vector<ClassicSprite>& sprites, int64_t countOverride = -1)
{
    std::string out;
    datwriter::putU32(out, signature);
    datwriter::putU32(out, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(sprites.size()));
    const size_t table = out.size();
    out.append(sprites.size() * 4, '\0');
    for(size_t i = 0; i < sprites.size(); ++i) {
        if(!sprites[i].present)
            continue;
        const uint32_t address = uint32_t(out.size());
        for(int b = 0; b < 4; ++b)
            out[table + i * 4 + size_t(b)] = char(address >> (8 * b));
        out += std::string("\xFF\x00\xFF", 3); // colour key
        const int size = sprites[i].declaredSize >= 0 ? sprites[i].declaredSize : int(sprites[i].data.size());
        datwriter::putU16(out, uint16_t(size));
        out += sprites[i].data;
    }
    return out;
}

// One enciphered sprite's plain bytes: the format byte and its runs.
inline std::string encipheredSprite(uint8_t format, const std::vector<Run>& list)
{
    return std::string(1, char(format)) + runs(list, format == 1 ? 4 : 3);
}

constexpr uint32_t Magic = 0x58514B56; // "VKQX"

// Magic, signature, count, then per sprite u16 length and the bytes
// enciphered with signature + id (an empty string: length 0).
inline std::string encipheredFile(uint32_t signature, const std::vector<std::string>& plainSprites, int64_t countOverride = -1)
{
    std::string out;
    datwriter::putU32(out, Magic);
    datwriter::putU32(out, signature);
    datwriter::putU32(out, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(plainSprites.size()));
    for(size_t i = 0; i < plainSprites.size(); ++i) {
        std::string bytes = plainSprites[i];
        if(!bytes.empty())
            Crypt::blockEncrypt(bytes.data(), int32_t(bytes.size()), uint64_t(signature) + uint64_t(i + 1));
        datwriter::putU16(out, uint16_t(bytes.size()));
        out += bytes;
    }
    return out;
}

// A width x height PNG of one colour.
inline std::string png(int width, int height, const Pixel& colour)
{
    std::string row;
    for(int x = 0; x < width; ++x)
        row += pngfixture::rgba(colour[0], colour[1], colour[2], colour[3]);
    return pngfixture::file(
        {pngfixture::ihdr(uint32_t(width), uint32_t(height), 8, 6), pngfixture::idat(std::vector<std::string>(size_t(height), row)),
         pngfixture::iend()});
}

// u8 version, u16 sprite size, then the pack of (name, bytes) entries in order.
inline std::string container(uint16_t spriteSize, const std::vector<std::pair<std::string, std::string>>& entries,
                             uint8_t version = 1)
{
    std::string out(1, char(version));
    datwriter::putU16(out, spriteSize);
    std::vector<cwmpack::Entry> index;
    std::string blobs;
    for(const auto& [name, bytes] : entries) {
        index.push_back({uint32_t(blobs.size()), uint32_t(bytes.size()), name});
        blobs += bytes;
    }
    return out + cwmpack::write(index, blobs);
}

} // namespace sprwriter
