#pragma once

// The map view tests' world: the generated thing types of testthings drawn
// from one opaque 32 x 32 sprite (each type gets a texture of its own, so a
// recorded item tells which type it shows), the test clock, creatures that
// record where they were drawn, and a fresh current draw queue.

#include "framework/core/testclock.h"
#include "framework/ui/recordedqueue.h"
#include "mapworld.h"

#include <client/map/mapview.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>

#include <framework/graphics/drawqueueitem.h>

#include <cstdint>
#include <string>
#include <vector>

class LightSink;

// The draw of a marked creature: which creature, at which point.
class CreatureMark : public DrawQueueItem
{
public:
    CreatureMark(uint32_t id, const Point& dest) : DrawQueueItem(nullptr, Color::white), id(id), dest(dest) {}
    uint32_t id;
    Point dest;
};

// A creature whose body draw leaves a mark instead of its outfit; its name
// can be given a font, so that its information draws a text item.
template<class Base>
class Marked : public Base
{
public:
    void draw(const Point& dest, bool, LightSink*) override
    {
        if(currentDrawQueue)
            currentDrawQueue->items.push_back(std::make_unique<CreatureMark>(this->getId(), dest));
    }
    void setNameFont(const BitmapFontPtr& font) { this->m_nameCache.setFont(font); }
    const std::string& shownName() const { return this->m_nameCache.getText(); }
    // The look of an invisible creature: effect 13.
    void makeInvisible()
    {
        this->m_outfit.category = ThingCategoryEffect;
        this->m_outfit.auxType = 13;
    }
};
using MarkedCreature = Marked<Creature>;
using MarkedLocalPlayer = Marked<LocalPlayer>;

// One recorded item, as the tests compare them.
struct Drawn
{
    std::string what; // "item 100", "creature 7", "effect 2", "missile 1", "fill", "light", "text", "other"
    Point at;         // top-left of the destination (items, fills, texts) or the mark's point
    float alpha = 1.0f;
    Color color = Color::white; // coloured texts: the colour of their last run

    bool operator==(const Drawn& other) const { return what == other.what && at == other.at; }
};
std::ostream& operator<<(std::ostream& out, const Drawn& drawn);

class MapViewTest : public MapWorldTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A view registered with the map, its camera at the position.
    MapViewPtr newView(const Position& camera);
    static CreaturePtr markedCreature(uint32_t id, const Position& position);
    static ItemPtr placeItem(uint16_t type, const Position& position, int stackPos = -1);
    static void setLocalPlayer(const LocalPlayerPtr& player) { g_session.localPlayer = player; }
    // Forces the adaptive render level 0..4 (read by the next pass).
    static void setRenderLevel(int level);
    // A tile with a real ground item (the base's ground draws nothing).
    static TilePtr placeGround(const Position& position)
    {
        placeItem(testthings::Ground, position);
        return g_map.getTile(position);
    }

    // The recorded items from index `from` on.
    std::vector<Drawn> drawn(size_t from = 0);
    // Only those whose description starts with the prefix.
    std::vector<Drawn> drawn(const std::string& prefix, size_t from = 0);
    DrawQueue& queue() { return m_queue->queue(); }
    // A fresh queue, as for the next pane.
    void newQueue();

    TestClock clock;
    std::vector<MapViewPtr> m_views;
    std::unique_ptr<RecordedQueue> m_queue;
};
