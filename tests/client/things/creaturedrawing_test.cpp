// Creatures recorded into a draw queue: the body pass, the information pass,
// the outfit in widgets and the drawn square.
#include "framework/core/tempdir.h"
#include "framework/core/testclock.h"
#include "framework/graphics/fontfixture.h"
#include "outfitworld.h"

#include <client/map/lightview.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/drawqueueitemoutfit.h>
#include <client/things/healthbars.h>
#include <client/things/localplayer.h>
#include <client/things/monster.h>
#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/pngcodec.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>
#include <physfs.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace outfitworld;

namespace {

// A creature whose kind, walk and name font a test chooses.
class DrawnCreature : public Creature
{
public:
    // A local player counts as a player too, so setting `localPlayer` alone makes both questions
    // answer yes. Setting `player` alone gives somebody else's character.
    bool isPlayer() override { return player || localPlayer; }
    bool isLocalPlayer() override { return localPlayer; }
    bool isNpc() override { return npc; }

    // The name text is laid out by the creature's protected name cache, so a font has to be put
    // there before a test can look for a queued name.
    void useFont(const BitmapFontPtr& font) { m_nameCache.setFont(font); }
    // The text the cache holds at present, which can differ from getName(): the walking debug text
    // takes its place without renaming the creature.
    const std::string& shownName() const { return m_nameCache.getText(); }
    // Sets just the two fields that say a step is under way and where it leads. No position
    // changes and no step is timed, and nothing here ends the step, so the creature goes on
    // counting as walking.
    void stepTowards(Qln::Direction direction)
    {
        m_walking = true;
        m_walkDirection = direction;
    }
    void setIconTextures(const TexturePtr& texture)
    {
        // All six icons share one texture, so a test can tell them apart by position and drawing
        // order but not by image.
        m_skullTexture = m_shieldTexture = m_starTexture = m_emblemTexture = m_typeTexture = m_iconTexture = texture;
    }

    bool player = false;
    bool localPlayer = false;
    bool npc = false;
};
using DrawnCreaturePtr = stdext::shared_object_ptr<DrawnCreature>;

// Queues one filled rectangle of its colour over its rectangle.
class MarkerWidget : public UIWidget
{
public:
    explicit MarkerWidget(const Color& colour) : colour(colour) {}
    // The rectangle goes to whichever queue is current at the moment of the call, so restart()
    // between draws is enough to separate their output. The pane is ignored.
    void drawSelf(Fw::DrawPane) override { currentDrawQueue->addFilledRect(getRect(), colour); }
    Color colour;
};

// Serves as the map area that bars and names must stay inside. It is large enough that a creature
// at (100, 100) is not pushed by any edge; only y values close to 0 or 999 bring the clamping into
// play.
const Rect everywhere(0, 0, 1000, 1000); // (0, 0) to (999, 999)

// Gives each test a loaded set of look types, a clock it moves by hand and an empty draw queue.
// Tests draw a creature, then read back the queued items through the helpers below, so nothing has
// to be rendered.
class CreatureDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The program's Lua state lives for all its tests: the classes are bound once.
        [[maybe_unused]] static const bool bound = [] {
            // The base class is named along with the new one, so objects of the test class also
            // answer to the methods bound for Creature. The same goes for the widget below.
            luaInterface.registerClass<DrawnCreature, Creature>();
            luaInterface.registerClass<MarkerWidget, UIWidget>();
            return true;
        }();
        // The clock is made before load() and dropped after unload(), so everything set up or torn
        // down in between runs on test time.
        m_clock = std::make_unique<TestClock>();
        load();
        currentDrawQueue = std::make_shared<DrawQueue>();
    }
    void TearDown() override
    {
        // The queue goes first, so its items let go of what they refer to while the map and the
        // loaded types still exist.
        currentDrawQueue.reset();
        g_map.clean();
        // Timed squares and progress bars leave events behind. Each pass jumps 100 seconds ahead
        // and runs what has come due; the later passes catch events that were scheduled by the
        // earlier ones.
        for(int pass = 0; pass < 3; ++pass) {
            m_clock->advanceMillis(100000);
            g_dispatcher.poll();
        }
        // This switch is global, so WalkingDebugText would otherwise change the names drawn in
        // later tests.
        g_extras.debugWalking = false;
        unload();
        m_clock.reset();
    }

    // A creature that has a look but no position, name or tile. That suffices for drawing, since
    // the draw calls are given the screen point directly.
    static DrawnCreaturePtr newCreature(int32_t lookType = Body)
    {
        auto creature = stdext::make_shared_object<DrawnCreature>();
        Outfit outfit;
        outfit.type = lookType;
        creature->setOutfit(outfit);
        return creature;
    }
    // Replaces the queue rather than emptying it. The old items are destroyed with it, so a
    // pointer obtained from nameText() or `items` must not be used after this call.
    static void restart() { currentDrawQueue = std::make_shared<DrawQueue>(); }

    // The filled rectangles queued, in order.
    static std::vector<std::pair<Rect, Color>> fills()
    {
        std::vector<std::pair<Rect, Color>> out;
        // Background and fill of a bar are separate rectangles, background first. A plain health
        // bar therefore takes indices 0 and 1, a mana bar 2 and 3, a progress bar 4 and 5.
        for(const auto& item : currentDrawQueue->items)
            if(const auto* fill = dynamic_cast<const DrawQueueItemFilledRect*>(item.get()))
                out.emplace_back(fill->dest, fill->color);
        return out;
    }
    static std::vector<Rect> texturedRects()
    {
        std::vector<Rect> out;
        // The cast also accepts classes derived from the textured item, so the list is only
        // meaningful for draws that queue icons or bar images.
        for(const auto& item : currentDrawQueue->items)
            if(const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(item.get()))
                out.push_back(rect->dest);
        return out;
    }

    // The last text queued.
    static const DrawQueueItemText* nameText()
    {
        const DrawQueueItemText* found = nullptr;
        for(const auto& item : currentDrawQueue->items)
            if(const auto* text = dynamic_cast<const DrawQueueItemText*>(item.get()))
                found = text;
        // Null when no text was queued, which is why callers assert on it first. The item still
        // belongs to the queue.
        return found;
    }

    std::unique_ptr<TestClock> m_clock;
};

