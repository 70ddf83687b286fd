/*
 * Tests which creature, direction and scale a creature widget uses, and what rectangle and flags
 * it hands to the drawing. The fixture writes a small creature type file in memory and loads it
 * into the global type manager, so outfits resolve without game data. The drawing is observed in
 * two ways: a recording creature set on the widget captures the arguments of drawOutfit, while a
 * creature made by setOutfit really draws and leaves its sprite in the draw queue. Version and
 * types are global state, so SetUp and TearDown must stay paired.
 */
#include "widgettest.h"
#include "framework/core/testclock.h"
#include "framework/ui/stylenode.h"
#include "client/support/datwriter.h"

#include <client/game/game.h>
#include <client/things/thingtypemanager.h>
#include <client/ui/uicreature.h>

#include <framework/lua/luainterface.h>

namespace {

constexpr int Version = 860;
constexpr int CreatureTypes = 131; // ids 1 to 130

// Remembers how it was asked to draw its outfit.
class RecordingCreature : public Creature
{
public:
    struct Draw
    {
        Rect dest;
        Qln::Direction direction;
        Color color;
        bool animate, preview, resize;
    };
    void drawOutfit(const Rect& dest, Qln::Direction direction, const Color& color, bool animate, bool preview,
                    bool resize) override
    {
        draws.push_back({dest, direction, color, animate, preview, resize});
    }
    // Grows by one entry with every call and is never emptied here, so the newest draw is the last
    // element.
    std::vector<Draw> draws;
};

class UICreatureTest : public WidgetTest
{
protected:
    static void SetUpTestSuite()
    {
        WidgetTest::SetUpTestSuite();
        // Each class is registered together with its base, after the base suite has done its own
        // setup.
        luaInterface.registerClass<RecordingCreature, Creature>();
        luaInterface.registerClass<UICreature, UIWidget>();
    }
    void SetUp() override
    {
        WidgetTest::SetUp();
        // Version also picks the layout of the bytes written below, so the reader and the stream
        // agree on the format.
        g_game.setClientVersion(Version);
        g_game.enableFeature(18);
        datwriter::File file;
        file.items = {datwriter::Entry{}};
        // One sprite a direction.
        file.creatures.assign(CreatureTypes - 1, datwriter::Entry{{}, {datwriter::FrameGroup{.patternX = 4}}});
        g_things.init();
        FileStream types("/creatures.dat", datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false)));
        g_things.readDat(types);
        widget = UICreature::create();
        widget->setRect(Rect(0, 0, 32, 32));
        recording = stdext::make_shared_object<RecordingCreature>();
    }
    void TearDown() override
    {
        // The widget and the recording creature are released before the types they may refer to
        // are terminated, the reverse of SetUp.
        widget->destroy();
        widget = nullptr;
        recording = nullptr;
        g_things.terminate();
        WidgetTest::TearDown();
    }

    // Draws the widget once and returns what the recording creature was asked for. The widget must
    // hold recording at that time, since the result is read from there. The reference points into
    // a growing vector, so the next draw may invalidate it.
    const RecordingCreature::Draw& drawn()
    {
        widget->drawSelf(Fw::ForegroundPane);
        EXPECT_FALSE(recording->draws.empty());
        return recording->draws.back();
    }

    UICreaturePtr widget;
    stdext::shared_object_ptr<RecordingCreature> recording;
};

} // namespace

TEST_F(UICreatureTest, ANewWidget)
{
    EXPECT_FALSE(widget->getCreature());
    EXPECT_EQ(widget->getDirection(), Qln::South);
    EXPECT_EQ(widget->getScale(), 1.0f);
    EXPECT_TRUE(widget->isFixedCreatureSize());
    EXPECT_FALSE(widget->isAnimating());
    EXPECT_FALSE(widget->isAutoRotating());
    EXPECT_EQ(widget->getOutfit(), Outfit()) << "the default outfit without a creature";
    EXPECT_EQ(widget->getOutfit().type, 128);

    // The background gives the draw something to queue, so the single "rect" shows that a widget
    // without a creature adds no sprite of its own.
    widget->setBackgroundColor(Color::blue);
    widget->drawSelf(Fw::ForegroundPane);
    EXPECT_EQ(kinds(), "rect") << "only the widget's own parts";
}

