/*
 * Draws one item repeatedly onto a draw queue and inspects what each call leaves there. The queue
 * is never executed, so no pixels are involved and its entries pile up: the n-th draw is at index
 * n - 1. Colour ends up on the queued entry, a mark becomes a condition beside it, and a shader
 * changes the type of the entry.
 */
#include "itemworld.h"
#include "spritestest.h"

#include <client/things/drawqueueitemthingwithshader.h>
#include <client/things/item.h>

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueuecondition.h>

#include <gtest/gtest.h>

using namespace itemworld;

namespace {

// Items drawn through g_sprites onto a draw queue of the test's own.
class ItemDrawTest : public SpritesTest
{
protected:
    void SetUp() override
    {
        SpritesTest::SetUp();
        load();
        // One visible pixel per sprite; Plain uses sprites 1 to 12.
        std::vector<sprwriter::ClassicSprite> sprites(12, {true, sprwriter::runs({{0, {{255, 0, 0, 255}}}})});
        // Each sprite has a visible pixel, so whichever pattern the item's position selects, there
        // is something to queue.
        write("data/things/772/Velda.spr", sprwriter::classicFile(1, sprites));
        ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
        g_dispatcher.poll();
        currentDrawQueue = std::make_shared<DrawQueue>();
    }
    void TearDown() override
    {
        // The queue is dropped before the item types and sprites that its entries were made from.
        currentDrawQueue.reset();
        unload();
        SpritesTest::TearDown();
    }
};

} // namespace

TEST_F(ItemDrawTest, ColourMarkAndShader)
{
    const ItemPtr item = Item::create(Plain, 1);
    item->setPosition(Position(0, 0, 7));
    item->draw(Point(0, 0), true, nullptr);
    ASSERT_EQ(currentDrawQueue->size(), 1u);
    EXPECT_EQ(currentDrawQueue->items[0]->color, Color::white) << "no colour draws white";

    item->setColor(Color::red);
    item->draw(Point(0, 0), true, nullptr);
    ASSERT_EQ(currentDrawQueue->size(), 2u);
    EXPECT_EQ(currentDrawQueue->items[1]->color, Color::red);
    EXPECT_TRUE(currentDrawQueue->conditions.empty());

    item->setMarked("#00ff00");
    item->draw(Point(0, 0), true, nullptr);
    // The mark adds a condition while the draw still queues its own entry at index 2, which is why
    // the shaded draw below is found at index 3.
    ASSERT_EQ(currentDrawQueue->conditions.size(), 1u);
    EXPECT_NE(dynamic_cast<DrawQueueConditionMark*>(currentDrawQueue->conditions[0].get()), nullptr);

    item->setMarked("");
    item->setShader("outline");
    item->draw(Point(0, 0), true, nullptr);
    ASSERT_EQ(currentDrawQueue->size(), 4u);
    const auto* shaded = dynamic_cast<DrawQueueItemThingWithShader*>(currentDrawQueue->items[3].get());
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->shader, "outline");

    // Without the shader the copy's draw is a plain one again, so the colour can be compared as
    // before.
    item->setShader("");
    item->clone()->draw(Point(0, 0), true, nullptr);
    ASSERT_EQ(currentDrawQueue->size(), 5u);
    EXPECT_EQ(currentDrawQueue->items[4]->color, Color::red) << "a copy keeps the colour";
}
