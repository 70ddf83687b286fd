// The map view's two passes of a frame: the map background (floors with
// their fades, missiles, the frame's light view) and the map foreground
// (names, bars and icons, the light map, texts, tile texts and widgets).
#include "mapview.h"

#include "lightview.h"
#include "map.h"

#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>
#include <client/things/spritemanager.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/graphics/drawqueue.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>
#include <array>

namespace {

// Yields int(0.05 * 255) = 12 of 255 as the least light intensity in drawMapBackground.
constexpr float ForcedMinimumAmbientLight = 0.05f;
constexpr int MaxFrameBufferSide = 2048;
constexpr uint8_t UndergroundLightColor = 215;

// Texts drawn per frame, by adaptive render level; the static and the animated texts each get one budget.
constexpr std::array<int, 5> TextCaps{1000, 50, 30, 15, 5};

// The clamp keeps the index inside the table whatever level the renderer reports: a level of 7
// reads the last entry, 5 texts.
int textCap() { return TextCaps[size_t(std::clamp(g_adaptiveRenderer.getLevel(), 0, 4))]; }

// Frame-buffer pixels to the pixels of the map rectangle that shows src.
struct ScreenMapping
{
    // Both factors divide by the size of src, which must not be empty. With rect 960 and src 480
    // pixels wide, kx is 2 and an offset of 32 lands 64 pixels right of the rect's left edge.
    ScreenMapping(const Rect& rect, const Rect& src)
        : rect(rect), src(src), kx(float(rect.width()) / float(src.width())), ky(float(rect.height()) / float(src.height()))
    {
    }
    // Offsets count from the top left of src, so callers subtract src.left() or src.top() first.
    // The scaled value is cut, not rounded.
    int x(int offset) const { return rect.left() + int(kx * float(offset)); }
    int y(int offset) const { return rect.top() + int(ky * float(offset)); }

    Rect rect;
    Rect src;
    float kx;
    float ky;
};

// A creature's place and cover, worked out once per frame so that the sweeps of drawMapForeground
// agree and keep one order.
struct Spectator
{
    CreaturePtr creature;
    // Already in screen pixels, after ScreenMapping.
    Point point;
    bool covered; // by a floor above, when collected
};

// Hints ahead of the floor's walk: all of the tile three on, the stack of the
// one after next, the things of the next. They change nothing that is drawn.
// Always inlined into the walk (bench_mapview says what they are worth).
[[gnu::always_inline]] inline void prefetchAhead(const std::vector<TilePtr>& tiles, size_t i)
{
    // Each hint has its own bound, because the last tiles of a floor have fewer than three
    // successors.
    if(i + 3 < tiles.size())
        tiles[i + 3]->prefetchSelf();
    if(i + 2 < tiles.size())
        tiles[i + 2]->prefetchStack();
    if(i + 1 < tiles.size())
        tiles[i + 1]->prefetchThings();
}

bool isMessageSpoken(Qln::MessageMode mode) { return mode == Qln::MessageSay || mode == Qln::MessageYell; }

} // namespace

