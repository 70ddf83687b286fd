/*
 * Drives a map view's two drawing passes over a small generated world and checks what each leaves
 * in the draw queue. The fixture puts a ground under the camera and creates the view; its helpers
 * swap in an empty queue before running a pass, so the queue read afterwards holds that pass
 * alone. The passes share state through the view: the light view built by the background pass is
 * what the foreground pass hands to the queue, so tests that look for it run the two in that
 * order.
 */
#include "framework/graphics/fontfixture.h"
#include "mapviewworld.h"

#include <client/map/lightview.h>
#include <client/map/map.h>
#include <client/things/featureset.h>
#include <client/things/missile.h>
#include <client/things/statictext.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/graphics/drawqueuecondition.h>
#include <framework/stdext/string.h>
#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace testthings;

namespace {

// With the default view this square is drawn at column 8, row 6 of the frame buffer, at pixel (8 *
// 32, 6 * 32) = (256, 192). A tile (x, y) on floor 7 thus lands on column x - 92, row y - 94, and
// one on floor 6 a column further left and a row further up.
const Position camera(100, 100, 7);
// 15 x 11 tiles of 32 pixels, the size of the shown area at scale 1, so screen and frame-buffer
// positions differ by a shift alone.
const Rect mapRect(0, 0, 480, 352);

class MapViewPassesTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        // Several tests fetch this tile with g_map.getTile(camera) and use it at once, so it has
        // to exist before they start.
        placeGround(camera);
        view = newView(camera);
    }

    void background(const TilePtr& mouseTile = nullptr)
    {
        // Replacing the queue frees the items of the pass before, so pointers into the old queue
        // must not be used after this call.
        newQueue();
        view->drawMapBackground(mapRect, mouseTile);
    }
    void foreground()
    {
        newQueue();
        view->drawMapForeground(mapRect);
    }

    // The base also keeps the view in m_views and takes it off the map in TearDown.
    MapViewPtr view;
};

} // namespace

TEST_F(MapViewPassesTest, MapGeometryInTheQueue)
{
    background();
    EXPECT_TRUE(queue().hasFrameBuffer);
    // Three tiles more than are shown each way: (15 + 3) * 32 = 576 and (11 + 3) * 32 = 448. The
    // source rectangle leaves out one tile at the left and top and two at the right and bottom.
    EXPECT_EQ(queue().frameBufferSize, Size(576, 448));
    EXPECT_EQ(queue().frameBufferDest, mapRect);
    EXPECT_EQ(queue().frameBufferSrc, Rect(Point(32, 32), Point(511, 383)));
    EXPECT_EQ(queue().scaling, 1.0f);
}

TEST_F(MapViewPassesTest, LargeFrameBuffersAreScaledDown)
{
    struct Row
    {
        int visibleWidth;
        int frameBufferWidth;
        float scaling;
    };
    // Widths are (visible + 3) * 32, so 61 gives 2048. The expected scale is halved until the
    // width fits into 2048: 5056 is still 2528 at a half, so it needs a quarter, the same as 8192.
    const Row rows[] = {{61, 2048, 1.0f}, {125, 4096, 0.5f}, {155, 5056, 0.25f}, {253, 8192, 0.25f}};
    for(const Row& row : rows) {
        SCOPED_TRACE(row.visibleWidth);
        view->setVisibleDimension(Size(row.visibleWidth, 11));
        ASSERT_EQ(view->getFrameBufferSize().width(), row.frameBufferWidth);
        const Rect wide(0, 0, row.visibleWidth * 32, 352);
        newQueue();
        view->drawMapBackground(wide, nullptr);
        EXPECT_EQ(queue().scaling, row.scaling);
        const Rect src = view->calcFramebufferSource(wide.size());
        if(row.scaling < 1.0f) {
            // A scaled buffer is 2048 square, although the view's own height here is only 14 * 32
            // = 448.
            EXPECT_EQ(queue().frameBufferSize, Size(2048, 2048));
        } else {
            EXPECT_EQ(queue().frameBufferSize, view->getFrameBufferSize());
            EXPECT_EQ(queue().frameBufferSrc, src);
        }
    }
    // 4096 pixels: the source rectangle (32, 32)-(4031, 383) scaled term by term.
    view->setVisibleDimension(Size(125, 11));
    newQueue();
    view->drawMapBackground(Rect(0, 0, 4000, 352), nullptr);
    // Halving the far corner directly and dropping the fractions would give (2015, 191); the
    // expected corner is (2014, 190), so the order of the rounding matters. The next check shows
    // that calcFramebufferSource itself stays unscaled.
    EXPECT_EQ(queue().frameBufferSrc, Rect(Point(16, 16), Point(2014, 190)));
    EXPECT_EQ(view->calcFramebufferSource(Size(4000, 352)), Rect(Point(32, 32), Point(4031, 383)));
}