// Both corners are inclusive: corners(86, 101, 112, 104) is 27 wide and 4 high. A right edge one
// less than the left gives a width of 0, which is how an empty fill is written.
Rect corners(int x1, int y1, int x2, int y2) { return fontfixture::corners(x1, y1, x2, y2); }

} // namespace

TEST_F(CreatureDrawTest, HealthBar)
{
    const DrawnCreaturePtr creature = newCreature();
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    // The expected colour is asked of the creature itself, so the check below fixes position, size
    // and order, not which colour belongs to this health.
    const Color fill = creature->getInformationColor();
    // 27 x 4 black, a 25-pixel fill one pixel inside.
    EXPECT_EQ(fills(), (std::vector<std::pair<Rect, Color>>{{corners(86, 101, 112, 104), Color::black},
                                                             {corners(87, 102, 111, 103), fill}}));

    restart();
    // 3 % of 25 pixels is 0.75, cut to 0. The fill is still queued, with no width, so the index of
    // the items after it does not depend on the health.
    creature->setHealthPercent(3);
    creature->drawInformation(g_map, Point(100, 100), true, everywhere, Creature::DrawBars);
    EXPECT_EQ(fills()[1], std::make_pair(corners(87, 102, 86, 103), Color::fromBytes(96, 96, 96))) << "empty, grey";
}

TEST_F(CreatureDrawTest, ManaAndProgressBars)
{
    const DrawnCreaturePtr creature = newCreature();
    const int flags = Creature::DrawBars | Creature::DrawManaBar;
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, flags);
    // No mana percent has been set on this creature yet, so asking for the mana bar by flag is not
    // enough to get one.
    EXPECT_EQ(fills().size(), 2u) << "mana percent 255 draws no mana bar";

    restart();
    // 50 % of 25 pixels is 12.5, cut to 12: columns 87 to 98.
    creature->setManaPercent(50);
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, flags);
    ASSERT_EQ(fills().size(), 4u);
    // Below the health bar, sharing its last row; 12 pixels of blue.
    EXPECT_EQ(fills()[2], std::make_pair(corners(86, 104, 112, 107), Color::black));
    // The fill starts one pixel inside the bar on the left and at the top, just as the health fill
    // does.
    EXPECT_EQ(fills()[3], std::make_pair(corners(87, 105, 98, 106), Color::blue));

    restart();
    creature->setProgressBar(1000, true);
    // Moving the clock only makes the progress events due; the poll is what runs them and raises
    // the percentage.
    m_clock->advanceMillis(500);
    g_dispatcher.poll();
    // Without some progress there would be no point in reading items 4 and 5, so the test stops
    // here if the events did not run.
    ASSERT_NE(creature->getProgressBarPercent(), 0);
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, flags);
    ASSERT_EQ(fills().size(), 6u);
    // The stacking rule repeats: the mana bar ends on row 107 and the progress bar starts on that
    // same row.
    EXPECT_EQ(fills()[4].first, corners(86, 107, 112, 110)) << "the progress bar below the mana bar";
    EXPECT_EQ(fills()[5].second, Color::white);
}