// Fills in the queue's frame-buffer settings, builds the light view, then queues the floors from
// the deepest up. The light view stays in m_lightView, handed to the layers by drawFloor, until
// drawMapForeground moves it into the queue, so this pass has to run first.
void MapView::drawMapBackground(const Rect& rect, const TilePtr& mouseTile)
{
    if(!currentDrawQueue)
        return;
    const Position camera = getCameraPosition();
    // The floor loop and drawFloor read the cached floor numbers and tile lists, so a pending
    // refresh has to come before them.
    if(m_mustUpdateVisibleTilesCache)
        updateVisibleTiles();
    // Set again in each frame, overriding whatever the two members held.
    if(g_features.has(feature::ForcedLights)) {
        m_drawLights = true;
        m_minimumAmbientLight = ForcedMinimumAmbientLight;
    }

    const Rect src = calcFramebufferSource(rect.size());
    DrawQueue& queue = *currentDrawQueue;
    queue.hasFrameBuffer = true;
    queue.frameBufferSize = m_frameBufferSize;
    queue.frameBufferDest = rect;
    queue.frameBufferSrc = src;
    // Large views are drawn at a smaller scale so that the frame buffer fits a texture.
    for(int side = std::max(m_frameBufferSize.width(), m_frameBufferSize.height()); side > MaxFrameBufferSide; side >>= 1)
        queue.scaling *= 0.5f;
    // The source shrinks with the contents. Right edges are inclusive: a src from 64 to 1023 at
    // scale 0.5 gives x1 = 32, w = int(959 * 0.5) = 479 and a right edge of 510. The local src
    // stays unscaled for the light view.
    if(queue.scaling < 0.99f) {
        const float f = queue.scaling;
        queue.frameBufferSize = Size(MaxFrameBufferSide, MaxFrameBufferSide);
        const int x1 = int(float(src.left()) * f);
        const int y1 = int(float(src.top()) * f);
        const int w = int(float(src.right() - src.left()) * f);
        const int h = int(float(src.bottom() - src.top()) * f);
        queue.frameBufferSrc = Rect(Point(x1, y1), Point(x1 + w - 1, y1 + h - 1));
    }

    if(m_drawLights) {
        uint8_t color = UndergroundLightColor;
        int intensity = 0;
        // Down to floor 7 the world light counts; deeper floors start from intensity 0 and get
        // only the minimum ambient light.
        if(camera.z <= 7) {
            color = g_map.getLight().color;
            intensity = g_map.getLight().intensity;
        }
        intensity = std::max(int(m_minimumAmbientLight * 255.0f), intensity);
        // The texture is kept between frames and replaced only when the draw dimension changes.
        if(!m_lightTexture || m_lightTexture->getSize() != m_drawDimension)
            m_lightTexture = stdext::make_shared_object<Texture>(m_drawDimension);
        // The cap comes before the narrowing cast: a minimum of 1.2 gives 306, which would
        // otherwise wrap to 50.
        m_lightView = std::make_unique<LightView>(m_lightTexture, m_drawDimension, rect, src, color,
                                                  uint8_t(std::min(intensity, 255)));
    }

    const size_t first = queue.size();
    // Last frame's item count serves as the estimate for this one, sparing the vector repeated
    // growth.
    queue.items.reserve(first + m_backgroundItems);

    // With fading off, the floors above the first visible one hold no tiles: their missiles stay hidden too.
    const int lowest = m_floorFading > 0 ? m_cachedFirstFadingFloor : m_cachedFirstVisibleFloor;
    // A smaller z is a higher floor, so counting down lets upper floors cover lower ones.
    for(int z = m_cachedLastVisibleFloor; z >= lowest; --z) {
        float alpha = 1.0f;
        if(m_floorFading > 0) {
            const float p = std::clamp(float(getFadeElapsed(z)) / float(m_floorFading), 0.0f, 1.0f);
            // Floors above the first visible one fade out, the others fade in. With a fading time
            // of 500 and 125 elapsed, p is 0.25: a vanishing floor gets alpha 0.75, an appearing
            // one 0.25.
            alpha = z < m_cachedFirstVisibleFloor ? 1.0f - p : p;
            // Ends the walk, so the floors above this one are left out too. The exact comparison
            // works because the clamp yields exactly 0 or 1 at its ends.
            if(alpha == 0.0f)
                break;
        }
        const size_t start = queue.size();
        drawFloor(z, camera, mouseTile);
        // The fade is multiplied into the items this floor has just queued, from start on, which
        // keeps their own transparency and leaves lower floors alone.
        if(double(alpha) < 0.99) {
            for(size_t i = start; i < queue.size(); ++i)
                queue.items[i]->color.a *= alpha;
        }
    }
    m_backgroundItems = queue.size() - first;
}

