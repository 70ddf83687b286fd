/*
 * Hands out square blocks of two frame-buffer textures and copies font pictures into one of them.
 * Free blocks are listed per size class, and an empty class is refilled by cutting a block of the
 * next larger one into four. Blocks are not merged again, so space comes back only through
 * resetAtlas. cacheTexture maps a key to its block and leaves the drawing to the caller, who binds
 * the atlas with beginDraw. When space runs out, the emptying waits for the next cacheTexture
 * call.
 */
#include "textureatlas.h"
#include "drawbatch.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"
#include "painter.h"

#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>

#include <algorithm>
#include <sstream>

VK_GLOBAL(Atlas) Atlas g_atlas;

int Atlas::sizeClass(const Size& size)
{
    // Blocks are square, so the longer side decides: 100x20 passes 32 and 64, fits 128 and gives
    // class 2.
    const int side = std::max(size.width(), size.height());
    for(int k = 0; k < ClassCount; ++k)
        if(side <= (32 << k))
            return k;
    return -1;
}

void Atlas::init()
{
    m_size = int(std::min(unsigned(g_graphics.getMaxTextureSize()), 4096u));
    for(int index = 0; index < 2; ++index) {
        FrameBufferPtr frameBuffer = FrameBuffer::create();
        if(index == TextureAtlas) {
            frameBuffer->resize(Size(m_size, m_size));
        } else {
            frameBuffer->resize(Size(2048, 2048));
            frameBuffer->setSmooth(false);
        }
        m_frameBuffers[index] = frameBuffer;
        g_gl.ActiveTexture(GL_TEXTURE6 + GLenum(index));
        g_gl.BindTexture(GL_TEXTURE_2D, frameBuffer->getTexture()->getId());
        // Unit 0 is made active again so that later binds do not replace the atlases on units 6
        // and 7.
        g_gl.ActiveTexture(GL_TEXTURE0);
    }
    reset();
    resetAtlas(FontsAtlas);
}

void Atlas::terminate()
{
    for(FrameBufferPtr& frameBuffer : m_frameBuffers)
        frameBuffer = nullptr;
    m_locations.clear();
    m_hasLast = false;
    ++m_generation;
}

void Atlas::reset()
{
    m_resetPending = false;
    resetAtlas(TextureAtlas);
    m_locations.clear();
    // Must be cleared together with m_locations, or the shortcut in cacheTexture would return a
    // place from before the reset.
    m_hasLast = false;
    ++m_generation;
}

void Atlas::resetAtlas(int index)
{
    const FrameBufferPtr& frameBuffer = m_frameBuffers[index];
    if(!frameBuffer)
        return;
    auto& blocks = m_freeBlocks[index];
    for(auto& list : blocks)
        list.clear();
    const int width = frameBuffer->getTexture()->getWidth();
    // Walks the diagonal and adds the blocks on both sides of it: a width of 4096 gives (0, 0),
    // (2048, 2048), (2048, 0) and (0, 2048).
    for(int o = 0; o < width; o += 2048) {
        blocks[6].push_back(Point(o, o));
        for(int p = 0; p < o; p += 2048) {
            blocks[6].push_back(Point(o, p));
            blocks[6].push_back(Point(p, o));
        }
    }
    frameBuffer->bind();
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    frameBuffer->release();
}

bool Atlas::splitBlock(int atlas, int k)
{
    if(atlas >= 2 || k >= 6)
        return false;
    auto& blocks = m_freeBlocks[atlas];
    // The recursion climbs to the nearest class with a free block: a first 32-pixel request on an
    // empty atlas makes six cuts, from 2048 down to 64.
    if(blocks[k + 1].empty() && !splitBlock(atlas, k + 1))
        return false;
    const Point block = blocks[k + 1].front();
    blocks[k + 1].pop_front();
    const int s = 32 << k;
    blocks[k].push_back(Point(block.x, block.y));
    blocks[k].push_back(Point(block.x, block.y + s));
    blocks[k].push_back(Point(block.x + s, block.y));
    blocks[k].push_back(Point(block.x + s, block.y + s));
    return true;
}

Point Atlas::cacheTexture(uint64_t key, const Size& size, bool& mustDraw)
{
    if(m_resetPending)
        reset();
    else if(m_hasLast && key == m_lastKey)
        return m_lastLocation;
    if(const auto it = m_locations.find(key); it != m_locations.end()) {
        m_lastKey = key;
        m_lastLocation = it->second;
        m_hasLast = true;
        return it->second;
    }
    const int k = sizeClass(size);
    // Class 4 covers sides of 257 to 512, so a 300x300 picture gets a place in a 4096 atlas but
    // not in a 2048 one.
    if(k < 0 || k > 4 || (k == 4 && m_size == 2048))
        return Point(-1, -1);
    auto& list = m_freeBlocks[TextureAtlas][k];
    if(list.empty() && !splitBlock(TextureAtlas, k)) {
        m_resetPending = true;
        // Moves now, ahead of the reset, so that holders of kept places stop relying on them; the
        // reset moves it once more.
        ++m_generation;
        return Point(-1, -1);
    }
    const Point corner = list.front();
    list.pop_front();
    m_locations[key] = corner;
    // Set to true here and never to false, so the caller must pass it in as false.
    mustDraw = true;
    return corner;
}

void Atlas::beginDraw()
{
    if(g_drawBatch.atlasBound)
        return;
    m_frameBuffers[TextureAtlas]->bind();
    currentPainter->setCompositionMode(Painter::CompositionMode_Replace);
    g_drawBatch.atlasBound = true;
}

Point Atlas::cacheFont(const TexturePtr& texture)
{
    // Pending pixels have to be uploaded before the texture can be drawn from below.
    currentPainter->updateTexture(*texture);
    const int k = sizeClass(texture->getSize());
    if(k < 0)
        g_logger.fatal("[Atlas] Too big font texture. Max is 2048x2048");
    auto& list = m_freeBlocks[FontsAtlas][k];
    if(list.empty() && !splitBlock(FontsAtlas, k))
        g_logger.fatal("[Atlas] Out of space for new fonts, compile with BIG_FONTS or DONT_CACHE_FONTS definition");
    const Point corner = list.front();
    // The place is not recorded, so a second call with the same texture takes another block.
    list.pop_front();

    const FrameBufferPtr& frameBuffer = m_frameBuffers[FontsAtlas];
    const int width = texture->getWidth(), height = texture->getHeight();
    frameBuffer->bind();
    currentPainter->setCompositionMode(Painter::CompositionMode_Replace);
    currentPainter->drawTexturedRect(Rect(corner, width, height), texture, Rect(0, 0, width, height));
    frameBuffer->release();
    return corner;
}

std::string Atlas::getStats() const
{
    std::ostringstream out;
    // Free blocks per class, smallest first: just after init, with a size of 4096 and a GL maximum
    // of 16384, the text is 0 0 0 0 0 0 4 | 0 0 0 0 0 0 1 | (4096|16384).
    for(const auto& blocks : m_freeBlocks) {
        for(const auto& list : blocks)
            out << list.size() << ' ';
        out << "| ";
    }
    out << '(' << m_size << '|' << g_graphics.getMaxTextureSize() << ')';
    return out.str();
}

TexturePtr Atlas::getTexture(int index) const
{
    return m_frameBuffers[index] ? m_frameBuffers[index]->getTexture() : nullptr;
}