TEST_F(CreatureDrawTest, TheLocalPlayersManaComesFromItsPoints)
{
    // A real LocalPlayer is needed, because the percentage is worked out from mana points.
    // setManaPercent() is not called, yet the mana bar must appear.
    const auto player = stdext::make_shared_object<LocalPlayer>();
    Outfit outfit;
    outfit.type = Body;
    player->setOutfit(outfit);
    const int flags = Creature::DrawBars | Creature::DrawManaBar;
    struct Case
    {
        double mana, maxMana;
        // 25 % of the 25-pixel fill is 6.25, cut to 6. Both the excess and the missing maximum end
        // at the full 25, so neither a fill wider than its bar nor a division by zero shows.
        int width; // of the blue fill
    };
    // 50 of 200: 25 %; more mana than the maximum counts as full; no maximum: 100 %.
    for(const Case& c : {Case{50, 200, 6}, Case{300, 200, 25}, Case{0, 0, 25}}) {
        restart();
        player->setMana(c.mana, c.maxMana);
        player->drawInformation(g_map, Point(100, 100), false, everywhere, flags);
        ASSERT_EQ(fills().size(), 4u);
        EXPECT_EQ(fills()[3].first.width(), c.width) << c.mana << "/" << c.maxMana;
    }
}

TEST_F(CreatureDrawTest, NamesAndBarsKeepEachOtherInsideTheMap)
{
    const BitmapFontPtr font = fontfixture::barFont();
    for(bool local : {false, true}) {
        SCOPED_TRACE(local ? "local player" : "creature");
        const DrawnCreaturePtr creature = newCreature();
        creature->localPlayer = local;
        creature->useFont(font);
        creature->setName("ab");
        // The distance from the top of the name to the top of the bars. The local player has twice
        // the room between them.
        const int spacing = local ? 24 : 12;
        const int flags = Creature::DrawBars | Creature::DrawNames;

        // Near the top the name is pushed down to the edge; the bars follow below its top.
        restart();
        // At y = 100 the bar starts on row 101, so here it would start on row 6 and a creature's
        // name at 6 - 12 = -6. The name is moved to row 0 and the bars to 0 + 12 = 12, or to 24
        // for the local player.
        creature->drawInformation(g_map, Point(100, 5), false, everywhere, flags);
        ASSERT_GE(fills().size(), 1u);
        EXPECT_EQ(fills()[0].first.top(), spacing);
        ASSERT_NE(nameText(), nullptr);
        // Copied out as a number because the next restart() destroys the item. It is the text
        // position that belongs to a name at the very top, including any offset the font adds.
        const int nameTop = nameText()->pos.y;

        // Near the bottom the bars are pushed up; the name goes above them.
        restart();
        // Unclamped, the bar would cover rows 999 to 1002. It is moved up until its last row is
        // 999, which makes its top 996.
        creature->drawInformation(g_map, Point(100, 998), false, everywhere, flags);
        ASSERT_GE(fills().size(), 1u);
        EXPECT_EQ(fills()[0].first, corners(86, 996, 112, 999));
        ASSERT_NE(nameText(), nullptr);
        // Subtracting the two positions cancels the font's own offset. What is left is the name's
        // distance from the top edge: 984 for a creature, 972 for the local player.
        EXPECT_EQ(nameText()->pos.y - nameTop, 996 - spacing) << "the name's top is the bars' top less the spacing";
    }
}

TEST_F(CreatureDrawTest, DirectionalWidgetsGoBehindFacingAwayAndInFrontFacingUs)
{
    const DrawnCreaturePtr creature = newCreature();
    const auto bottom = stdext::make_shared_object<MarkerWidget>(Color::red);
    const auto directional = stdext::make_shared_object<MarkerWidget>(Color::green);
    const auto top = stdext::make_shared_object<MarkerWidget>(Color::blue);
    for(const auto& widget : {bottom, directional, top})
        widget->setRect(Rect(0, 0, 10, 6));
    creature->addBottomWidget(bottom);
    creature->addDirectionalWidget(directional);
    creature->addTopWidget(top);

    // The order of the widgets ("b", "d", "t") around the outfit ("o").
    const auto order = [] {
        // The outfit is recognised by its type before colours are compared, so its own colour
        // cannot be taken for a marker. Items of other colours leave no letter.
        std::string out;
        for(const auto& item : currentDrawQueue->items) {
            if(dynamic_cast<const DrawQueueItemOutfit*>(item.get()))
                out += 'o';
            else if(item->color == Color::red)
                out += 'b';
            else if(item->color == Color::green)
                out += 'd';
            else if(item->color == Color::blue)
                out += 't';
        }
        return out;
    };
    struct Case
    {
        Qln::Direction direction;
        bool stepping;
        const char* expected;
    };
    // The bottom widget comes first and the top widget last in every case. Facing east or south,
    // the directional widget is queued before the outfit and so lies under it; facing north or
    // west it comes after. A diagonal step leaves it out, while a straight step keeps it. The
    // standing cases must come first, since all cases share one creature and the test never ends a
    // step once begun.
    const Case cases[] = {
        {Qln::East, false, "bdot"}, {Qln::South, false, "bdot"}, {Qln::North, false, "bodt"},
        {Qln::West, false, "bodt"}, {Qln::SouthEast, true, "bot"},  {Qln::NorthWest, true, "bot"},
        {Qln::North, true, "bodt"},
    };
    for(const Case& c : cases) {
        restart();
        creature->setDirection(c.direction);
        // The step direction is set anew for each stepping case, because the one from the case
        // before would otherwise still apply.
        if(c.stepping)
            creature->stepTowards(c.direction);
        creature->draw(Point(100, 100), true, nullptr);
        EXPECT_EQ(order(), c.expected) << int(c.direction) << (c.stepping ? " stepping" : "");
    }
    // Centred on the middle of the square: (100 + 16 - 10 / 2, 100 + 16 - 6 / 2).
    EXPECT_EQ(top->getRect(), Rect(111, 113, 10, 6));
}

