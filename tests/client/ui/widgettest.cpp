/*
 * Prepares a sprite file, the Lua class bindings and a fresh draw queue for each widget test, then
 * turns what was queued into plain values to compare. A test loads sprites, draws into the current
 * queue and reads it back through kinds() and texts(). Event counting goes through one Lua global,
 * so handlers on several objects add to the same total.
 */
#include "widgettest.h"

#include <client/things/localplayer.h>
#include <client/ui/uigraph.h>
#include <client/ui/uiitem.h>
#include <client/ui/uiprogressrect.h>
#include <client/ui/uisprite.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/textrendercache.h>
#include <framework/lua/luainterface.h>

#include "support/luarun.h"

void WidgetTest::SetUpTestSuite()
{
    SpritesTest::SetUpTestSuite();
    // Each base is registered ahead of the classes that name it.
    luaInterface.registerClass<Thing>();
    luaInterface.registerClass<Item, Thing>();
    luaInterface.registerClass<Creature, Thing>();
    luaInterface.registerClass<Player, Creature>();
    luaInterface.registerClass<LocalPlayer, Player>();
    luaInterface.registerClass<UIWidget>();
    luaInterface.registerClass<UIItem, UIWidget>();
    luaInterface.registerClass<UISprite, UIWidget>();
    luaInterface.registerClass<UIProgressRect, UIWidget>();
    luaInterface.registerClass<UIGraph, UIWidget>();
}

void WidgetTest::SetUp()
{
    SpritesTest::SetUp();
    currentDrawQueue = std::make_shared<DrawQueue>();
    // The Lua state outlives a single test, so the count starts again from zero here.
    runLuaChunk("widgetEvents = 0 return 1");
}

void WidgetTest::TearDown()
{
    currentDrawQueue.reset();
    TextRenderCache::clear();
    // A test that leaves values on the Lua stack fails here, not in a later one.
    EXPECT_EQ(luaInterface.stackSize(), 0);
    SpritesTest::TearDown();
}

void WidgetTest::loadSprites(const std::vector<sprwriter::ClassicSprite>& sprites)
{
    // An empty list selects these dots, so a file without sprites cannot be requested this way.
    const std::vector<sprwriter::ClassicSprite> dots(12, {true, sprwriter::runs({{0, {{255, 0, 0, 255}}}})});
    write("data/things/772/Velda.spr", sprwriter::classicFile(1, sprites.empty() ? dots : sprites));
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
    g_dispatcher.poll();
}

void WidgetTest::countEvents(LuaObject& object, const std::string& field)
{
    // The compiled chunk stays on the Lua stack until setField takes it as the field's value.
    luaInterface.loadBuffer("widgetEvents = widgetEvents + 1", "=" + field);
    object.setField(field);
}

int WidgetTest::eventCount() { return std::stoi(runLuaChunk("return widgetEvents")); }

std::string WidgetTest::kinds()
{
    std::string out;
    for(const auto& queued : queue().items) {
        DrawQueueItem* p = queued.get();
        // The first matching cast decides the name.
        const char* kind = dynamic_cast<DrawQueueItemFilledRect*>(p)     ? "rect"
                           : dynamic_cast<DrawQueueItemTexturedRect*>(p) ? "sprite"
                           : dynamic_cast<DrawQueueItemFillCoords*>(p)   ? "fill"
                           : dynamic_cast<DrawQueueItemText*>(p)         ? "text"
                           : dynamic_cast<DrawQueueItemLine*>(p)         ? "line"
                                                                         : "other";
        out += (out.empty() ? "" : " ") + std::string(kind);
    }
    return out;
}

std::vector<WidgetTest::QueuedText> WidgetTest::texts()
{
    std::vector<QueuedText> out;
    for(const auto& queued : queue().items) {
        const auto* text = dynamic_cast<const DrawQueueItemText*>(queued.get());
        if(!text)
            continue;
        // Text missing from the cache is skipped, so the result can be shorter than the number of
        // "text" entries in kinds().
        const auto entry = TextRenderCache::find(text->key);
        if(!entry)
            continue;
        out.push_back({entry->text(), Rect(text->pos, entry->size()), entry->align(), text->color});
    }
    return out;
}

Rect corners(int x1, int y1, int x2, int y2)
{
    Rect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}