TEST_F(MapViewPassesTest, CrosshairAndMissiles)
{
    // The size differs from a tile's, which lets the checks below tell stretching from copying:
    // the whole 20 x 10 source is drawn over one 32 x 32 tile.
    const TexturePtr crosshair = stdext::make_shared_object<Texture>(Size(20, 10));
    view->setCrosshairTexture(crosshair);
    const TilePtr mouse = g_map.getTile(camera);
    const MissilePtr missile = stdext::make_shared_object<Missile>();
    missile->setId(PlainMissile);
    missile->setPath(Position(101, 100, 7), Position(103, 100, 7));
    g_map.addThing(missile, Position(101, 100, 7));

    background(mouse);
    const std::vector<Drawn> items = drawn();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].what, "item " + std::to_string(Ground));
    EXPECT_EQ(items[1].what, "texture") << "the crosshair over the tile under the mouse";
    EXPECT_EQ(items[1].at, Point(256, 192));
    // drawn() makes one entry per queue item, in queue order, so index 1 means the same item in
    // both lists.
    const auto* rect = dynamic_cast<DrawQueueItemTexturedRect*>(queue().items[1].get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->dest, Rect(Point(256, 192), Point(287, 223)));
    EXPECT_EQ(rect->src, Rect(Point(0, 0), Point(19, 9)));
    EXPECT_EQ(items[2].what, "missile 1") << "the floor's missiles after its tiles";

    background(nullptr);
    EXPECT_EQ(drawn("texture").size(), 0u);
}

TEST_F(MapViewPassesTest, TheLightViewIsHandedOverOnce)
{
    view->setDrawLights(true);
    background();
    // Borrowed from the view and good only until the next background pass deletes it; the variable
    // is not read after that until it is set anew below.
    LightView* made = view->getLightView();
    ASSERT_NE(made, nullptr);
    // One entry for each frame-buffer tile: 576 / 32 = 18 by 448 / 32 = 14.
    EXPECT_EQ(made->getMapSize(), Size(18, 14));
    const TexturePtr texture = view->getLightTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(18, 14));

    // A light view never handed over is deleted by the next background pass.
    background();
    ASSERT_NE(view->getLightView(), nullptr);
    EXPECT_EQ(view->getLightTexture(), texture) << "the texture is kept while its size fits";

    foreground();
    EXPECT_EQ(view->getLightView(), nullptr);
    EXPECT_EQ(drawn("light").size(), 1u) << "the queue owns it now";
    // No background pass came between, so the view has no light view left to hand over.
    foreground();
    EXPECT_EQ(drawn("light").size(), 0u);

    view->setVisibleDimension(Size(17, 11));
    background();
    EXPECT_NE(view->getLightTexture(), texture) << "a new size makes a new texture";
    EXPECT_EQ(view->getLightTexture()->getSize(), Size(20, 14));

    // Lights off: an older light view is left as it is.
    view->setDrawLights(false);
    // The pass above made this one while the lights were still on, so the comparison below is not
    // between two nulls.
    made = view->getLightView();
    background();
    EXPECT_EQ(view->getLightView(), made);
}

