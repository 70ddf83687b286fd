#pragma once

#include <framework/graphics/texture.h>
#include <framework/stdext/point.h>

#include <functional>

// A background that an outfit's health-bar or mana-bar number selects: its
// image, where the image goes and where the bar goes relative to the bar's
// usual place, and the bar's height.
struct BarStyle
{
    TexturePtr texture;
    Point offset;
    Point offsetBar;
    int height = 0;
};

// Where creature drawing finds the styles: the store of bar backgrounds
// installs its lists here. Number 0, a number without an entry and an
// unset list all mean no style.
namespace BarStyles {

using Lookup = std::function<const BarStyle*(int number)>;
void setLookups(Lookup health, Lookup mana);
const BarStyle* health(int number);
const BarStyle* mana(int number);

} // namespace BarStyles
