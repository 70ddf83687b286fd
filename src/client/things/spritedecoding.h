#pragma once

#include <framework/core/filestream.h>
#include <framework/graphics/image.h>

#include <cstdint>
#include <string>
#include <string_view>

// Decoders of single sprites into size x size RGBA pictures, transparent
// pixels zero. Both stop at the end of the picture; read errors and bad data
// throw stdext::exception. Once no one holds a picture, its memory serves a
// later decode on the thread that released it.
namespace SpriteDecoding {

// "VKQX" read as a little-endian u32.
constexpr uint32_t EncipheredMagic = 0x58514B56;

// The classic sprite whose address is the u32 at entry (none for address 0).
// At the address: 3 colour-key bytes, u16 data size, then runs of u16
// transparent count, u16 coloured count and RGBA pixels.
ImagePtr decodeClassicEntry(FileStream& stream, uint32_t entry, int size);

// An enciphered sprite once deciphered: a format byte (0 RGB with opaque
// alpha, 1 RGBA) and runs.
ImagePtr decodeDeciphered(std::string_view entry, int size);

} // namespace SpriteDecoding