TEST_F(MapViewPassesTest, AmbientLight)
{
    // Each channel is the palette colour times intensity / 255, so 150 gives about 0.588 of colour
    // 100. The tolerance takes up float rounding.
    const auto expectAmbient = [](const Color& light, int index, int intensity) {
        const Color base = Color::from8bit(index);
        const float k = float(intensity) / 255.0f;
        EXPECT_NEAR(light.r, base.r * k, 1e-5);
        EXPECT_NEAR(light.g, base.g * k, 1e-5);
        EXPECT_NEAR(light.b, base.b * k, 1e-5);
    };
    g_map.setLight(Light{Point(), 100, 150, false});
    view->setDrawLights(true);
    background();
    expectAmbient(view->getLightView()->getGlobalLight(), 100, 150);

    // Underground: colour 215 at the minimum ambient light.
    view->setCameraPosition(Position(100, 100, 8));
    view->setMinimumAmbientLight(0.5f);
    background();
    // 0.5 * 255 = 127.5, cut to 127.
    expectAmbient(view->getLightView()->getGlobalLight(), 215, 127);

    // Feature 97 forces the lights on.
    view->setDrawLights(false);
    view->setMinimumAmbientLight(0.0f);
    writableFeatures().set(97, true);
    background();
    EXPECT_TRUE(view->isDrawingLights());
    EXPECT_FLOAT_EQ(view->getMinimumAmbientLight(), 0.05f);
}

TEST_F(MapViewPassesTest, LightsBeforeAFloorDoNotShineOnItsGrounds)
{
    // Floor 7 is drawn first; the light through a hole on the camera's square comes with it.
    g_map.getTile(camera)->setFlag(TILESTATE_TRANSLUCENT_LIGHT);
    placeGround(Position(102, 100, 7)); // column 10, row 6
    // Floor 6, on columns 10, 11 and 12 of row 7: a ground, a translucent ground, no ground.
    placeGround(Position(103, 102, 6));
    placeItem(GlassGround, Position(104, 102, 6));
    placeItem(Common, Position(105, 102, 6));
    // A hole on floor 6, walked before its grounds: its light is the floor's own and shines on them.
    placeItem(Common, Position(103, 101, 6));
    // This square falls on column 10, row 6, over the floor 7 ground placed above. It has no
    // ground of its own, so the shade checked there is still floor 7's.
    g_map.getTile(Position(103, 101, 6))->setFlag(TILESTATE_TRANSLUCENT_LIGHT);
    view->setDrawLights(true);

    // The order in which grounds are drawn must not change the shading, so both ways are held to
    // the same numbers.
    for(const bool groundsFirst : {false, true}) {
        SCOPED_TRACE(groundsFirst ? "grounds first" : "grounds with their tiles");
        writableFeatures().set(feature::GroundsFirst, groundsFirst);
        background();
        LightView* lights = view->getLightView();
        ASSERT_NE(lights, nullptr);
        ASSERT_EQ(lights->getLightCount(), 2u);
        // Index of the first light that may shine on a square; 18 is the light map's width in
        // tiles, so (10, 7) is read at 7 * 18 + 10 = 136. Light 0 is floor 7's and light 1 is
        // floor 6's: a value of 1 shuts out floor 7's light alone.
        const auto firstLight = [&](int column, int row) { return lights->getTileShades()[size_t(row * 18 + column)].firstLight; };
        EXPECT_EQ(firstLight(10, 6), 0u) << "floor 7, shaded before its light";
        EXPECT_EQ(firstLight(10, 7), 1u) << "floor 6's ground, after floor 7's light and before its own";
        EXPECT_EQ(firstLight(11, 7), 0u) << "a translucent ground lets lights of lower floors through";
        EXPECT_EQ(firstLight(12, 7), 0u);
    }
}

namespace {

// A bubble of one message in a font that measures.
StaticTextPtr addStaticText(Qln::MessageMode mode, const Position& position, const std::string& name = "n")
{
    const StaticTextPtr text = StaticText::create();
    text->getCachedText().setFont(fontfixture::barFont());
    text->addMessage(name, mode, "text");
    g_map.addThing(text, position);
    return text;
}

const Color speechColor = Color::fromBytes(239, 239, 0);
const Color monsterColor = Color::fromBytes(254, 101, 0);

} // namespace

