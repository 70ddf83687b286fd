/*
 * Shows one sprite of the global sprite manager in a widget and checks which ids it takes, what it
 * draws and in which order, and its style keys. The fixture first makes a load fail on purpose, so
 * each test starts without a sprite file and calls loadSprites when it needs one. That order
 * matters, because an id set while no file is loaded is ignored.
 */
#include "widgettest.h"
#include "framework/ui/stylenode.h"

#include <client/ui/uisprite.h>

namespace {

class UISpriteTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // A failed load leaves the manager not loaded.
        EXPECT_FALSE(g_sprites.loadSpr("/missing"));
        sprite = UISprite::create();
        sprite->setRect(Rect(10, 20, 40, 40));
    }
    void TearDown() override
    {
        sprite->destroy();
        sprite = nullptr;
        WidgetTest::TearDown();
    }

    UISpritePtr sprite;
};

} // namespace

TEST_F(UISpriteTest, IdsAreTakenOnlyFromALoadedFile)
{
    sprite->setSpriteId(3);
    EXPECT_EQ(sprite->getSpriteId(), 0) << "no sprite file: not even the id is kept";
    EXPECT_FALSE(sprite->hasSprite());

    loadSprites();
    sprite->setSpriteId(3);
    EXPECT_EQ(sprite->getSpriteId(), 3);
    ASSERT_TRUE(sprite->hasSprite());
    EXPECT_EQ(sprite->getSpriteTexture()->getSize(), Size(32, 32));

    // With a file loaded the id is stored even when no sprite is found for it, and the texture of
    // sprite 3 must not stay behind.
    sprite->setSpriteId(99);
    EXPECT_EQ(sprite->getSpriteId(), 99) << "an id the file does not hold";
    EXPECT_FALSE(sprite->hasSprite());

    sprite->setSpriteId(3);
    // Clearing resets the id together with the texture, unlike an unknown id, which is kept.
    sprite->clearSprite();
    EXPECT_EQ(sprite->getSpriteId(), 0);
    EXPECT_FALSE(sprite->hasSprite());

    // A file that fails to load keeps the widget as it was.
    sprite->setSpriteId(2);
    EXPECT_FALSE(g_sprites.loadSpr("/missing"));
    sprite->setSpriteId(5);
    EXPECT_EQ(sprite->getSpriteId(), 2);
    EXPECT_TRUE(sprite->hasSprite());
}

TEST_F(UISpriteTest, TheSpriteIsStretchedOverThePaddingBetweenImageAndBorder)
{
    loadSprites();
    sprite->setSpriteId(1);
    sprite->setSpriteColor(Color::green);
    sprite->setPadding(2);
    sprite->setBackgroundColor(Color::blue);
    sprite->setBorderWidth(1);
    sprite->setText("x");
    sprite->drawSelf(Fw::ForegroundPane);
    ASSERT_EQ(kinds(), "rect sprite rect rect rect rect text") << "background, sprite, border, text";
    const auto* drawn = item<DrawQueueItemTexturedRect>(1);
    // The widget covers 10,20 to 49,59, and a padding of 2 on each side leaves 12,22 to 47,57. The
    // whole 32 x 32 sprite is stretched over these 36 x 36 pixels.
    EXPECT_EQ(drawn->dest, corners(12, 22, 47, 57));
    EXPECT_EQ(drawn->src, corners(0, 0, 31, 31));
    EXPECT_EQ(drawn->color, Color::green);
    EXPECT_EQ(drawn->texture, sprite->getSpriteTexture());

    // Hidden, the widget's own parts are still drawn.
    queue().items.clear();
    sprite->setSpriteVisible(false);
    sprite->drawSelf(Fw::ForegroundPane);
    // Just the sprite item is gone; background, border and text keep their order.
    EXPECT_EQ(kinds(), "rect rect rect rect rect text");
}

TEST_F(UISpriteTest, StyleKeys)
{
    // The file has to be loaded before the style is applied, or the id 4 would not be taken.
    loadSprites();
    sprite->setStyleFromNode(styleNode("UISprite\n  sprite-id: 4\n  sprite-visible: false\n  sprite-color: #ff0000\n"));
    EXPECT_EQ(sprite->getSpriteId(), 4);
    EXPECT_TRUE(sprite->hasSprite());
    EXPECT_FALSE(sprite->isSpriteVisible());
    EXPECT_EQ(sprite->getSpriteColor(), Color::red);

    // A value that is no number stops the style with the cast error.
    LogLines log;
    sprite->setStyleFromNode(styleNode("UISprite\n  sprite-id: four\n"));
    // The id 4 from the first style survives, so the failed cast wrote nothing, not even 0.
    EXPECT_EQ(sprite->getSpriteId(), 4);
    EXPECT_EQ(log.count("failed to cast node value 'four'"), 1);
}
