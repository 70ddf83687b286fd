/*
 * Packs the frames of one animation phase into a single image and records where the visible pixels
 * of each frame lie. build asks chooseGrid for a layout, paints the sprites with paintSprite and
 * measures each cell with scanCell; a ready picture is only measured. frameIndex gives both the
 * cell number and the slot in the three result vectors, so these share one order. No state is kept
 * between calls, and a failure comes back as an empty optional with its reason in error.
 */
#include "thingatlas.h"

#include "thingtype.h"

#include <framework/stdext/format.h>

#include <algorithm>
#include <cstring>

namespace ThingAtlas {

namespace {

int nextPowerOfTwo(int value)
{
    int power = 1;
    // A value of 1 or less gives 1, and 5 gives 8.
    while(power < value)
        power *= 2;
    return power;
}

// Copies the pixels of the sprite whose alpha is not 0, clipped to its
// square of the cell and to the atlas.
void paintSprite(Image& atlas, const Image& sprite, int left, int top, int size)
{
    // x2 and y2 are exclusive. A sprite larger than size is cut at its own square, so it cannot
    // spill into the neighbouring cell.
    const int x1 = std::max(left, 0), x2 = std::min({left + std::min(sprite.getWidth(), size), atlas.getWidth()});
    const int y1 = std::max(top, 0), y2 = std::min({top + std::min(sprite.getHeight(), size), atlas.getHeight()});
    for(int y = y1; y < y2; ++y) {
        const uint8_t* src = sprite.getPixels().data() + (size_t(y - top) * sprite.getWidth() + size_t(x1 - left)) * 4;
        uint8_t* dst = atlas.getPixelData() + (size_t(y) * atlas.getWidth() + size_t(x1)) * 4;
        for(int x = x1; x < x2; ++x, src += 4, dst += 4) {
            if(src[3] != 0)
                std::memcpy(dst, src, 4);
        }
    }
}

// The tight box of the visible pixels of the cell that lie inside the atlas;
// an empty cell gives the inverted box (right, bottom, left, top).
Rect scanCell(const Image& atlas, const Rect& cell)
{
    int left = cell.right(), top = cell.bottom(), right = cell.left(), bottom = cell.top();
    const int x1 = std::max(cell.left(), 0), x2 = std::min(cell.right(), atlas.getWidth() - 1);
    const int y1 = std::max(cell.top(), 0), y2 = std::min(cell.bottom(), atlas.getHeight() - 1);
    bool found = false;
    for(int y = y1; y <= y2; ++y) {
        const uint8_t* row = atlas.getPixels().data() + size_t(y) * atlas.getWidth() * 4;
        int first = x1;
        while(first <= x2 && row[size_t(first) * 4 + 3] == 0)
            ++first;
        if(first > x2)
            continue;
        int last = x2;
        // Needs no lower bound: the scan above found a visible pixel at first, so this one stops
        // there at the latest.
        while(row[size_t(last) * 4 + 3] == 0)
            --last;
        if(!found) {
            found = true;
            left = first, right = last, top = y;
        }
        left = std::min(left, first);
        right = std::max(right, last);
        // Rows are visited downwards, so the last row with a visible pixel leaves the right value
        // here.
        bottom = y;
    }
    Rect rect;
    rect.setCoords(left, top, right, bottom);
    return rect;
}

} // namespace

std::optional<Grid> chooseGrid(int width, int height, int frames, int spriteSize)
{
    if(spriteSize < 1 || width < 1 || height < 1 || frames < 1 || width > spriteSize || height > spriteSize)
        return std::nullopt;
    const int w2 = nextPowerOfTwo(width);
    const int h2 = nextPowerOfTwo(height);
    const int64_t needed = int64_t(w2) * h2 * frames;
    std::optional<Grid> best;
    // Three 1x1 frames at sprite size 32 need 3 cells: 1x4 is found first with area 4, then 2x2
    // replaces it, having the same area but the smaller sum.
    for(int cols = w2; cols <= spriteSize; cols *= 2) {
        for(int rows = h2; rows <= spriteSize; rows *= 2) {
            const int64_t area = int64_t(cols) * rows;
            if(area < needed)
                continue;
            if(!best || area < int64_t(best->cols) * best->rows ||
               (area == int64_t(best->cols) * best->rows && cols + rows < best->cols + best->rows))
                best = Grid{cols, rows};
        }
    }
    // Rounding the sides up can overstate the need. At sprite size 32, 100 frames of 3x3 count as
    // 4x4 each, 1600 cells against 1024, so no grid passes above; yet 10 rows of 10 frames do fit
    // the full grid.
    if(!best)
        best = Grid{spriteSize, spriteSize};
    // Counts whole frames, not cells, and so turns down a full grid that is really too small, as
    // with 101 frames of 3x3 at size 32.
    if(int64_t(best->framesPerRow(width)) * (best->rows / height) < frames)
        return std::nullopt;
    return best;
}

int atlasLayers(const ThingType& type)
{
    return type.getCategory() == ThingCategoryCreature && type.getLayers() >= 2 ? 2 : 1;
}

int framesPerPhase(const ThingType& type)
{
    return type.getNumPatternX() * type.getNumPatternY() * type.getNumPatternZ() * atlasLayers(type);
}

int frameIndex(const ThingType& type, int layer, int x, int y, int z)
{
    // x runs fastest and the layer slowest, so a creature's second layer follows all frames of the
    // first. With 4 x patterns and one y and z, layer 1 at x = 2 is frame 6.
    return ((layer * type.getNumPatternZ() + z) * type.getNumPatternY() + y) * type.getNumPatternX() + x;
}

std::optional<Phase> build(const ThingType& type, int phase, int spriteSize, const SpriteSource& sprites, std::string& error)
{
    const int S = spriteSize;
    const int width = type.getWidth(), height = type.getHeight();
    const int frames = framesPerPhase(type);
    const std::optional<Grid> grid = chooseGrid(width, height, frames, S);
    if(!grid) {
        error = stdext::format("no atlas of %d frames of %dx%d sprites at sprite size %d", frames, width, height, S);
        return std::nullopt;
    }

    Phase result;
    const bool picture = phase == 0 && !type.getCustomImage().empty();
    if(picture) {
        result.image = Image::load(type.getCustomImage());
        if(!result.image || result.image->getBpp() != 4) {
            error = stdext::format("unable to use image '%s'", type.getCustomImage());
            return std::nullopt;
        }
    } else {
        result.image = stdext::make_shared_object<Image>(Size(grid->cols * S, grid->rows * S), 4);
    }
    Image& atlas = *result.image;

    const int framesPerRow = grid->framesPerRow(width);
    const bool creatureLayers = atlasLayers(type) == 2;
    const int phases = std::max(type.getAnimationPhases(), 1);
    const SpriteIdList& ids = type.spriteIds();
    result.frameRects.resize(size_t(frames));
    result.originRects.resize(size_t(frames));
    result.offsets.resize(size_t(frames));

    for(int z = 0; z < type.getNumPatternZ(); ++z) {
        for(int y = 0; y < type.getNumPatternY(); ++y) {
            for(int x = 0; x < type.getNumPatternX(); ++x) {
                for(int frameLayer = 0; frameLayer < atlasLayers(type); ++frameLayer) {
                    const int f = frameIndex(type, frameLayer, x, y, z);
                    const Rect cell((f % framesPerRow) * width * S, (f / framesPerRow) * height * S, width * S, height * S);
                    // A creature's layer has a cell of its own; an item's layers
                    // are painted one over the other into one cell.
                    const int firstLayer = creatureLayers ? frameLayer : 0;
                    const int lastLayer = creatureLayers ? frameLayer : type.getLayers() - 1;
                    // With a ready picture nothing is painted, but the cell is still measured
                    // below, so the picture must follow the same grid of cells.
                    for(int l = firstLayer; !picture && l <= lastLayer; ++l) {
                        for(int h = 0; h < height; ++h) {
                            for(int w = 0; w < width; ++w) {
                                // The sprite list has its own order: phase, z, y, x, layer, row,
                                // column, from slowest to fastest. The layer lies inside x here,
                                // unlike in frameIndex, so the two formulas cannot stand in for
                                // each other.
                                const int64_t index =
                                    ((((((int64_t(phase % phases) * type.getNumPatternZ() + z) * type.getNumPatternY() + y) *
                                            type.getNumPatternX() + x) * type.getLayers() + l) * height + h) * width + w);
                                // Outside the list (merged frame groups): a transparent square.
                                if(index < 0 || index >= int64_t(ids.size()))
                                    continue;
                                const ImagePtr sprite = sprites(ids[size_t(index)]);
                                // Columns and rows count from the bottom right corner. For a type
                                // two sprites wide at size 32, w = 0 is painted 32 pixels from the
                                // cell's left edge and w = 1 at the edge itself.
                                if(sprite && sprite->getBpp() == 4)
                                    paintSprite(atlas, *sprite, cell.left() + (width - w - 1) * S, cell.top() + (height - h - 1) * S, S);
                            }
                        }
                    }
                    const Rect rect = scanCell(atlas, cell);
                    result.frameRects[size_t(f)] = rect;
                    result.originRects[size_t(f)] = cell;
                    result.offsets[size_t(f)] = Point(rect.left() - cell.left(), rect.top() - cell.top());
                }
            }
        }
    }
    return result;
}

} // namespace ThingAtlas