TEST_F(CreatureDrawTest, TheCreaturesShaderIsLentToTheOutfitForOneDraw)
{
    const DrawnCreaturePtr creature = newCreature();
    creature->setShader("glow");
    creature->draw(Point(100, 100), true, nullptr);
    // The second way of drawing an outfit, as used in widgets, must lend the shader just as the
    // map drawing does. Each call adds one item.
    creature->drawOutfit(Rect(0, 0, 64, 64), Qln::InvalidDirection, Color::white, false, true, true);
    ASSERT_EQ(currentDrawQueue->size(), 2u);
    for(const auto& item : currentDrawQueue->items) {
        const auto* shaded = dynamic_cast<const DrawQueueItemOutfitWithShader*>(item.get());
        ASSERT_NE(shaded, nullptr);
        EXPECT_EQ(shaded->shader, "glow");
    }
    // If the lent name stayed in the outfit, it would count as the outfit's own and win over a
    // later change of the creature's shader.
    EXPECT_EQ(creature->getOutfit().shader, "") << "taken back";

    // An outfit with a shader of its own keeps it.
    Outfit outfit = creature->getOutfit();
    outfit.shader = "own";
    creature->setOutfit(outfit);
    restart();
    creature->draw(Point(100, 100), true, nullptr);
    // The creature's "glow" is still set at this point, so this shows which of the two wins.
    EXPECT_EQ(static_cast<const DrawQueueItemOutfitWithShader*>(currentDrawQueue->items[0].get())->shader, "own");
    EXPECT_EQ(creature->getOutfit().shader, "own");
}

TEST_F(CreatureDrawTest, DrawOutfitFitsTheOutfitIntoTheRectangle)
{
    const DrawnCreaturePtr creature = newCreature();
    creature->setDirection(Qln::West);
    creature->drawOutfit(Rect(10, 10, 64, 64), Qln::InvalidDirection, Color::white, false, true, true);
    ASSERT_EQ(currentDrawQueue->size(), 1u);
    const auto* item = static_cast<const DrawQueueItemOutfit*>(currentDrawQueue->items[0].get());
    EXPECT_EQ(item->dest.topLeft(), Point(10, 10)) << "the frame's box fitted from the top-left";
    // Only a lower bound: the fitted frame may reach past the 64 pixels, but must not fall short
    // of them.
    EXPECT_GE(item->dest.width(), 64);
    Color white = Color::white;
    // The source rectangle picks the frame in the texture, so comparing it with a raw west-facing
    // draw shows which direction was used without depending on where the frame lies.
    EXPECT_EQ(item->src, rawCreatureType(Body)->drawOutfit(Point(0, 0), 1, Qln::West, 0, 0, 0, white)->src)
        << "direction 8: its own";
}

TEST_F(CreatureDrawTest, InvisibleCreatures)
{
    Outfit invisible;
    // An outfit that shows an effect instead of a creature look is what stands for invisibility
    // here. Whether anything is drawn then depends on the kind of creature.
    invisible.category = ThingCategoryEffect;
    invisible.auxType = 13;
    const DrawnCreaturePtr monster = newCreature();
    monster->setOutfit(invisible);
    monster->draw(Point(100, 100), true, nullptr);
    EXPECT_EQ(currentDrawQueue->size(), 0u) << "an invisible monster draws nothing";

    const DrawnCreaturePtr player = newCreature();
    player->player = true;
    player->setOutfit(invisible);
    player->draw(Point(100, 100), true, nullptr);
    ASSERT_EQ(currentDrawQueue->size(), 1u) << "an invisible player draws its effect look";
    // The item's texture must be that of effect 13, the number put into `auxType`. Its position
    // follows from 100 - 32 / 4 = 92.
    EXPECT_EQ(currentDrawQueue->items[0]->texture, g_things.getRawThingType(13, ThingCategoryEffect)->getTexture(0));
    // An effect look is displaced by (S/4, S/4) in the creature's drawing.
    EXPECT_EQ(static_cast<const DrawQueueItemTexturedRect*>(currentDrawQueue->items[0].get())->dest.topLeft(), Point(92, 92));
}