// Queues one floor: its tiles in list order, then its missiles. Everything goes to the end of the
// queue, which is what lets the caller fade the floor as one range.
void MapView::drawFloor(int z, const Position& camera, const TilePtr& mouseTile)
{
    if(z < 0 || z >= Floors)
        return;
    LightView* lightView = m_lightView.get();
    const std::vector<TilePtr>& tiles = m_visibleTiles[size_t(z)];
    const int s = g_sprites.getSpriteSize();

    // Lights added before this floor (lower floors) do not shine on its grounds.
    const bool shading = lightView && s > 0;
    // Taken before any tile of this floor is drawn, so lights that the floor itself adds have
    // higher numbers and still reach its grounds.
    const uint64_t firstLight = shading ? lightView->getLightCount() : 0;
    const int64_t width = shading ? lightView->getMapSize().width() : 0;
    const int64_t count = shading ? width * lightView->getMapSize().height() : 0;
    const auto shadeGround = [&](const Tile& tile, const Point& dest) {
        // A square without an opaque ground keeps its earlier first light, so light from below
        // still shows through it.
        if(!shading || !tile.hasOpaqueGround())
            return;
        // Row times width plus column: with s = 32, a width of 20 and dest (96, 64) this is 2 * 20
        // + 3 = 43.
        const int64_t index = int64_t(dest.y / s) * width + dest.x / s;
        if(index >= 0 && index < count)
            lightView->setFirstLight(size_t(index), firstLight);
    };

    const auto drawCrosshair = [&](const TilePtr& tile, const Point& dest) {
        // A null mouseTile matches no tile, so no crosshair is drawn then.
        if(!m_crosshairTexture || tile != mouseTile)
            return;
        currentDrawQueue->addTexturedRect(Rect(dest, Point(dest.x + s - 1, dest.y + s - 1)), m_crosshairTexture,
                                          Rect(Point(0, 0), Point(m_crosshairTexture->getWidth() - 1,
                                                                  m_crosshairTexture->getHeight() - 1)));
    };
    // With this feature all grounds are queued before any other layer, so the ground of a later
    // tile cannot cover something that reaches over from an earlier one. Without it each tile's
    // ground comes just before its own layers.
    const bool groundsFirst = g_features.has(feature::GroundsFirst);
    if(groundsFirst) {
        for(const TilePtr& tile : tiles) {
            const Point dest = transformPositionTo2D(tile->getPosition(), camera, s);
            shadeGround(*tile, dest);
            tile->drawGroundLayer(dest, lightView);
        }
    }
    for(size_t i = 0; i < tiles.size(); ++i) {
        prefetchAhead(tiles, i);
        const TilePtr& tile = tiles[i];
        const Point dest = transformPositionTo2D(tile->getPosition(), camera, s);
        if(!groundsFirst) {
            shadeGround(*tile, dest);
            tile->drawGroundLayer(dest, lightView);
        }
        tile->drawBottomLayer(dest, lightView);
        // Between the layers on purpose of order: the crosshair covers the bottom layer, while
        // creatures and the top layer cover it.
        drawCrosshair(tile, dest);
        tile->drawCreatureLayer(dest, lightView);
        tile->drawTopLayer(dest, lightView);
    }

    // After all tiles, so missiles fly over everything on their floor but are still covered by the
    // floors queued later.
    for(const MissilePtr& missile : g_map.getFloorMissiles(z))
        missile->draw(transformPositionTo2D(missile->getPosition(), camera), true, lightView);
}

