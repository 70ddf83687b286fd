#pragma once

#include <framework/graphics/texture.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

#include <optional>

// One outfit frame for the outfit draw items: where it goes, the atlas and
// the frame in it, the offset of the layer frame relative to it, the colour.
struct DrawOutfitParams
{
    Rect dest;
    TexturePtr texture;
    Rect src;
    Point offset;
    Color color;
};

// Held by value.
using OptionalDrawOutfitParams = std::optional<DrawOutfitParams>;