TEST_F(UICreatureTest, AnOutfitAloneMakesACreatureAndTurnsItSouth)
{
    // East differs from the default, so the South expected below can only come from setOutfit.
    widget->setDirection(Qln::East);
    Outfit outfit;
    outfit.type = 7;
    widget->setOutfit(outfit);
    ASSERT_TRUE(widget->getCreature());
    EXPECT_EQ(widget->getDirection(), Qln::South);
    EXPECT_EQ(widget->getOutfit().type, 7);

    // Keeping the pointer lets the next check tell an outfit changed in place from a newly made
    // creature.
    const CreaturePtr own = widget->getCreature();
    widget->setCenter(true);
    EXPECT_EQ(widget->getCreature(), own);
    EXPECT_TRUE(widget->getOutfit().center);
    EXPECT_EQ(widget->getOutfit().type, 7);

    // A handed creature replaces the widget's own; the direction stays.
    widget->setDirection(Qln::West);
    widget->setCreature(recording);
    EXPECT_EQ(widget->getCreature(), recording);
    EXPECT_EQ(widget->getDirection(), Qln::West);
    // Without a creature the widget reports the default outfit, not the type 7 it was given
    // earlier.
    widget->setCreature(nullptr);
    EXPECT_EQ(widget->getOutfit(), Outfit());
}

TEST_F(UICreatureTest, EachOutfitKeyChangesOneField)
{
    // 130 is the highest id the fixture loads. Comparing the whole outfit shows that the keys not
    // named keep their defaults.
    widget->setStyleFromNode(styleNode("UICreature\n  outfit-id: 130\n  outfit-head: 78\n"));
    Outfit expected;
    expected.type = 130;
    expected.head = 78;
    EXPECT_EQ(widget->getOutfit(), expected);
    EXPECT_EQ(widget->getOutfit().category, ThingCategoryCreature);

    widget->setStyleFromNode(styleNode("UICreature\n  outfit-body: 1\n  outfit-legs: 2\n  outfit-feet: 3\n  outfit-addons: 3\n"
                                       "  outfit-mount: 5\n  outfit-wings: 6\n  outfit-aura: 7\n  outfit-shader: glow\n"
                                       "  outfit-center: true\n"));
    // expected is carried on from the first style, so type 130 and head 78 must survive a style
    // that does not name them.
    expected.body = 1, expected.legs = 2, expected.feet = 3, expected.addons = 3;
    expected.mount = 5, expected.wings = 6, expected.aura = 7, expected.shader = "glow", expected.center = true;
    EXPECT_EQ(widget->getOutfit(), expected);

    widget->setStyleFromNode(styleNode("UICreature\n  scale: 2.5\n  animate: true\n  old-scaling: true\n"));
    EXPECT_EQ(widget->getScale(), 2.5f);
    EXPECT_TRUE(widget->isAnimating());
    EXPECT_TRUE(widget->isOldScaling());
    // Turning the fixed size off replaces the 2.5 set just before with 0; a widget that is not
    // fixed is one whose scale is 0.
    widget->setStyleFromNode(styleNode("UICreature\n  fixed-creature-size: false\n"));
    EXPECT_EQ(widget->getScale(), 0.0f);
    EXPECT_FALSE(widget->isFixedCreatureSize());
}

TEST_F(UICreatureTest, AutoRotationTurnsOncePerSecond)
{
    TestClock clock(400000);
    widget->setCreature(recording);
    widget->setDirection(Qln::North);
    EXPECT_EQ(drawn().direction, Qln::North) << "not rotating: the widget's direction";

    widget->setAutoRotating(true);
    // The fifth step is South again, which shows the turn wrapping after four directions. The
    // first one is South although North was set above. getDirection is compared after the draw and
    // has to report the direction just drawn.
    for(Qln::Direction expected : {Qln::South, Qln::East, Qln::North, Qln::West, Qln::South}) {
        EXPECT_EQ(drawn().direction, expected);
        EXPECT_EQ(widget->getDirection(), expected);
        // At 999 ms the direction still holds; the last millisecond completes the second, and the
        // draw at the head of the next pass sees the turn.
        clock.advanceMillis(999);
        EXPECT_EQ(drawn().direction, expected);
        clock.advanceMillis(1);
    }
}

