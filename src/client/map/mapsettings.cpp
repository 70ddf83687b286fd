/*
 * Keeps the map's display switches and reads its description and size. Zones and animations are
 * bits in flag words, so switching one leaves the others alone; texts and sizes come from the
 * attribute store by key.
 */
#include "map.h"

void Map::setShowZone(uint32_t zone, bool show)
{
    if(show)
        m_zoneFlags |= zone;
    else
        m_zoneFlags &= ~zone;
}

void Map::setShowZones(bool show)
{
    // The default applies only when no zone is on, so a selection already made survives switching
    // on.
    constexpr uint32_t DefaultZones = 65; // zones 1 and 64
    if(!show)
        m_zoneFlags = 0;
    else if(m_zoneFlags == 0)
        m_zoneFlags = DefaultZones;
}

void Map::setZoneColor(uint32_t zone, const Color& color)
{
    // A colour for a zone that is not shown is dropped, so the zone has to be switched on first.
    if(showZone(zone))
        m_zoneColors[zone] = color;
}

Color Map::getZoneColor(uint32_t zone) const
{
    const auto found = m_zoneColors.find(zone);
    return found != m_zoneColors.end() ? found->second : Color(0.0f, 0.0f, 0.0f, 0.0f);
}

void Map::setShowAnimations(bool show)
{
    if(show)
        m_animationFlags |= AnimationShow;
    else
        m_animationFlags &= static_cast<uint8_t>(~AnimationShow);
}

std::vector<std::string> Map::getDescriptions() const
{
    const std::string text = m_attributes.get<std::string>(MapAttrDescription);
    std::vector<std::string> lines;
    // An empty text gives one empty line, and a trailing line break adds one.
    size_t start = 0;
    for(size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

void Map::clearDescriptions() { m_attributes.remove(MapAttrDescription); }

Size Map::getSize() const
{
    return Size(m_attributes.get<uint16_t>(MapAttrWidth), m_attributes.get<uint16_t>(MapAttrHeight));
}
