/*
 * Keeps two numbered lists of bar backgrounds, one for health and one for mana, and looks entries
 * up by index. init must come before the first addition: it puts the empty entry at index 0, so
 * that added backgrounds count from 1. The lookups share find, and the value getters turn its null
 * into an empty value.
 */
#include "healthbars.h"
#include "clientglobalorder.h"

#include <framework/graphics/texturemanager.h>

VK_CLIENT_GLOBAL(HealthBars) HealthBars g_healthBars;

namespace {

constexpr size_t ReservedEntries = 21;

} // namespace

void HealthBars::init()
{
    // The reserved room is no limit; a list grows once it holds more than 20 backgrounds besides
    // the empty entry.
    m_healthBackgrounds.reserve(ReservedEntries);
    m_manaBackgrounds.reserve(ReservedEntries);
    m_healthBackgrounds.emplace_back(nullptr);
    m_manaBackgrounds.emplace_back(nullptr);
}

void HealthBars::terminate()
{
    m_healthBackgrounds.clear();
    m_manaBackgrounds.clear();
}

void HealthBars::addHealthBackground(const std::string& path, int offsetX, int offsetY, int offsetBarX,
                                     int offsetBarY, int height)
{
    m_healthBackgrounds.push_back(make(path, offsetX, offsetY, offsetBarX, offsetBarY, height));
}

void HealthBars::addManaBackground(const std::string& path, int offsetX, int offsetY, int offsetBarX, int offsetBarY,
                                   int height)
{
    m_manaBackgrounds.push_back(make(path, offsetX, offsetY, offsetBarX, offsetBarY, height));
}

HealthBarPtr HealthBars::make(const std::string& path, int offsetX, int offsetY, int offsetBarX, int offsetBarY,
                              int height)
{
    auto bar = stdext::make_shared_object<HealthBar>();
    bar->path = path;
    bar->texture = g_textures.getTexture(path);
    bar->offset = Point(offsetX, offsetY);
    bar->offsetBar = Point(offsetBarX, offsetBarY);
    bar->height = height;
    return bar;
}

const HealthBar* HealthBars::find(const std::vector<HealthBarPtr>& list, int index)
{
    if(index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    // Index 0 passes the range test and still gives null, because the pointer stored there is
    // null.
    return list[static_cast<size_t>(index)].get();
}
