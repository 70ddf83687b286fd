/*
 * Builds the world the map view tests draw in and turns the recorded draw queue into short
 * descriptions they can compare. SetUp loads one opaque sprite and opens a queue; the helpers then
 * put creatures, items and views on the global map, and drawn() names the items a pass has left.
 * Map, session, sprites and render level are global, so TearDown has to undo the changes, in an
 * order that lets pending events still find their types.
 */
#include "mapviewworld.h"
#include "client/support/sprwriter.h"
#include "client/support/spritemanageraccess.h"

#include <client/map/lightview.h>
#include <client/things/item.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/lua/luainterface.h>

#include <ostream>

using namespace testthings;

// GoogleTest prints a Drawn through this when a check fails; the colour is not part of the output.
std::ostream& operator<<(std::ostream& out, const Drawn& drawn)
{
    return out << drawn.what << " at (" << drawn.at.x << ", " << drawn.at.y << ") alpha " << drawn.alpha;
}

namespace {

// One opaque sprite: every pixel grey.
std::string spriteFile()
{
    const std::vector<sprwriter::Pixel> pixels(32 * 32, sprwriter::Pixel{128, 128, 128, 255});
    return sprwriter::classicFile(1, {{true, sprwriter::runs({{0, pixels}})}});
}

// The type a texture belongs to, as "item 100", "effect 2" or "missile 1".
std::string typeOfTexture(const TexturePtr& texture)
{
    // Compares pointers, not pixels: the types show the same sprite, yet each has a texture of its
    // own. Null types are ruled out before their texture is asked for.
    const auto matches = [&texture](uint16_t id, ThingCategory category) {
        const ThingTypePtr& type = g_things.getThingType(id, category);
        return type && !type->isNull() && type->getTexture(0) == texture;
    };
    // Relies on the item ids from Ground to GlassGround forming one run; a type outside it would
    // come back as plain "texture".
    for(uint16_t id = Ground; id <= GlassGround; ++id) {
        if(matches(id, ThingCategoryItem))
            return "item " + std::to_string(id);
    }
    for(uint16_t id = PlainEffect; id <= ThirdEffect; ++id) {
        if(matches(id, ThingCategoryEffect))
            return "effect " + std::to_string(id);
    }
    if(matches(PlainMissile, ThingCategoryMissile))
        return "missile 1";
    return "texture";
}

} // namespace

void MapViewTest::SetUp()
{
    MapWorldTest::SetUp();
    // The creatures' events push them to Lua.
    static const bool registered = [] {
        // The Lua state outlives a single test, so the local static limits the registration to one
        // run per process. Player comes before LocalPlayer, and that before MarkedLocalPlayer, so
        // each base is there first.
        luaInterface.registerClass<MarkedCreature, Creature>();
        luaInterface.registerClass<Player, Creature>();
        luaInterface.registerClass<LocalPlayer, Player>();
        luaInterface.registerClass<MarkedLocalPlayer, LocalPlayer>();
        return true;
    }();
    (void)registered;
    ASSERT_TRUE(g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/sprites.spr", spriteFile())));
    // The tests work out pixel positions from 32-pixel tiles.
    ASSERT_EQ(g_sprites.getSpriteSize(), 32);
    m_queue = std::make_unique<RecordedQueue>();
}

void MapViewTest::TearDown()
{
    // The recorded items go first, while the textures and types they refer to still exist.
    m_queue.reset();
    for(const MapViewPtr& view : m_views)
        g_map.removeMapView(view);
    m_views.clear();
    setLocalPlayer(nullptr);
    // Level 0 stays in force for the other tests until the next frame.
    setRenderLevel(0);
    g_adaptiveRenderer.setLevel(-1);
    // The creatures' walks and removals run before the types go.
    g_map.clean();
    // An event run in one round may schedule another, hence several rounds; each moves the clock
    // 100 seconds, far beyond the length of a step.
    for(int pass = 0; pass < 3; ++pass) {
        clock.advanceMillis(100000);
        g_dispatcher.poll();
    }
    SpriteManagerAccess::reset(g_sprites);
    MapWorldTest::TearDown();
}

MapViewPtr MapViewTest::newView(const Position& camera)
{
    MapViewPtr view = stdext::make_shared_object<MapView>();
    view->setCameraPosition(camera);
    g_map.addMapView(view);
    // Remembered so that TearDown can take the view off the global map.
    m_views.push_back(view);
    return view;
}

CreaturePtr MapViewTest::markedCreature(uint32_t id, const Position& position)
{
    CreaturePtr creature = stdext::make_shared_object<MarkedCreature>();
    creature->setId(id);
    Outfit outfit;
    outfit.type = PlainCreature;
    creature->setOutfit(outfit);
    creature->setSpeed(g_map, 150);
    // Registering the creature and putting it on a tile are separate calls, both made once its id,
    // outfit and speed are set.
    g_map.addCreature(creature);
    g_map.addThing(creature, position);
    return creature;
}

ItemPtr MapViewTest::placeItem(uint16_t type, const Position& position, int stackPos)
{
    ItemPtr item = Item::create(type, 1);
    g_map.addThing(item, position, stackPos);
    return item;
}

void MapViewTest::setRenderLevel(int level)
{
    // setLevel alone changes nothing yet; newFrame puts the level in force.
    g_adaptiveRenderer.setLevel(level);
    g_adaptiveRenderer.newFrame();
}

void MapViewTest::newQueue()
{
    // With the assignment alone, the new queue would be built while the old one still existed, and
    // the old one's destructor would run last.
    m_queue.reset();
    m_queue = std::make_unique<RecordedQueue>();
}

std::vector<Drawn> MapViewTest::drawn(size_t from)
{
    std::vector<Drawn> out;
    const auto& items = queue().items;
    for(size_t i = from; i < items.size(); ++i) {
        DrawQueueItem* item = items[i].get();
        // An item no branch below recognises stays in the list as "other", so with from = 0 the
        // entries keep the indexes of the queue's items.
        Drawn entry{"other", Point(), item->color.a};
        if(const auto* mark = dynamic_cast<CreatureMark*>(item))
            entry = {"creature " + std::to_string(mark->id), mark->dest, item->color.a};
        else if(const auto* textured = dynamic_cast<DrawQueueItemTexturedRect*>(item))
            entry = {typeOfTexture(textured->texture), textured->dest.topLeft(), item->color.a};
        else if(const auto* filled = dynamic_cast<DrawQueueItemFilledRect*>(item))
            entry = {"fill", filled->dest.topLeft(), item->color.a};
        else if(const auto* text = dynamic_cast<DrawQueueItemText*>(item))
            entry = {"text", text->pos, item->color.a};
        else if(const auto* colored = dynamic_cast<DrawQueueItemTextColored*>(item)) {
            entry = {"text", colored->pos, item->color.a};
            // A text without colour runs keeps the default white.
            if(!colored->colors.empty())
                entry.color = colored->colors.back().second;
        }
        else if(dynamic_cast<LightView*>(item))
            entry.what = "light";
        out.push_back(entry);
    }
    return out;
}

std::vector<Drawn> MapViewTest::drawn(const std::string& prefix, size_t from)
{
    std::vector<Drawn> out;
    for(const Drawn& entry : drawn(from)) {
        // Tests for the prefix at position 0 only. "text" also matches "texture", so a count of
        // texts holds only for a queue without untyped textures.
        if(entry.what.rfind(prefix, 0) == 0)
            out.push_back(entry);
    }
    return out;
}
