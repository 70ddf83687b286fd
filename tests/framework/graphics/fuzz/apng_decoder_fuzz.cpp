// Feeds arbitrary bytes to the PNG/APNG decoder: it must refuse or decode, never misbehave.
#include "../pngfixture.h"

#include <framework/graphics/pngcodec.h>
#include <support/fuzz_driver.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <sstream>

namespace {

// Puts the first byte highest, as PNG stores its numbers. The caller must make sure that four
// bytes can be read at p.
uint32_t be32At(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The decoder accepts any canvas whose byte counts fit 32 bits; such sizes are
// legal but take seconds to fill, so the fuzz run keeps to small canvases.
bool declaresHugeCanvas(const uint8_t* data, size_t size)
{
    // Width and height end at byte 24, after the 8-byte signature and the header chunk's length
    // and type. A shorter input goes on to the decoder.
    if(size < 24)
        return false;
    uint64_t frames = 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Looks for the tag at any offset, not just at chunk starts, so image data that happens to
    // contain it can only raise the estimate. The bound keeps the four count bytes inside the
    // input, and the largest count found wins.
    for(size_t at = bytes.find("acTL"); at != std::string_view::npos && at + 8 <= size; at = bytes.find("acTL", at + 1))
        frames = std::max<uint64_t>(frames, uint64_t(be32At(data + at + 4)) + 1);
    // The product is taken in double because 32-bit factors could overflow an integer. The limit
    // is 16 MiB: 2048 x 2048 without the tag gives exactly 16777216 and is still decoded, while an
    // animation of one frame at that size counts twice and is skipped.
    return double(be32At(data + 16)) * be32At(data + 20) * 4 * double(frames) > double(1 << 24);
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    if(declaresHugeCanvas(data, size))
        return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    DecodedPng png;
    if(decodeApng(in, png) == 0) {
        // An animation keeps one slot more than its frame count, so three frames need four slots
        // of pixels; without delays there is a single slot.
        const size_t slots = png.frameCount + 1 > 1 && !png.delays.empty() ? png.frameCount + 1 : 1;
        if(png.pixels.size() != slots * png.slotBytes() || png.error.size() != 0)
            std::abort();
    } else if(png.error.empty() || !png.pixels.empty())
        std::abort();
    return 0;
}

// One seed comes from the encoder and the others are built by hand, to start the run from valid
// files of different colour types and bit depths. In the animated ones fctl and fdat share one
// running sequence number, and strings holding zero bytes need an explicit length.
VK_FUZZ_SEEDS
{
    using namespace pngfixture;
    const std::string red = rgba(255, 0, 0, 255), clear = rgba(0, 0, 0, 0), blue = rgba(0, 0, 200, 128);
    std::ostringstream encoded;
    std::vector<uint8_t> pixels(6 * 4 * 4);
    for(size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    encodePng(encoded, 6, 4, 4, pixels.data());
    return {
        encoded.str(),
        file({ihdr(2, 2, 8, 6), actl(3, 0), fctl(0, 2, 2, 0, 0, 1, 0, 2, 1), idat({red + clear, red + red}),
              fctl(1, 1, 2, 1, 0, 1, 10, 1, 1), fdat(2, {blue, blue}), fctl(3, 1, 1, 0, 1, 70, 1, 2, 0),
              fdat(4, {blue}), iend()}),
        file({ihdr(3, 2, 4, 3), chunk("PLTE", std::string(48, '\x40')), chunk("tRNS", std::string(16, '\x80')),
              idat({"\x12\x30", "\x45\x60"}), iend()}),
        file({ihdr(4, 1, 16, 0), chunk("tRNS", be16(0x0100)), idat({std::string(8, '\1')}), iend()}),
        file({ihdr(2, 2, 2, 0, 1), idat({"\xE4", "\x1B"}), iend()}),
        file({ihdr(4, 3, 8, 2), chunk("tRNS", std::string("\0\1\0\2\0\3", 6)), idat({std::string(12, '\7'), std::string(12, '\3'), std::string(12, '\5')}), iend()}),
        file({ihdr(2, 2, 16, 4), actl(2, 0), idat({std::string(8, '\x80'), std::string(8, '\x20')}), fctl(0, 2, 2, 0, 0, 1, 1, 0, 0),
              fdat(1, {std::string(8, '\x10'), std::string(8, '\x11')}), fctl(2, 1, 1, 1, 1, 1, 1, 2, 1), fdat(3, {std::string(4, '\x99')}), iend()}),
    };
}
