/*
 * Turns map tiles into small records and paints those records as a scrolling picture. updateTile
 * stores a record per square, and draw later walks the blocks under the screen rectangle, building
 * a block's texture only when it is marked dirty and about to be shown. The conversions between
 * screen points and squares start from the same MinimapView as draw, so they match the picture as
 * long as the caller passes the same rectangle, centre and scale.
 */
#include "minimapcasual.h"
#include "minimapview.h"

#include <client/things/spritemanager.h>
#include <framework/graphics/drawqueue.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Side = MinimapBlock::Side;
const Rect InvalidRect(0, 0, 0, 0); // (0, 0, -1, -1)
const Position InvalidPosition(65535, 65535, 255);

// Colours 1..215 are a 6 x 6 x 6 cube; 0 and 216..254 black; 255 none.
void putColor(uint8_t* pixel, uint8_t color)
{
    if(color == 255) {
        std::fill_n(pixel, 4, uint8_t(0));
        return;
    }
    const bool cube = color >= 1 && color <= 215;
    // The colour is read as three base-6 digits, each times 51: colour 30 has the digits 0, 5, 0
    // and becomes (0, 255, 0).
    pixel[0] = cube ? uint8_t(color / 36 % 6 * 51) : 0;
    pixel[1] = cube ? uint8_t(color / 6 % 6 * 51) : 0;
    pixel[2] = cube ? uint8_t(color % 6 * 51) : 0;
    pixel[3] = 255;
}

} // namespace

MinimapTile minimapTileOf(const TilePtr& tile)
{
    MinimapTile record;
    if(!tile) {
        // A missing tile still yields a full record, and its colour 255 leaves the square
        // transparent.
        record.flags = MinimapFlagNoTile;
        record.color = 255;
        record.speed = 1;
        return record;
    }
    record.color = tile->getMinimapColorByte();
    record.flags = MinimapFlagSeen;
    if(!tile->isPathable())
        record.flags |= MinimapFlagNoPath;
    if(!tile->isWalkable(true))
        record.flags |= MinimapFlagNoWalk;
    // Speed is kept in tens, rounded up, to fit a byte: 155 becomes 16, while 3000 would be 300
    // and is capped at 255.
    const float speed = std::ceil(float(tile->getGroundSpeed()) * 0.1f);
    record.speed = uint8_t(std::min(speed, 255.0f));
    return record;
}

void MinimapCasual::updateTile(const Position& position, const TilePtr& tile)
{
    if(!MinimapRecordStore::isFloor(position.z))
        return;
    m_records.store(position, minimapTileOf(tile));
}

MinimapBlock& MinimapCasual::getBlock(const Position& position)
{
    // The lock covers the lookup alone, not what the caller then does with the block.
    std::lock_guard lock(m_records.mutex());
    return m_records.getBlock(position);
}

TexturePtr MinimapCasual::makeTexture(const MinimapBlock& block)
{
    const ImagePtr image = stdext::make_shared_object<Image>(Size(Side, Side), 4);
    uint8_t* pixels = image->getPixelData();
    bool colored = false;
    for(int i = 0; i < MinimapBlock::Squares; ++i) {
        const uint8_t color = block.tiles[size_t(i)].color;
        colored = colored || color != 255;
        putColor(pixels + size_t(i) * 4, color);
    }
    // A block with nothing to show gets no texture, and draw skips it.
    return colored ? stdext::make_shared_object<Texture>(image) : nullptr;
}