TEST_F(MapViewPassesTest, ACreatureWalkingOffAStripsEdgeStaysDrawn)
{
    // The creature steps east off the square that the next strip cleans.
    const Position west(99, 100, 7);
    placeGround(west);
    const CreaturePtr walker = markedCreature(7, camera);
    // The creature already stands on the camera's square. walk() starts the step from west, and
    // the check below confirms that its walking tile is still west, the one about to be emptied.
    walker->walk(g_map, west, camera);
    ASSERT_EQ(walker->getWalkingTile(), g_map.getTile(west));
    g_map.cleanTile(west);
    for(int frame = 0; walker->isWalking(); ++frame) {
        // Ends the test if the walk never finishes: 1000 frames of 16 ms are 16 seconds.
        ASSERT_LT(frame, 1000);
        background();
        EXPECT_FALSE(drawn("creature").empty()) << "frame " << frame;
        // The clock moves before the poll, so that walk events due at the new time run before the
        // next frame is drawn.
        clock.advanceMillis(16);
        g_dispatcher.poll();
    }
    background();
    EXPECT_FALSE(drawn("creature").empty()) << "at rest";
}

TEST_F(MapViewPassesTest, StaticTextBudgetAndOrder)
{
    // At this level the checks expect 50 texts: the 30 says and yells come first although they
    // were added last, and 20 of the 30 monster texts fill the rest.
    setRenderLevel(1);
    // 30 monster texts come first in the map's list, then 30 says and yells.
    for(int i = 0; i < 60; ++i) {
        const Qln::MessageMode mode = i < 30 ? Qln::MessageMode(34) : i % 2 ? Qln::MessageSay : Qln::MessageYell;
        // Ten to a row from (95, 96), so the 60 texts get a square each: i = 37 goes to (102, 99).
        addStaticText(mode, Position(95 + i % 10, 96 + i / 10, 7), "n" + std::to_string(i));
    }
    foreground();
    const std::vector<Drawn> texts = drawn("text");
    ASSERT_EQ(texts.size(), 50u);
    for(size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].color, i < 30 ? speechColor : monsterColor) << i;
}

TEST_F(MapViewPassesTest, StaticTextsOfOtherFloors)
{
    testing::internal::CaptureStdout(); // mode 0 is no speech type
    addStaticText(Qln::MessageNone, Position(101, 101, 6));
    addStaticText(Qln::MessageSay, Position(102, 102, 6));
    addStaticText(Qln::MessageNone, Position(103, 100, 7));
    // Ends the capture and drops what was printed. GoogleTest allows one stdout capture at a time,
    // so each one has to be closed.
    testing::internal::GetCapturedStdout();
    foreground();
    EXPECT_EQ(drawn("text").size(), 2u) << "a placed text of another floor is skipped";
}

namespace {

// Kinds of the items, bars as "bar" (each bar is two filled rectangles).
std::vector<std::string> informationOf(const std::vector<Drawn>& items)
{
    std::vector<std::string> out;
    for(size_t i = 0; i < items.size(); ++i) {
        // A fill is folded only with a fill right after it, and the second is then skipped: four
        // in a row give two bars, while a lone one stays "fill" and shows up in the comparison.
        if(items[i].what == "fill" && i + 1 < items.size() && items[i + 1].what == "fill") {
            out.push_back("bar");
            ++i;
        } else
            out.push_back(items[i].what);
    }
    return out;
}

// Returns the pointer it was given, so the call can wrap the creation or be chained with setId.
template<class Marked>
stdext::shared_object_ptr<Marked> named(const stdext::shared_object_ptr<Marked>& creature, const std::string& name)
{
    creature->setName(name);
    creature->setNameFont(fontfixture::barFont());
    return creature;
}

using Strings = std::vector<std::string>;

} // namespace

