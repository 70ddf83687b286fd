#pragma once

#include "framebuffer.h"

#include <framework/stdext/point.h>
#include <framework/stdext/size.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

// Two large frame-buffer textures carved into square blocks of 32 to 2048
// pixels: the texture atlas, where draw-queue pictures are copied so that they
// draw in one batch, and the fonts atlas, filled once by the fonts. Main
// thread only.
class Atlas
{
public:
    static constexpr int TextureAtlas = 0;
    static constexpr int FontsAtlas = 1;
    static constexpr int ClassCount = 7;

    // Needs the GL context and the painter.
    void init();
    void terminate();
    // Empties the texture atlas and forgets its pictures.
    void reset();
    void resetAtlas(int index);

    // Where the picture of `key` lies in the texture atlas, or (-1, -1) when it
    // cannot be cached; mustDraw tells that a new place was handed out.
    Point cacheTexture(uint64_t key, const Size& size, bool& mustDraw);
    // Changes whenever places handed out may stop holding their pictures (never 0).
    uint32_t getGeneration() const { return m_generation; }
    // Binds the texture atlas for drawing into it, until the batch flushes.
    void beginDraw();
    // Copies the whole font texture into the fonts atlas; fatal when it does not fit.
    Point cacheFont(const TexturePtr& texture);

    std::string getStats() const;
    TexturePtr getTexture(int index) const;
    const FrameBufferPtr& getFrameBuffer(int index) const { return m_frameBuffers[index]; }
    int getSize() const { return m_size; }

    // The size class of a picture, or -1 when it is larger than 2048.
    static int sizeClass(const Size& size);

private:
    bool splitBlock(int atlas, int k);

    std::array<FrameBufferPtr, 2> m_frameBuffers;
    std::unordered_map<uint64_t, Point> m_locations;
    // The last key found and its place: runs of items share a picture.
    uint64_t m_lastKey = 0;
    Point m_lastLocation;
    bool m_hasLast = false;
    std::array<std::array<std::deque<Point>, ClassCount>, 2> m_freeBlocks;
    int m_size = 0;
    bool m_resetPending = false;
    uint32_t m_generation = 1;
};

extern Atlas g_atlas;
