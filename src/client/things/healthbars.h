#pragma once

#include <framework/graphics/texture.h>
#include <framework/stdext/point.h>
#include <framework/stdext/shared_object.h>

#include <string>
#include <vector>

// A background for a creature's health or mana bar: its image, where the
// image goes and where the bar goes relative to the bar's usual place, and
// the bar's height.
class HealthBar : public stdext::shared_object
{
public:
    std::string path;
    TexturePtr texture;
    Point offset;
    Point offsetBar;
    int height = 0;
};
using HealthBarPtr = stdext::shared_object_ptr<HealthBar>;

// The numbered health-bar and mana-bar backgrounds that an outfit selects.
// Index 0 holds no background; entries are only ever appended. An index
// outside a list answers as index 0 does.
class HealthBars
{
public:
    // Room for 21 entries in each list and the empty entry at index 0.
    void init();
    // Empties both lists, releasing their textures.
    void terminate();

    void addHealthBackground(const std::string& path, int offsetX, int offsetY, int offsetBarX, int offsetBarY,
                             int height);
    void addManaBackground(const std::string& path, int offsetX, int offsetY, int offsetBarX, int offsetBarY,
                           int height);

    std::string getHealthBarPath(int index) const { return pathOf(find(m_healthBackgrounds, index)); }
    Point getHealthBarOffset(int index) const { return offsetOf(find(m_healthBackgrounds, index)); }
    Point getHealthBarOffsetBar(int index) const { return offsetBarOf(find(m_healthBackgrounds, index)); }
    int getHealthBarHeight(int index) const { return heightOf(find(m_healthBackgrounds, index)); }
    std::string getManaBarPath(int index) const { return pathOf(find(m_manaBackgrounds, index)); }
    Point getManaBarOffset(int index) const { return offsetOf(find(m_manaBackgrounds, index)); }
    Point getManaBarOffsetBar(int index) const { return offsetBarOf(find(m_manaBackgrounds, index)); }
    int getManaBarHeight(int index) const { return heightOf(find(m_manaBackgrounds, index)); }

    // The entries creature drawing uses: null for index 0 and outside the list.
    const HealthBar* findHealthBar(int index) const { return find(m_healthBackgrounds, index); }
    const HealthBar* findManaBar(int index) const { return find(m_manaBackgrounds, index); }

private:
    static HealthBarPtr make(const std::string& path, int offsetX, int offsetY, int offsetBarX, int offsetBarY,
                             int height);
    static const HealthBar* find(const std::vector<HealthBarPtr>& list, int index);
    static std::string pathOf(const HealthBar* bar) { return bar ? bar->path : std::string(); }
    static Point offsetOf(const HealthBar* bar) { return bar ? bar->offset : Point(); }
    static Point offsetBarOf(const HealthBar* bar) { return bar ? bar->offsetBar : Point(); }
    static int heightOf(const HealthBar* bar) { return bar ? bar->height : 0; }

    std::vector<HealthBarPtr> m_healthBackgrounds;
    std::vector<HealthBarPtr> m_manaBackgrounds;
};

extern HealthBars g_healthBars;