TEST_F(CreatureDrawTest, Lights)
{
    struct Case
    {
        bool local;
        Light light;
        uint8_t colour, intensity; // added
    };
    // Other creatures add their light unchanged, even one of intensity 0. The local player has a
    // floor: intensities 0 and 1 are replaced by colour 215 at intensity 2, which drops the given
    // colour 220 as well. From the tested intensities 3 and 5 it keeps its own light.
    const Case cases[] = {
        {false, Light{{}, 0, 0}, 0, 0},     {false, Light{{}, 220, 4}, 220, 4}, {true, Light{{}, 0, 0}, 215, 2},
        {true, Light{{}, 220, 1}, 215, 2}, {true, Light{{}, 100, 5}, 100, 5},  {true, Light{{}, 215, 3}, 215, 3},
    };
    for(const Case& c : cases) {
        // The view only collects light sources here. The test reads the list and never draws it.
        LightView view(nullptr, Size(10, 10), Rect(), Rect(), 0, 0);
        const DrawnCreaturePtr creature = newCreature(Single);
        creature->localPlayer = c.local;
        creature->setLight(c.light);
        creature->draw(Point(100, 100), true, &view);
        ASSERT_EQ(view.getLightCount(), 1u);
        // The creature's light sits in the middle of its square: 100 + 32 / 2 = 116 on both axes.
        EXPECT_EQ(view.getLightSources()[0], (Light{{116, 116}, c.colour, c.intensity, false}))
            << c.local << " " << int(c.light.color) << " " << int(c.light.intensity);
    }

    // A lit look type adds its own light at the centre of its frame, before the creature's.
    LightView view(nullptr, Size(10, 10), Rect(), Rect(), 0, 0);
    newCreature(Lit)->draw(Point(100, 100), true, &view);
    ASSERT_EQ(view.getLightCount(), 2u);
    // The frame covers 100 to 131, and (100 + 131) / 2 is 115 in whole numbers. That is one pixel
    // off the 116 of the creature's own light, so the two are told apart by position too.
    EXPECT_EQ(view.getLightSources()[0], (Light{{115, 115}, 180, 3, false}));
    // Through a shader the frame's light is added all the same.
    LightView shaded(nullptr, Size(10, 10), Rect(), Rect(), 0, 0);
    const DrawnCreaturePtr glowing = newCreature(Lit);
    glowing->setShader("glow");
    glowing->draw(Point(100, 100), true, &shaded);
    ASSERT_EQ(shaded.getLightCount(), 2u);
    EXPECT_EQ(shaded.getLightSources()[0], (Light{{115, 115}, 180, 3, false}));
    // Integer halves of the corner sums round towards zero: (-33 + -2) / 2 = -17.
    LightView negative(nullptr, Size(10, 10), Rect(), Rect(), 0, 0);
    newCreature(Lit)->draw(Point(-33, -33), true, &negative);
    ASSERT_EQ(negative.getLightCount(), 2u);
    // Rounding down instead would give -18, so coordinates left of or above the origin are where
    // the two ways of halving differ.
    EXPECT_EQ(negative.getLightSources()[0].pos, Point(-17, -17));
}

TEST_F(CreatureDrawTest, Squares)
{
    const DrawnCreaturePtr creature = newCreature();
    // The two kinds of square are independent and can show together. Setting one does not replace
    // the other.
    creature->showStaticSquare(Color::red);
    creature->addTimedSquare(30);
    creature->draw(Point(100, 100), false, nullptr);
    EXPECT_EQ(currentDrawQueue->size(), 1u) << "squares only when animated";
    restart();
    creature->draw(Point(100, 100), true, nullptr);
    // Two bounding rectangles of line width 2: the timed one inside, 28 pixels at (102, 102); the static one of 32.
    ASSERT_EQ(currentDrawQueue->size(), 3u);
    // Squares are queued before the outfit, which leaves them underneath it. The timed one comes
    // first.
    const auto* timed = dynamic_cast<const DrawQueueItemFillCoords*>(currentDrawQueue->items[0].get());
    const auto* fixed = dynamic_cast<const DrawQueueItemFillCoords*>(currentDrawQueue->items[1].get());
    ASSERT_TRUE(timed && fixed);
    EXPECT_EQ(timed->color, Color::from8bit(30));
    EXPECT_EQ(fixed->color, Color::red);
    // A square's outline is made of several rectangles. Uniting them gives the outer box, whatever
    // way the outline was cut into pieces.
    const auto bounds = [](const DrawCoords& coords) {
        const std::vector<Rect> rects = fontfixture::rectsOf(*coords.vertices());
        Rect all = rects.front();
        for(const Rect& r : rects)
            all = all.united(r);
        return all;
    };
    EXPECT_EQ(bounds(timed->coords), Rect(102, 102, 28, 28));
    EXPECT_EQ(bounds(fixed->coords), Rect(100, 100, 32, 32));
}