void MinimapCasual::draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color&, const std::string& shader)
{
    if(!screenRect.isValid() || !currentDrawQueue)
        return;
    DrawQueue& queue = *currentDrawQueue;
    queue.addFilledRect(screenRect, Color::alpha);

    const float blockSize = scale * float(Side);
    // At one pixel or less the loops below might not advance, since int(sx + 0.5) is sx again. The
    // negated test also turns away NaN.
    if(!(blockSize > 1.0f))
        return;
    if(mapCenter.x < 0 || mapCenter.x > 65534 || mapCenter.y < 0 || mapCenter.y > 65534 || !MinimapRecordStore::isFloor(mapCenter.z))
        return;

    // Taken after the background fill, so the clip applies to the blocks only.
    const size_t clipStart = queue.size();
    const MinimapView view = MinimapView::of(screenRect, mapCenter, scale);
    // Remainders keep the dividend's sign, so a view left of 0 still places block 0.
    const int leftRest = view.left % Side;
    const int topRest = view.top % Side;
    const int blockLeft = view.left - leftRest;
    const int blockTop = view.top - topRest;
    // The first block starts left of the view by the remainder: view.left = 100 gives block 64 and
    // a rest of 36, which is 72 pixels at scale 2.
    const int sx0 = screenRect.left() - view.offX - int(float(leftRest) * scale);
    const int sy0 = screenRect.top() - view.offY - int(float(topRest) * scale);
    if(shader == "elipsify")
        MinimapDrawState::setElipsifyRect(screenRect);

    const int box = int(blockSize);
    const Rect source(0, 0, Side, Side);
    for(int sy = sy0, by = blockTop; sy < screenRect.bottom(); by += Side, sy = int(float(sy) + blockSize)) {
        // Blocks outside the world are passed over, but the loop step still moves the screen
        // position along with the block.
        if(by < 0 || by > 65535)
            continue;
        for(int sx = sx0, bx = blockLeft; sx < screenRect.right(); bx += Side, sx = int(float(sx) + blockSize)) {
            if(bx < 0 || bx > 65535)
                continue;
            MinimapBlock* block = m_records.findBlock(Position(bx, by, mapCenter.z));
            if(!block)
                continue;
            if(block->textureDirty) {
                // Texture and flag belong to this thread; copyTile reads only the records.
                block->texture = makeTexture(*block);
                // Cleared even when makeTexture gave null, so an empty block is not scanned again
                // in each frame.
                block->textureDirty = false;
            }
            if(!block->texture)
                continue;
            const Rect dest(sx, sy, box, box);
            if(shader.empty()) {
                queue.addTexturedRect(dest, block->texture, source, Color::white);
            } else {
                DrawCoords coords;
                coords.addRect(dest, source);
                queue.addTextureCoords(coords, block->texture, Color::white, shader);
            }
        }
    }
    queue.addClip(clipStart, screenRect);
}

Position MinimapCasual::getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if(!screenRect.isValid())
        return InvalidPosition;
    const MinimapView view = MinimapView::of(screenRect, mapCenter, scale);
    const float perPixel = 1.0f / scale;
    // The reverse of the drawing: at scale 4 a point 42 pixels into the view, with no offset, is
    // int(10.5) = 10 squares right of view.left. The scale must not be 0.
    const int x = int(float(point.x + view.offX - screenRect.left()) * perPixel) + view.left;
    const int y = int(float(point.y + view.offY - screenRect.top()) * perPixel) + view.top;
    return Position(uint16_t(x), uint16_t(y), mapCenter.z);
}

Rect MinimapCasual::getTileRect(const Position& position, const Rect& screenRect, const Position& mapCenter, float scale)
{
    if(!screenRect.isValid() || position.z != mapCenter.z)
        return InvalidRect;
    const MinimapView view = MinimapView::of(screenRect, mapCenter, scale);
    // The box is as many squares wide as a sprite has pixels, centred on the square. At scale 4
    // with sprites of 32 it is 128 wide; a square 10 from the left has its centre at 40 + 2 = 42,
    // and the box runs from -21 to 106.
    const int box = int(float(g_sprites.getSpriteSize()) * scale);
    const int half = int(float(int(scale)) * 0.5f);
    const int cx = screenRect.left() - view.offX + int(float(position.x - view.left) * scale) + half;
    const int cy = screenRect.top() - view.offY + int(float(position.y - view.top) * scale) + half;
    const int x1 = cx - (box - 1) / 2;
    const int y1 = cy - (box - 1) / 2;
    return Rect(Point(x1, y1), Point(x1 + box - 1, y1 + box - 1));
}