// Collects the visible creatures once, then queues in a fixed order: names, light map, icons,
// texts, tile texts, bars if they go on top, and widgets. What is queued before the light map is
// darkened by it, and later items cover earlier ones.
void MapView::drawMapForeground(const Rect& rect, uint32_t walkCounter)
{
    const Position camera = getCameraPosition();
    if(!camera.isValid() || !currentDrawQueue)
        return;
    // Recomputed unscaled, since the positions below are in unscaled pixels even when the
    // background pass shrank the queue's own source.
    const Rect src = calcFramebufferSource(rect.size());
    const ScreenMapping screen(rect, src);
    const int s = g_sprites.getSpriteSize();

    std::vector<Spectator> spectators;
    // Half the view to each side of the camera: 15 squares across give a range of 7.
    const int rangeX = m_visibleDimension.width() / 2;
    const int rangeY = m_visibleDimension.height() / 2;
    for(const CreaturePtr& creature : g_map.getSpectatorsInRangeEx(camera, false, rangeX, rangeX, rangeY, rangeY)) {
        if(!creature->canBeSeen())
            continue;
        const Position position = creature->getPrewalkingPosition(false);
        const Point p = transformPositionTo2D(position, camera);
        const Point offset = creature->getDrawOffset(g_map);
        const PointF& jump = creature->getJumpOffset();
        // With s = 32 and a displacement of 8, the point lies 16 - 8 = 8 pixels right of the
        // square's left edge and 8 + 2 = 10 above its top, before the walking offset and the jump
        // are applied.
        const int x = p.x - src.left() + int(float(s) * 0.5f - float(creature->getDisplacementX())) + offset.x - int(jump.x);
        const int y = p.y - src.top() + int(float(-creature->getDisplacementY()) - float(s / 16)) + offset.y - int(jump.y);
        spectators.push_back(
            {creature, Point(screen.x(x), screen.y(y)), g_map.isCovered(position, m_cachedFirstVisibleFloor)});
    }
    // Nothing before the tile widgets can change the map: the cover found when collecting holds.
    const auto drawInformation = [&](const Spectator& spectator, int flags) {
        spectator.creature->drawInformation(g_map, spectator.point, spectator.covered, rect, flags, walkCounter);
    };
    // The switch for the player's bars concerns the local player alone; other creatures follow the
    // general settings.
    const auto barsHidden = [this](const CreaturePtr& creature) { return creature->isLocalPlayer() && !m_drawPlayerBars; };
    const int barFlags = (m_drawHealthBars ? Creature::DrawBars : 0) | (m_drawManaBar ? Creature::DrawManaBar : 0);

    for(const Spectator& spectator : spectators) {
        int flags = (m_drawNames ? Creature::DrawNames : 0) | (m_drawGuildNames ? Creature::DrawTitle : 0);
        // Bars queued here lie under the light map; with bars on top they wait for the sweep after
        // the texts.
        if(!m_drawHealthBarsOnTop && !barsHidden(spectator.creature))
            flags |= barFlags;
        drawInformation(spectator, flags);
    }

    // The light map multiplies the map and the names; what follows stays as bright as drawn.
    if(m_lightView)
        currentDrawQueue->items.push_back(std::move(m_lightView));

    for(const Spectator& spectator : spectators) {
        const bool icons = (m_drawHealthBars || m_drawManaBar) && !barsHidden(spectator.creature);
        drawInformation(spectator, icons ? Creature::DrawIcons : 0);
    }

    // Speech first (say and yell), then the other static texts, under one budget.
    const AwareRange& range = g_map.getAwareRangeValues();
    // A local list, walked twice, so both sweeps see the same texts in the same order.
    const std::vector<StaticTextPtr> staticTexts = g_map.getStaticTexts();
    // Not reset between the sweeps: with a cap of 5, four spoken texts leave room for one other.
    int budget = textCap();
    for(const bool spokenSweep : {true, false}) {
        for(const StaticTextPtr& text : staticTexts) {
            if(budget == 0)
                break;
            const Qln::MessageMode mode = text->getMessageMode();
            if(isMessageSpoken(mode) != spokenSweep)
                continue;
            const Position position = text->getPosition();
            // Texts of mode MessageNone show only on the camera's floor, other modes from any
            // floor. A skipped text costs no budget.
            if(position.z != camera.z && mode == Qln::MessageNone)
                continue;
            const Point p = transformPositionTo2D(position, camera);
            // A quarter of a square in from the left, 8 pixels for s = 32, added before scaling so
            // that it grows with the view.
            const Point at(screen.x(p.x - src.left() + int(float(s) * 0.25f)), screen.y(p.y - src.top()));
            text->drawText(range, at, rect);
            --budget;
        }
    }

    const std::vector<AnimatedTextPtr> animatedTexts = g_map.getAnimatedTexts();
    // A fresh budget, so many static texts cannot crowd out the animated ones.
    budget = textCap();
    for(const AnimatedTextPtr& text : animatedTexts) {
        if(budget == 0)
            break;
        const Position position = text->getPosition();
        if(position.z != camera.z)
            continue;
        const Point p = transformPositionTo2D(position, camera);
        const Point at(screen.x(p.x - src.left() + int(float(s) * 0.5f)), screen.y(p.y + int(float(s) * 0.25f) - src.top()));
        text->drawText(range, at, rect, rect.height());
        --budget;
    }

    drawTileTexts(rect, src);

    if(m_drawHealthBarsOnTop) {
        for(const Spectator& spectator : spectators)
            drawInformation(spectator, barsHidden(spectator.creature) ? 0 : barFlags);
    }

    drawTileWidgets(rect, src);
}

