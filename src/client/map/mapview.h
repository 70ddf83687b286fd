#pragma once

#include "tile.h"

#include <client/things/creature.h>
#include <client/things/position.h>

#include <framework/graphics/texture.h>
#include <framework/lua/luaobject.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class LightView;
class MapView;
using MapViewPtr = stdext::shared_object_ptr<MapView>;

// The world around a camera as a map widget shows it. It keeps the visible
// floors with their fades and, per floor, the tiles to draw in an order in
// which tall things overlap correctly, rebuilt only when something that
// affects them changed. Three spaces meet here: map positions, frame-buffer
// pixels (the whole drawn area, one sprite per tile) and the pixels of the
// widget's map rectangle. The passes (mapviewpasses.cpp) record the map into
// the current draw queue. Processing thread only.
class MapView : public LuaObject
{
public:
    static constexpr int Floors = 16;

    MapView();
    ~MapView() override;

    // The two passes of a frame: floors, missiles and the light view into the
    // map background queue; names, bars, the light map, texts and tile
    // widgets into the map foreground queue. The walk counter is the
    // session's, for the names while walking is debugged.
    void drawMapBackground(const Rect& rect, const TilePtr& mouseTile);
    void drawMapForeground(const Rect& rect, uint32_t walkCounter = 0);

    // Odd and at least 3 tiles each way; anything else is logged and ignored.
    void setVisibleDimension(const Size& visibleDimension);
    // The geometry for a visible dimension: draw dimension, centre and frame-buffer size.
    void updateGeometry(const Size& visibleDimension);

    // The map position under a point of a map rectangle of that size (the point
    // relative to its top-left); invalid without a camera.
    Position getPosition(const Point& point, const Size& mapSize);
    // The part of the frame buffer shown in a destination of that size.
    Rect calcFramebufferSource(const Size& destSize);
    // The top-left pixel of the position's tile in the frame buffer.
    Point transformPositionTo2D(const Position& position, const Position& camera) const;
    // The same for the given sprite size: what the per-tile walk asks.
    Point transformPositionTo2D(const Position& position, const Position& camera, int spriteSize) const
    {
        const int up = camera.z - position.z;
        return Point((m_virtualCenterOffset.x + (position.x - camera.x) - up) * spriteSize,
                     (m_virtualCenterOffset.y + (position.y - camera.y) - up) * spriteSize);
    }

    // Rebuilds the visible floors, their fades and the tile lists.
    void updateVisibleTiles();
    int calcFirstVisibleFloor(bool ignoreCovers);
    int calcLastVisibleFloor();