TEST_F(CreatureDrawTest, WalkingDebugText)
{
    const BitmapFontPtr font = fontfixture::barFont();
    const DrawnCreaturePtr creature = newCreature();
    creature->useFont(font);
    creature->setName("name");
    // The override and the speed are distinct numbers, so 7 and 220 can be recognised in the text.
    // A creature that has never walked supplies the zeros.
    creature->setStepDurationOverride(7);
    creature->setSpeed(g_map, 220);
    m_clock->advanceMillis(1234);
    g_extras.debugWalking = true;
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawNames);
    // The expected text is put together after the draw. This works because the test clock is not
    // advanced in between, so the times asked for now equal those that were drawn.
    const int step = creature->getStepDuration(g_map, false, Qln::InvalidDirection);
    const std::string s = std::to_string(step);
    const std::string now = std::to_string(g_clock.millis());
    const std::string expected = "7 " + s + " " + s + " 0 " + std::to_string(creature->getWalkTicksElapsed()) +
                                 "\n 0 0\n220 0 0\n" + now + " " + std::to_string(step / 3) + " 0 0 " + now;
    ASSERT_NE(nameText(), nullptr);
    EXPECT_EQ(creature->getName(), "name");
    // The debug text replaces only what is shown. The name checked just above must survive, or the
    // creature would be renamed by being drawn.
    EXPECT_EQ(creature->shownName(), expected);
}

TEST_F(CreatureDrawTest, IconPositions)
{
    const auto icon = stdext::make_shared_object<Texture>(Size(11, 11));
    const DrawnCreaturePtr creature = newCreature();
    creature->setIconTextures(icon);
    const auto draw = [&] {
        restart();
        creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawIcons);
        return texturedRects();
    };
    const auto at = [](int x, int y) { return Rect(x, y, 11, 11); };
    // Having textures is not enough: the skull, shield and other values decide whether an icon
    // appears.
    EXPECT_TRUE(draw().empty()) << "no values set";

    // The bar rectangle is (86, 101): x + dx truncated, y + dy.
    creature->setSkull(1);
    EXPECT_EQ(draw(), (std::vector<Rect>{at(109, 106)})) << "no shield: the skull takes its place";
    // With shields ruled out for this creature, the skull goes to x = 122, where it also stands
    // when a shield is present. Only a shield that could be shown but is not lets it move to 109.
    creature->setCanDisplayShield(false);
    EXPECT_EQ(draw(), (std::vector<Rect>{at(122, 106)}));
    creature->setCanDisplayShield(true);
    creature->setShield(2);
    creature->setStar(1);
    creature->setEmblem(1);
    // Type 0 counts as a value: six values are set and six icons are expected below.
    creature->setType(0);
    creature->setIcon(1);
    // Several icons share a place, so the order of the list matters: a later one covers an earlier
    // one. The second row is 11 pixels lower, exactly one icon height.
    EXPECT_EQ(draw(), (std::vector<Rect>{at(122, 106), at(109, 106), at(109, 106), at(122, 117), at(135, 117), at(122, 106)}));

    // Icons follow the last bar drawn.
    restart();
    creature->setManaPercent(10);
    creature->drawInformation(g_map, Point(100, 100), false, everywhere,
                              Creature::DrawIcons | Creature::DrawBars | Creature::DrawManaBar);
    // The mana bar starts on row 104 instead of 101, and the icon keeps its distance of 5: 104 + 5
    // = 109.
    EXPECT_EQ(texturedRects().front(), at(122, 109));
}

TEST_F(CreatureDrawTest, ContainsPointOverTheDrawnSquare)
{
    // OffsetBody is displaced by (4, 4): its square runs from (-4, -4) to (27, 27).
    const DrawnCreaturePtr creature = newCreature(OffsetBody);
    // The square is 32 pixels wide with both ends included. Each outside point lies a single pixel
    // beyond one side, so an off-by-one error on any side shows.
    for(const auto& [point, inside] : std::vector<std::pair<Point, bool>>{
            {{-4, -4}, true}, {{27, 27}, true}, {{-4, 27}, true}, {{-5, 0}, false}, {{0, -5}, false}, {{28, 0}, false},
            {{0, 28}, false}})
        EXPECT_EQ(creature->containsPoint(g_map, point), inside) << point.x << "," << point.y;
}