namespace {

// The local player's floor, or -1 without a local player or while it stands
// nowhere (before the first map description it is at the invalid position).
int localPlayerFloor()
{
    const CreaturePtr player = g_session.localPlayer;
    if(!player)
        return -1;
    const int z = player->getPosition().z;
    // Callers index m_visibleTiles with the result, so anything outside its floors becomes -1.
    return z >= 0 && z < MapView::Floors ? z : -1;
}

} // namespace

// Walks the tiles of the player's floor, which need not be the camera's, yet places them relative
// to the camera.
void MapView::drawTileTexts(const Rect& rect, const Rect& srcRect)
{
    const int z = localPlayerFloor();
    if(z < 0)
        return;
    const Position camera = getCameraPosition();
    const ScreenMapping screen(rect, srcRect);
    for(const TilePtr& tile : m_visibleTiles[size_t(z)]) {
        const Point p = transformPositionTo2D(tile->getPosition(), camera);
        // The 5 is added after the mapping and stays 5 screen pixels at any scale.
        tile->drawTexts(Point(screen.x(p.x - srcRect.left()), screen.y(p.y - srcRect.top()) + 5));
    }
}

// Moves each tile's widget to its square and draws it at once, clipped to the map rectangle.
void MapView::drawTileWidgets(const Rect& rect, const Rect& srcRect)
{
    const int z = localPlayerFloor();
    if(z < 0)
        return;
    const Position camera = getCameraPosition();
    const ScreenMapping screen(rect, srcRect);
    const int s = g_sprites.getSpriteSize();
    for(const TilePtr& tile : m_visibleTiles[size_t(z)]) {
        const UIWidgetPtr& widget = tile->getWidget();
        if(!widget || tile->getPosition().z != z)
            continue;
        const int w = widget->getRect().width();
        const int h = widget->getRect().height();
        const Point p = transformPositionTo2D(tile->getPosition(), camera);
        // With kx = 2, a square 64 pixels into the source, rect.left() = 10, s = 32, w = 40 and no
        // margins, x is 128 + 10 + 32 - 20 = 150, which centres the widget on 170. Margins and s
        // count in screen pixels.
        const int x = widget->getMarginLeft() + int(screen.kx * float(p.x - srcRect.left())) + rect.left() + s -
                      widget->getMarginRight() - w / 2;
        const int y = widget->getMarginTop() + int(screen.ky * float(p.y - srcRect.top())) + rect.top() + s -
                      widget->getMarginBottom() - h / 2;
        const Rect placed(Point(x, y), Point(x + w - 1, y + h - 1));
        widget->setRect(placed);
        // Marks where the widget's items begin, so that the clip below covers them and nothing
        // queued earlier.
        const size_t start = currentDrawQueue->size();
        widget->draw(placed, Fw::ForegroundPane);
        currentDrawQueue->addClip(start, rect);
    }
}