    // The followed creature's pre-walking position while following, else the set camera.
    // Following the local player, it leads the map's centre by the steps the
    // server has not confirmed yet.
    Position getCameraPosition();
    void followCreature(const CreaturePtr& creature);
    void setCameraPosition(const Position& position);
    // Moves the set camera by whole tiles, following or not, and requests a tile update.
    void moveCustomCameraPosition(int dx, int dy);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_follow && m_followingCreature; }

    void requestVisibleTilesCacheUpdate() { m_mustUpdateVisibleTilesCache = true; }
    bool isVisibleTilesCacheDirty() const { return m_mustUpdateVisibleTilesCache; }
    const std::vector<TilePtr>& getVisibleTiles(int z) const { return m_visibleTiles[size_t(z)]; }

    void setMultifloor(bool enable);
    bool isMultifloor() const { return m_multifloor; }
    void lockFirstVisibleFloor(int floor);
    void unlockFirstVisibleFloor();
    int getLockedFirstVisibleFloor() const { return m_lockedFirstVisibleFloor; }
    // From the last visible-tile update.
    int getFirstVisibleFloor() const { return m_cachedFirstVisibleFloor; }
    int getFirstFadingFloor() const { return m_cachedFirstFadingFloor; }
    int getLastVisibleFloor() const { return m_cachedLastVisibleFloor; }

    // Stored for scripts; no pass reads them. Both request a tile update.
    void setAnimated(bool animated);
    bool isAnimating() const { return m_animated; }
    void setDrawFlags(Qln::DrawFlags flags);
    Qln::DrawFlags getDrawFlags() const { return m_drawFlags; }
    void setDrawTexts(bool enable) { m_drawTexts = enable; }
    bool isDrawingTexts() const { return m_drawTexts; }

    void setDrawNames(bool enable) { m_drawNames = enable; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawGuildNames(bool enable) { m_drawGuildNames = enable; }
    bool isDrawingGuildNames() const { return m_drawGuildNames; }
    void setDrawHealthBars(bool enable) { m_drawHealthBars = enable; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawHealthBarsOnTop(bool enable) { m_drawHealthBarsOnTop = enable; }
    bool isDrawingHealthBarsOnTop() const { return m_drawHealthBarsOnTop; }
    void setDrawManaBar(bool enable) { m_drawManaBar = enable; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawPlayerBars(bool enable) { m_drawPlayerBars = enable; }
    bool isDrawingPlayerBars() const { return m_drawPlayerBars; }
    void setDrawLights(bool enable) { m_drawLights = enable; }
    bool isDrawingLights() const { return m_drawLights; }
    void setMinimumAmbientLight(float intensity) { m_minimumAmbientLight = intensity; }
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    // Milliseconds; 0 switches fading off.
    void setFloorFading(int milliseconds) { m_floorFading = milliseconds; }
    int getFloorFading() const { return m_floorFading; }
    void setCrosshairTexture(const TexturePtr& texture) { m_crosshairTexture = texture; }
    const TexturePtr& getCrosshairTexture() const { return m_crosshairTexture; }

    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    const Size& getFrameBufferSize() const { return m_frameBufferSize; }
    const Point& getVisibleCenterOffset() const { return m_visibleCenterOffset; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    void setPixelOffset(const Point& offset) { m_pixelOffset = offset; }
    const Point& getPixelOffset() const { return m_pixelOffset; }

    // The light view of the last background pass until the foreground pass hands it over.
    LightView* getLightView() const { return m_lightView.get(); }
    const TexturePtr& getLightTexture() const { return m_lightTexture; }

    // Milliseconds since the floor's fade began.
    int64_t getFadeElapsed(int z) const;

private:
    void drawFloor(int z, const Position& camera, const TilePtr& mouseTile);
    void drawTileTexts(const Rect& rect, const Rect& srcRect);
    void drawTileWidgets(const Rect& rect, const Rect& srcRect);
    // The floor's fade counts as begun `millis` ago.
    void setFadeElapsed(int z, int64_t millis);
    // Appends the tiles of the draw area on the view diagonal of floor z.
    void collectVisibleTiles(int z, const Position& camera);

    int m_lockedFirstVisibleFloor = -1;
    int m_cachedFirstVisibleFloor = 7;
    int m_cachedFirstFadingFloor = 7;
    int m_cachedLastVisibleFloor = 7;
    int m_floorFading = 500;
    TexturePtr m_crosshairTexture;
    Size m_drawDimension;
    Size m_visibleDimension;
    Size m_frameBufferSize;
    Point m_virtualCenterOffset;
    Point m_visibleCenterOffset;
    Point m_pixelOffset;
    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    bool m_mustUpdateVisibleTilesCache = true;
    bool m_multifloor = true;
    bool m_animated = true;
    bool m_drawTexts = true;
    bool m_drawNames = true;
    bool m_drawGuildNames = true;
    bool m_drawHealthBars = true;
    bool m_drawHealthBarsOnTop = false;
    bool m_drawManaBar = true;
    bool m_drawPlayerBars = true;
    // Program-clock microseconds at which each floor's fade began.
    std::array<int64_t, Floors> m_fadeStart{};
    bool m_follow = true;
    std::array<std::vector<TilePtr>, Floors> m_visibleTiles;
    CreaturePtr m_followingCreature;
    Qln::DrawFlags m_drawFlags{};
    bool m_drawLights = false;
    float m_minimumAmbientLight = 0.0f;
    std::unique_ptr<LightView> m_lightView;
    TexturePtr m_lightTexture;
    // Items the last background pass queued: the next one reserves as many.
    size_t m_backgroundItems = 0;
};
