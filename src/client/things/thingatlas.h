#pragma once

#include <framework/graphics/image.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ThingType;

// The atlas of one animation phase of a thing type: every frame (pattern x,
// y, z and, for creatures with layers, the colour mask) in a cell of
// width x height sprites, with the tight box of each frame's visible pixels.
namespace ThingAtlas {

// Cells per side of the atlas.
struct Grid
{
    int cols = 0;
    int rows = 0;
    int framesPerRow(int width) const { return cols / width; }
};

// The smallest power-of-two grid holding the frames, by area, then sum, then
// the first found. None when the sprite size is below 1, a side of the type
// exceeds it, or the frames do not fit even the spriteSize x spriteSize grid.
std::optional<Grid> chooseGrid(int width, int height, int frames, int spriteSize);

// Layers held by the atlas: 2 for creatures with two or more, else 1.
int atlasLayers(const ThingType& type);
int framesPerPhase(const ThingType& type);
// The frame of (layer, x, y, z); layer counts only within the atlas layers.
int frameIndex(const ThingType& type, int layer, int x, int y, int z);

struct Phase
{
    ImagePtr image;
    std::vector<Rect> frameRects;
    std::vector<Rect> originRects;
    std::vector<Point> offsets;
};

using SpriteSource = std::function<ImagePtr(uint32_t id)>;

// Assembles the phase from the sprites (or, for phase 0 of a type with an
// image path, from that picture). None with the reason in error when the
// type cannot have an atlas at this sprite size.
std::optional<Phase> build(const ThingType& type, int phase, int spriteSize, const SpriteSource& sprites, std::string& error);

} // namespace ThingAtlas
