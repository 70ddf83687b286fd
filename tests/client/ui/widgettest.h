#pragma once

// The game widgets drawn into a draw queue of the test's own, over the item
// world's thing types and a generated sprite file, with their classes bound
// in the Lua state.

#include "client/things/spritestest.h"

#include <framework/graphics/drawqueue.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <string>
#include <vector>

class WidgetTest : public SpritesTest
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Loaded by g_sprites; by default twelve sprites of one red pixel each.
    void loadSprites(const std::vector<sprwriter::ClassicSprite>& sprites = {});
    // Counts the calls of the object's Lua field from now on.
    static void countEvents(LuaObject& object, const std::string& field);
    static int eventCount();

    DrawQueue& queue() { return *currentDrawQueue; }
    template<class Item>
    Item* item(size_t index)
    {
        return index < queue().items.size() ? dynamic_cast<Item*>(queue().items[index].get()) : nullptr;
    }
    // The kinds of the queued items in order: "rect" filled, "sprite" textured,
    // "fill" coordinates, "text", "line", "other".
    std::string kinds();

    struct QueuedText
    {
        std::string text;
        Rect rect;
        int align = 0;
        Color color;
    };
    std::vector<QueuedText> texts();
};

Rect corners(int x1, int y1, int x2, int y2);