TEST_F(UICreatureTest, TheOutfitIsSizedAfterTheWholeWidgetAtThePaddingsCorner)
{
    widget->setCreature(recording);
    widget->setScale(2.0f);
    widget->setImageColor(Color::green);
    // Copied, because a later drawn() may move the recorded entries.
    RecordingCreature::Draw draw = drawn();
    EXPECT_EQ(draw.dest, Rect(0, 0, 64, 64)) << "overflowing the widget";
    EXPECT_EQ(draw.color, Color::green);
    EXPECT_FALSE(draw.animate);
    EXPECT_TRUE(draw.preview);
    EXPECT_FALSE(draw.resize);

    // The corner is 10 + 4 and 20 + 6, but the size ignores the padding: 33 x 1.5 gives 49, where
    // the 29 pixels left beside the padding would give 43.
    widget->setRect(Rect(10, 20, 33, 30));
    widget->setPaddingLeft(4);
    widget->setPaddingTop(6);
    widget->setScale(1.5f);
    widget->setAnimate(true);
    widget->setOldScaling(true);
    draw = drawn();
    EXPECT_EQ(draw.dest, Rect(14, 26, 49, 45)) << "33 x 1.5 and 30 x 1.5, truncated";
    EXPECT_TRUE(draw.animate);
    EXPECT_TRUE(draw.resize);

    widget->setFixedCreatureSize(false);
    EXPECT_FALSE(drawn().dest.isValid()) << "scale 0: an empty rectangle";
}

TEST_F(UICreatureTest, TheOutfitIsFittedAroundItsCentre)
{
    // Opaque sprites: each direction's frame is the whole 32 x 32 square.
    const std::string opaque = sprwriter::runs({{0, std::vector<sprwriter::Pixel>(32 * 32, sprwriter::Pixel{255, 0, 0, 255})}});
    // Four sprites match the patternX of 4 in the fixture's creature types, one for each
    // direction.
    loadSprites(std::vector<sprwriter::ClassicSprite>(4, {true, opaque}));
    Outfit outfit;
    outfit.type = 1;
    widget->setOutfit(outfit);

    // The square of two sprites around the tile's corner (an outfit not centred)
    // onto the 64 x 64 rectangle at the widget's corner, then onto 128 x 128.
    for(const auto& [scale, expected] : {std::pair{2.0f, corners(32, 32, 63, 63)}, std::pair{4.0f, corners(64, 64, 127, 127)}}) {
        // Earlier draws stay queued, so without this item 0 would be the sprite of the previous
        // scale.
        queue().items.clear();
        widget->setScale(scale);
        widget->drawSelf(Fw::ForegroundPane);
        ASSERT_EQ(kinds(), "sprite") << scale;
        EXPECT_EQ(item<DrawQueueItemTexturedRect>(0)->dest, expected) << scale;
    }

    queue().items.clear();
    // A sprite is still queued at scale 0; it just has no width.
    widget->setFixedCreatureSize(false);
    widget->drawSelf(Fw::ForegroundPane);
    ASSERT_EQ(kinds(), "sprite");
    EXPECT_LE(item<DrawQueueItemTexturedRect>(0)->dest.width(), 0) << "scale 0: nothing visible";
}

TEST_F(UICreatureTest, AHugeScaleSaturatesTheOutfitsRectangles)
{
    widget->setRect(Rect(10, 20, 33, 30));
    widget->setPaddingLeft(4);
    widget->setPaddingTop(6);
    widget->setCreature(recording);
    // Both scales push 33 and 30 pixels past the int range. 3e8 would itself fit an int, but 3e8 x
    // 30 is 9e9, so the limit has to be applied to the product.
    for(const float scale : {1e30f, 3e8f}) {
        widget->setScale(scale);
        const Rect dest = drawn().dest;
        EXPECT_EQ(dest.topLeft(), Point(14, 26)) << scale;
        EXPECT_EQ(dest.width(), INT32_MAX) << scale;
        EXPECT_EQ(dest.height(), INT32_MAX) << scale;
    }

    // Drawn, the sprite's rectangle keeps to the int range, right of the padding's corner.
    const std::string opaque = sprwriter::runs({{0, std::vector<sprwriter::Pixel>(32 * 32, sprwriter::Pixel{255, 0, 0, 255})}});
    loadSprites(std::vector<sprwriter::ClassicSprite>(4, {true, opaque}));
    Outfit outfit;
    outfit.type = 1;
    // The recording creature queues nothing, so it is taken off first and setOutfit makes one that
    // really draws.
    widget->setCreature(nullptr);
    widget->setOutfit(outfit);
    widget->setScale(1e30f);
    queue().items.clear();
    widget->drawSelf(Fw::ForegroundPane);
    ASSERT_EQ(kinds(), "sprite");
    const Rect sprite = item<DrawQueueItemTexturedRect>(0)->dest;
    // An overflowing edge would wrap to a negative coordinate, giving an invalid rectangle or one
    // left of or above the corner (14, 26).
    EXPECT_TRUE(sprite.isValid()) << sprite;
    EXPECT_GE(sprite.left(), 14) << sprite;
    EXPECT_GE(sprite.top(), 26) << sprite;
}