TEST_F(CreatureDrawTest, TopCreatureExLooksAtTheDrawnSquaresAround)
{
    const Position here(100, 100, 7);
    const Position southEast(101, 101, 7);
    // Mounted on OffsetMount, displaced by (8, 8): the square reaches 8 pixels into the tiles above and left.
    const DrawnCreaturePtr rider = newCreature();
    Outfit outfit = rider->getOutfit();
    outfit.mount = OffsetMount;
    rider->setOutfit(outfit);
    // The rider stands on the neighbouring square, not on the tile that is asked. Points are
    // relative to the asked tile, so the rider's square begins at 32 - 8 = 24 on both axes.
    g_map.addThing(rider, southEast);
    const TilePtr& tile = g_map.getOrCreateTile(here);

    EXPECT_EQ(tile->getTopCreatureEx(Point(30, 30)), rider) << "drawn over from the next square";
    // One pixel left of the 24 where the rider's square begins, and nobody stands on this tile
    // yet.
    EXPECT_EQ(tile->getTopCreatureEx(Point(23, 30)), nullptr);
    // The look and use-with targets at a point take the creature drawn there.
    g_map.addThing(Item::create(outfitworld::PlainItem, 1), here);
    EXPECT_EQ(tile->getTopLookThingEx(Point(30, 30)), rider);
    EXPECT_EQ(tile->getTopMultiUseThingEx(Point(30, 30)), rider);
    // Outside the rider's square the search falls back to the tile's own things, here the item
    // just added.
    EXPECT_EQ(tile->getTopLookThingEx(Point(23, 30)), tile->getThing(0));

    const DrawnCreaturePtr standing = newCreature();
    g_map.addThing(standing, here);
    // (30, 30) lies in the squares of both creatures, so this shows the order of the search and
    // not merely who is there.
    EXPECT_EQ(tile->getTopCreatureEx(Point(30, 30)), rider) << "the south-east square is searched first";
    EXPECT_EQ(tile->getTopCreatureEx(Point(5, 5)), standing);

    // The local player counts only where nobody else is.
    const auto player = stdext::make_shared_object<LocalPlayer>();
    // The same mounted look as the rider, so the player's square on this tile runs from -8 to 23.
    // It contains (5, 5) but not (30, 30).
    player->setOutfit(outfit);
    g_map.addThing(player, here);
    EXPECT_EQ(tile->getTopCreatureEx(Point(5, 5)), standing);
    g_map.removeThing(standing);
    // With the other creature gone the local player is found at last. It is a fallback, not
    // excluded altogether.
    EXPECT_EQ(tile->getTopCreatureEx(Point(5, 5)), player);
    EXPECT_EQ(tile->getTopCreatureEx(Point(30, 30)), rider);
}

TEST_F(CreatureDrawTest, WhenNoInformationIsDrawn)
{
    const DrawnCreaturePtr creature = newCreature();
    creature->setHealthPercent(0);
    g_session.clientVersion = 760;
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    EXPECT_EQ(currentDrawQueue->size(), 0u) << "dead from 760 on";
    writableFeatures().set(112, true);
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    // Two items are the background and the empty fill, so a dead creature's bar is drawn in full
    // when it is drawn at all.
    EXPECT_EQ(currentDrawQueue->size(), 2u) << "unless feature 112 is on";
    writableFeatures().set(112, false);
    g_session.clientVersion = 759;
    restart();
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    EXPECT_EQ(currentDrawQueue->size(), 2u) << "before 760";

    // Out of the local player's sight: nothing.
    const auto player = stdext::make_shared_object<LocalPlayer>();
    player->setPosition(Position(100, 100, 7));
    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    g_session.localPlayer = player;
    creature->setHealthPercent(50);
    // Seen from (100, 100, 7), nine squares east and seven south are still drawn. One square
    // further on either axis, or another floor, draws nothing.
    for(const auto& [position, drawn] : std::vector<std::pair<Position, bool>>{
            {{109, 107, 7}, true}, {{110, 100, 7}, false}, {{100, 108, 7}, false}, {{100, 100, 6}, false}}) {
        restart();
        creature->setPosition(position);
        creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
        EXPECT_EQ(currentDrawQueue->size(), drawn ? 2u : 0u) << position.x << "," << position.y << "," << position.z;
    }
    // The session is shared beyond this test, so the player is taken out of it before the local
    // pointer goes.
    g_session.localPlayer = nullptr;
}