TEST_F(MapViewPassesTest, NamesBarsAndTheLightMap)
{
    const auto ann = stdext::make_shared_object<MarkedCreature>();
    named(ann, "Ann")->setId(5);
    g_map.addThing(ann, Position(101, 100, 7));
    view->setDrawLights(true);
    background();
    foreground();
    EXPECT_EQ(informationOf(drawn()), (Strings{"bar", "text", "light"})) << "the light map over the names";

    // No background pass has run since the light view was handed over, so "light" is missing from
    // here on.
    view->setDrawHealthBarsOnTop(true);
    foreground();
    EXPECT_EQ(informationOf(drawn()), (Strings{"text", "bar"})) << "the bars after the texts";

    view->setDrawHealthBars(false);
    view->setDrawNames(false);
    foreground();
    EXPECT_TRUE(drawn().empty());
}

TEST_F(MapViewPassesTest, WalkingDebugNamesShowTheWalkCounterTheViewIsGiven)
{
    const auto ann = named(stdext::make_shared_object<MarkedCreature>(), "Ann");
    ann->setId(5);
    g_map.addThing(ann, Position(101, 100, 7));
    g_extras.debugWalking = true;
    newQueue();
    view->drawMapForeground(mapRect, 7);
    // Switched off before the first assertion: the flag is global, and a failed ASSERT leaves the
    // test at once, which would keep it on for later tests.
    g_extras.debugWalking = false;
    // The third line: the speed, the ground's speed and the walk counter.
    const std::vector<std::string> lines = stdext::split(ann->shownName(), "\n");
    ASSERT_EQ(lines.size(), 4u) << ann->shownName();
    EXPECT_TRUE(lines[2].ends_with(" 7")) << lines[2];
}

TEST_F(MapViewPassesTest, BarsOfCreaturesUnderAFloorAboveAreGrey)
{
    const auto open = named(stdext::make_shared_object<MarkedCreature>(), "Open");
    open->setId(5);
    g_map.addThing(open, Position(103, 100, 7));
    const auto under = named(stdext::make_shared_object<MarkedCreature>(), "Under");
    under->setId(6);
    g_map.addThing(under, Position(105, 100, 7));
    // Floor 6 is drawn one tile up and left, so (106, 101, 6) falls on the same screen square as
    // (105, 100, 7): it covers Under but not Open.
    placeItem(FullGround, Position(106, 101, 6));
    const Color grey = Color::fromBytes(96, 96, 96);

    for(const bool onTop : {false, true}) {
        SCOPED_TRACE(onTop ? "bars on top" : "bars under the texts");
        view->setDrawHealthBarsOnTop(onTop);
        background();
        foreground();
        // The health fills, left to right: the bars' black backs aside.
        std::vector<const DrawQueueItem*> fills;
        // The collected pointers belong to the current queue, so they are gathered afresh in each
        // round, after both passes.
        for(const auto& item : queue().items) {
            if(dynamic_cast<const DrawQueueItemFilledRect*>(item.get()) && !(item->color == Color::black))
                fills.push_back(item.get());
        }
        // Sorting by left edge puts Open (x 103) before Under (x 105) whatever order the queue
        // has. The static casts rely on the loop above letting in filled rectangles only.
        std::sort(fills.begin(), fills.end(), [](const DrawQueueItem* a, const DrawQueueItem* b) {
            return static_cast<const DrawQueueItemFilledRect*>(a)->dest.left() <
                   static_cast<const DrawQueueItemFilledRect*>(b)->dest.left();
        });
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_FALSE(fills[0]->color == grey) << "nothing above";
        EXPECT_EQ(fills[1]->color, grey) << "a full ground above";
    }
}

