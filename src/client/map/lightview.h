#pragma once

#include "lighttexels.h"

#include <client/things/light.h>
#include <client/things/lightsink.h>

#include <framework/graphics/drawqueueitem.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>

#include <cstdint>
#include <vector>

class LightView;
using LightViewPtr = std::unique_ptr<LightView>;

// The light map of one frame: one texel per tile, from the ambient light and
// the lights that tiles and things add while the frame is recorded
// (processing thread). Drawn once from the draw queue (main thread): the
// texels are computed, uploaded into the map view's light texture and
// multiplied over the map; the lit tile centres go to the map.
// The light texture must be mapSize texels large: the quad's texture
// coordinates are texels. The light sink comes first, so that a light view
// passed to the things as one needs no pointer adjustment.
class LightView final : public LightSink, public DrawQueueItem
{
public:
    LightView(const TexturePtr& lightTexture, const Size& mapSize, const Rect& dest, const Rect& src, uint8_t color,
              uint8_t intensity);
    ~LightView() override;

    // A thing light right after a tile light of the same centre and colour
    // only raises that light's intensity; anything else is appended.
    void addLightSource(const Point& center, uint8_t color, uint8_t intensity, bool tileLight = false) override;
    // Lights added before this call do not shine on the tile (x + y x width); outside the map nothing happens.
    void setFirstLight(size_t tileIndex, uint64_t firstLight);
    size_t getLightCount() const { return m_lights.size(); }

    void draw() override;

    const Size& getMapSize() const { return m_mapSize; }
    const Rect& getDestRect() const { return m_dest; }
    const Rect& getSrcRect() const { return m_src; }
    const Color& getGlobalLight() const { return m_globalLight; }
    const std::vector<Light>& getLightSources() const { return m_lights; }
    const std::vector<TileShade>& getTileShades() const { return m_shades; }
    const std::vector<Point>& getLitPoints() const { return m_litPoints; }

    // The texels of the last pass (main thread): the buffer shared by every
    // light view, at least width x height x 4 bytes.
    static const std::vector<uint8_t>& pixelBuffer();

private:
    Size m_mapSize;
    Rect m_dest;
    Rect m_src;
    Color m_globalLight;
    std::vector<Light> m_lights;
    std::vector<TileShade> m_shades;
    std::vector<Point> m_litPoints;
};
