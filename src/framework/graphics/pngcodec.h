#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// A decoded PNG or APNG: consecutive full-canvas RGBA frame slots.
struct DecodedPng
{
    // Slots of width x height x 4 bytes each, rows from the top.
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    // The slot holding the animation's first frame.
    uint32_t firstFrame = 0;
    uint32_t bytesPerPixel = 4;
    uint32_t colorType = 6;
    uint32_t frameCount = 1;
    uint32_t playCount = 0;
    // Frame delays in milliseconds, one per frame control chunk; empty without animation.
    std::vector<uint16_t> delays;
    // Why decoding failed (empty on success).
    std::string error;

    size_t slotBytes() const { return size_t(width) * height * 4; }
    const uint8_t* slot(uint32_t index) const { return pixels.data() + index * slotBytes(); }
};

// Images no texture could hold are refused before anything is allocated for
// them: a canvas, or canvas times frames, above maxTextureSize squared at 4 bytes
// a pixel. The limit starts at the build setting VK_MAX_TEXTURE_SIZE; the
// graphics set-up replaces it with the driver's. Safe from any thread.
void setPngMaxTextureSize(int maxTextureSize);
uint64_t pngMaxImageBytes();

// Reads a PNG or APNG from the stream: 0 on success, -1 when the stream is not
// a PNG the decoder accepts (result.error then says why).
int decodeApng(std::istream& stream, DecodedPng& result);

// Writes the RGBA pixels (4 bytes each whatever channels says) as an 8-bit PNG.
// Writes nothing when the size is unusable or the buffers cannot be allocated.
void encodePng(std::ostream& stream, int width, int height, int channels, const uint8_t* pixels);