TEST_F(MapViewPassesTest, PlayerBarsAndInvisibleCreatures)
{
    const auto player = named(stdext::make_shared_object<MarkedLocalPlayer>(), "Me");
    player->setId(1);
    g_map.addThing(player, camera);
    setLocalPlayer(player);
    const auto other = named(stdext::make_shared_object<MarkedCreature>(), "Other");
    other->setId(2);
    g_map.addThing(other, Position(101, 100, 7));

    view->setDrawPlayerBars(false);
    foreground();
    // The first text is the player's, standing alone; the bar and text after it are the other
    // creature's.
    EXPECT_EQ(informationOf(drawn()), (Strings{"text", "bar", "text"})) << "the local player gets no bars";
    view->setDrawHealthBarsOnTop(true);
    foreground();
    EXPECT_EQ(informationOf(drawn()), (Strings{"text", "text", "bar"}));

    other->makeInvisible();
    foreground();
    EXPECT_EQ(informationOf(drawn()), (Strings{"text"})) << "an invisible creature gets no name or bars";
    player->makeInvisible();
    foreground();
    EXPECT_EQ(informationOf(drawn()), (Strings{"text"})) << "unless it is a player";
}

TEST_F(MapViewPassesTest, TileWidgetPlacementAndClip)
{
    const LocalPlayerPtr player = stdext::make_shared_object<MarkedLocalPlayer>();
    player->setPosition(camera);
    setLocalPlayer(player);
    // Frame-buffer tile (1, 1) is the shown area's corner (32, 32).
    const TilePtr tile = placeGround(Position(93, 95, 7));
    const UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
    widget->setRect(Rect(0, 0, 20, 10));
    widget->setBackgroundColor(Color::red);
    tile->setWidget(widget);

    background();
    foreground();
    // Half the widget's size lies on either side of (32, 32): 32 - 10 = 22 and 32 - 5 = 27.
    EXPECT_EQ(widget->getRect(), Rect(Point(22, 27), Point(41, 36)));
    ASSERT_EQ(queue().conditions.size(), 1u);
    const auto* clip = dynamic_cast<DrawQueueConditionClip*>(queue().conditions[0].get());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->rect, mapRect);
    EXPECT_EQ(clip->endIndex, queue().size());
    // The clip covers the last item alone, the widget's red background; endIndex is one past it.
    EXPECT_EQ(clip->startIndex, queue().size() - 1);
    // An empty rectangle: no clip was in force before this one.
    EXPECT_EQ(clip->saved, Rect(Point(0, 0), Point(-1, -1)));

    // A widget that draws nothing adds no clip.
    widget->setBackgroundColor(Color::alpha);
    foreground();
    EXPECT_TRUE(queue().conditions.empty());
}

TEST_F(MapViewPassesTest, TileTextsAndWidgetsNeedTheLocalPlayersFloor)
{
    const TilePtr tile = g_map.getTile(camera);
    tile->setText("label", Color::white);
    tile->getTextObject()->getCachedText().setFont(fontfixture::barFont());
    background();

    foreground();
    EXPECT_TRUE(drawn("text").empty()) << "no local player";

    // A new player has no valid position and so shares no floor with the camera; the label stays
    // hidden until setPosition below.
    const LocalPlayerPtr player = stdext::make_shared_object<MarkedLocalPlayer>();
    setLocalPlayer(player);
    foreground();
    EXPECT_TRUE(drawn("text").empty()) << "before the first map description it stands nowhere";

    player->setPosition(camera);
    foreground();
    ASSERT_EQ(drawn("text").size(), 1u);
    // The camera's tile at (256, 192), less the source corner (32, 32), is (224, 160) on the
    // screen; 5 more down gives 165.
    const Point anchor(224, 165); // 5 pixels below the transform
    // The expected point comes from the text's own layout within 128 x 128 pixels around the
    // anchor, so the check does not depend on the font's glyph sizes.
    EXPECT_EQ(drawn("text")[0].at,
              tile->getTextObject()->getTextRect(anchor, Rect(Point(anchor.x - 64, anchor.y - 64), Point(anchor.x + 63, anchor.y + 63)))
                  .topLeft());
}

TEST_F(MapViewPassesTest, NothingInTheForegroundWithoutACamera)
{
    view->setCameraPosition(Position());
    view->setDrawLights(true);
    background();
    foreground();
    // foreground() replaced the queue, so this counts the foreground pass alone; not even a light
    // map may be in it, although the lights are on.
    EXPECT_EQ(queue().size(), 0u);
}