TEST_F(CreatureDrawTest, InformationColours)
{
    const DrawnCreaturePtr npc = newCreature();
    npc->npc = true;
    writableFeatures().set(33, true);
    npc->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    // The fill is item 1. The special colour replaces the one that health alone would give.
    EXPECT_EQ(fills()[1].second, Color(0.4f, 0.8f, 1.0f, 1.0f)) << "a healthy NPC with feature 33";
    restart();
    npc->drawInformation(g_map, Point(100, 100), true, everywhere, Creature::DrawBars);
    EXPECT_EQ(fills()[1].second, Color::fromBytes(96, 96, 96)) << "grey wins";
    restart();
    writableFeatures().set(55, true);
    npc->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    // Not even the background is queued, so with this feature the bars flag has no effect for an
    // NPC.
    EXPECT_TRUE(fills().empty()) << "no NPC bars with feature 55";
}

// A white PNG file of the given size.
std::string pngBytes(int width, int height)
{
    // Four bytes per pixel, all 255, so each pixel is white and opaque; a 40 x 10 image takes 1600
    // bytes. The sizes are widened before multiplying, which keeps the product from overflowing
    // int.
    const std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 255);
    std::ostringstream out;
    encodePng(out, width, height, 4, pixels.data());
    return out.str();
}

TEST_F(CreatureDrawTest, StyledBars)
{
    // A 40 x 10 image from a mounted folder, the entries as scripts add them.
    const TempDir folder;
    // The stream is a temporary, so the file is complete and closed at the end of this statement,
    // before the folder is mounted and read.
    std::ofstream(folder.file("bar.png"), std::ios::binary) << pngBytes(40, 10);
    ASSERT_TRUE(PHYSFS_init(nullptr));
    ASSERT_TRUE(PHYSFS_mount(folder.file("").c_str(), nullptr, 0));
    g_healthBars.init();
    g_healthBars.addHealthBackground("/bar.png", -2, -3, 1, 2, 6);
    // An image that cannot be found still takes up a number. The entry after it is therefore
    // number 2, the one the outfit asks for below.
    g_healthBars.addManaBackground("/missing.png", 0, 0, 0, 0, 0);
    g_healthBars.addManaBackground("/bar.png", -1, -1, 0, 1, 3);
    const DrawnCreaturePtr creature = newCreature();
    Outfit outfit = creature->getOutfit();
    // Entries are counted from 1, separately for health and mana. 0 means no background.
    outfit.healthBar = 1;
    outfit.manaBar = 2;
    creature->setOutfit(outfit);
    creature->setManaPercent(100);
    const int flags = Creature::DrawBars | Creature::DrawManaBar;

    creature->drawInformation(g_map, Point(100, 100), false, everywhere, flags);
    EXPECT_EQ(fills()[0].first, Rect(86, 101, 27, 4)) << "styles need feature 113";
    restart();
    writableFeatures().set(113, true);
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, flags);
    // Health: (86, 101) moved by (1, 2), 6 high; its image at its top-left plus (-2, -3).
    // Mana: below its bottom row 108 (one row further plus 2), then moved by (0, 1), 3 high.
    EXPECT_EQ(texturedRects(), (std::vector<Rect>{Rect(85, 100, 40, 10), Rect(86, 111, 40, 10)}));
    // A background image comes in addition to the bar's own two rectangles, so both bars still
    // have a black part and a fill.
    ASSERT_EQ(fills().size(), 4u);
    EXPECT_EQ(fills()[0].first, Rect(87, 103, 27, 6));
    // The styled health bar covers rows 103 to 108. 108 + 1 + 2 gives row 111, and the entry's own
    // offset of 1 makes it 112.
    EXPECT_EQ(fills()[2].first, Rect(87, 112, 27, 3));

    // A number past the end of the list must fall back to the plain bar at its usual place and
    // height, not read beyond the entries.
    outfit.healthBar = 5; // no such entry
    creature->setOutfit(outfit);
    restart();
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    EXPECT_EQ(fills()[0].first, Rect(86, 101, 27, 4));
    
    outfit.healthBar = 0; // no background even though the list has entries
    creature->setOutfit(outfit);
    restart();
    creature->drawInformation(g_map, Point(100, 100), false, everywhere, Creature::DrawBars);
    EXPECT_TRUE(texturedRects().empty());
    EXPECT_EQ(fills()[0].first, Rect(86, 101, 27, 4));

    // The entries and the cached textures were loaded through the mounted folder, so they are
    // dropped before the file system closes. The folder object was declared first and is destroyed
    // last, when nothing has it mounted any more.
    g_healthBars.terminate();
    g_textures.clearCache();
    PHYSFS_deinit();
}
