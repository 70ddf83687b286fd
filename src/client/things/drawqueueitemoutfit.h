#pragma once

#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/matrix.h>

#include <cstdint>
#include <string>
#include <utility>

// Colours packed as feet << 24 | legs << 16 | body << 8 | head.
inline uint32_t packOutfitColors(int head, int body, int legs, int feet)
{
    return (uint32_t(feet) & 0xFF) << 24 | (uint32_t(legs) & 0xFF) << 16 | (uint32_t(body) & 0xFF) << 8 |
           (uint32_t(head) & 0xFF);
}
// Rows head, body, legs and feet of the outfit palette.
Matrix4 outfitColorMatrix(uint32_t packedColors);

// A creature frame whose template layer (at offset from the frame inside the
// texture) selects the palette colour each pixel is multiplied by. Batched
// through the texture atlas under its texture, frame and colours.
class DrawQueueItemOutfit : public DrawQueueItemTexturedRect
{
public:
    DrawQueueItemOutfit(const Rect& dest, TexturePtr texture, const Rect& src, const Point& offset, uint32_t colors,
                        const Color& color, bool centered = false)
        : DrawQueueItemTexturedRect(dest, std::move(texture), src, color), offset(offset), colors(colors), centered(centered) {}
    ~DrawQueueItemOutfit() override;

    void drawIntoAtlas(const Point& pos) override;
    void draw() override;
    bool tryBatch() override;
    bool isCentered() const override { return centered; }

    // The atlas key of texture, frame and colours (wrapping arithmetic).
    static uint64_t atlasKey(uint32_t textureId, const Rect& src, uint32_t colors);

    Point offset;
    uint32_t colors;
    bool centered;

private:
    void drawColored(const Rect& dest);
};

// The same through a named program, given the frame's centre; drawn like a
// plain textured rectangle when the program is unknown. Never batched.
class DrawQueueItemOutfitWithShader : public DrawQueueItemTexturedRect
{
public:
    DrawQueueItemOutfitWithShader(const Rect& dest, const TexturePtr& texture, const Rect& src, const Point& offset,
                                  const Point& center, uint32_t colors, const std::string& shader, const Color& color,
                                  bool centered = false)
        : DrawQueueItemTexturedRect(dest, texture, src, color), offset(offset), center(center), colors(colors),
          shader(shader), centered(centered) {}
    ~DrawQueueItemOutfitWithShader() override;

    void drawIntoAtlas(const Point& /*pos*/) override {}
    void draw() override;
    bool tryBatch() override { return false; }
    bool isCentered() const override { return centered; }

    Point offset;
    Point center;
    uint32_t colors;
    std::string shader;
    bool centered;
};
