#include "spritedecoding.h"

#include <framework/core/crypt.h>
#include <framework/stdext/exception.h>

#include <algorithm>
#include <cstring>

namespace SpriteDecoding {

namespace {

ImagePtr blankPicture(int size) { return stdext::make_shared_object<Image>(Size(size, size), 4); }

uint16_t readU16(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}

} // namespace

ImagePtr decodeClassic(FileStream& stream, uint32_t address, int size)
{
    stream.seek(address + 3);
    const uint32_t dataSize = stream.getU16();

    ImagePtr image = blankPicture(size);
    uint8_t* pixels = image->getPixelData();
    const uint64_t pictureBytes = uint64_t(size) * uint64_t(size) * 4;
    uint64_t pos = 0;
    uint32_t read = 0;
    while(read < dataSize && pos < pictureBytes) {
        const uint16_t transparent = stream.getU16();
        const uint16_t coloured = stream.getU16();
        pos += 4 * uint64_t(transparent);
        // A transparent run that reaches the end of the picture ends it.
        if(pos >= pictureBytes)
            break;
        const uint32_t runBytes = 4 * uint32_t(coloured);
        const uint32_t copied = uint32_t(std::min<uint64_t>(pictureBytes - pos, runBytes));
        if(copied > 0 && stream.read(pixels + pos, copied, 1) != 1)
            stream.throwError("read failed");
        pos += runBytes;
        read += 4 + runBytes;
    }
    return image;
}

ImagePtr decodeEnciphered(std::string& entry, uint32_t id, uint32_t signature, int size)
{
    if(entry.size() < 2)
        stdext::throw_exception("Invalid sprite encryption");
    if(entry[0] == 0) {
        entry[0] = 1;
        Crypt::blockDecrypt(entry.data() + 1, int32_t(entry.size() - 1), uint64_t(signature) + id);
    }
    const uint8_t format = uint8_t(entry[1]);
    if(format > 1)
        stdext::throw_exception("Invalid sprite encryption");
    const size_t bytesPerPixel = format == 1 ? 4 : 3;

    ImagePtr image = blankPicture(size);
    uint8_t* pixels = image->getPixelData();
    const size_t pictureBytes = size_t(size) * size_t(size) * 4;
    size_t pos = 0;
    size_t at = 2;
    while(at + 4 <= entry.size() && pos < pictureBytes) {
        const uint16_t transparent = readU16(entry, at);
        const uint16_t coloured = readU16(entry, at + 2);
        at += 4;
        pos += 4 * size_t(transparent);
        for(uint16_t i = 0; i < coloured && pos < pictureBytes && at + bytesPerPixel <= entry.size(); ++i) {
            std::memcpy(pixels + pos, entry.data() + at, 3);
            pixels[pos + 3] = format == 1 ? uint8_t(entry[at + 3]) : 255;
            at += bytesPerPixel;
            pos += 4;
        }
    }
    return image;
}

} // namespace SpriteDecoding
