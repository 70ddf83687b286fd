// Creatures recorded into a draw queue: the body pass, the information pass,
// the outfit in widgets and the drawn square.
#include "framework/core/testclock.h"
#include "framework/graphics/fontfixture.h"
#include "outfitworld.h"

#include <client/game/game.h>
#include <client/map/lightview.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/things/drawqueueitemoutfit.h>
#include <client/things/localplayer.h>
#include <client/things/monster.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/graphics/drawqueue.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace outfitworld;

namespace {

// A creature whose kind, walk and name font a test chooses.
class DrawnCreature : public Creature
{
public:
    bool isPlayer() override { return player || localPlayer; }
    bool isLocalPlayer() override { return localPlayer; }
    bool isNpc() override { return npc; }

    void useFont(const BitmapFontPtr& font) { m_nameCache.setFont(font); }
    void stepTowards(Qln::Direction direction)
    {
        m_walking = true;
        m_walkDirection = direction;
    }
    void setIconTextures(const TexturePtr& texture)
    {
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
    void drawSelf(Fw::DrawPane) override { currentDrawQueue->addFilledRect(getRect(), colour); }
    Color colour;
};

const Rect everywhere(0, 0, 1000, 1000); // (0, 0) to (999, 999)

class CreatureDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The program's Lua state lives for all its tests: the classes are bound once.
        [[maybe_unused]] static const bool bound = [] {
            luaInterface.registerClass<DrawnCreature, Creature>();
            luaInterface.registerClass<Player, Creature>();
            luaInterface.registerClass<LocalPlayer, Player>();
            luaInterface.registerClass<MarkerWidget, UIWidget>();
            return true;
        }();
        m_clock = std::make_unique<TestClock>();
        load();
        currentDrawQueue = std::make_shared<DrawQueue>();
    }
    void TearDown() override
    {
        currentDrawQueue.reset();
        g_map.clean();
        for(int pass = 0; pass < 3; ++pass) {
            m_clock->advanceMillis(100000);
            g_dispatcher.poll();
        }
        g_extras.debugWalking = false;
        unload();
        m_clock.reset();
    }

    static DrawnCreaturePtr newCreature(int32_t lookType = Body)
    {
        auto creature = stdext::make_shared_object<DrawnCreature>();
        Outfit outfit;
        outfit.type = lookType;
        creature->setOutfit(outfit);
        return creature;
    }
    static void restart() { currentDrawQueue = std::make_shared<DrawQueue>(); }

    // The filled rectangles queued, in order.
    static std::vector<std::pair<Rect, Color>> fills()
    {
        std::vector<std::pair<Rect, Color>> out;
        for(const auto& item : currentDrawQueue->items)
            if(const auto* fill = dynamic_cast<const DrawQueueItemFilledRect*>(item.get()))
                out.emplace_back(fill->dest, fill->color);
        return out;
    }
    static std::vector<Rect> texturedRects()
    {
        std::vector<Rect> out;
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
        return found;
    }

    std::unique_ptr<TestClock> m_clock;
};

Rect corners(int x1, int y1, int x2, int y2) { return fontfixture::corners(x1, y1, x2, y2); }

} // namespace

TEST_F(CreatureDrawTest, HealthBar)
{
    const DrawnCreaturePtr creature = newCreature();
    creature->drawInformation(Point(100, 100), false, everywhere, Creature::DrawBars);
    const Color fill = creature->getInformationColor();
    // 27 x 4 black, a 25-pixel fill one pixel inside.
    EXPECT_EQ(fills(), (std::vector<std::pair<Rect, Color>>{{corners(86, 101, 112, 104), Color::black},
                                                             {corners(87, 102, 111, 103), fill}}));

    restart();
    creature->setHealthPercent(3);
    creature->drawInformation(Point(100, 100), true, everywhere, Creature::DrawBars);
    EXPECT_EQ(fills()[1], std::make_pair(corners(87, 102, 86, 103), Color::fromBytes(96, 96, 96))) << "empty, grey";
}

TEST_F(CreatureDrawTest, ManaAndProgressBars)
{
    const DrawnCreaturePtr creature = newCreature();
    const int flags = Creature::DrawBars | Creature::DrawManaBar;
    creature->drawInformation(Point(100, 100), false, everywhere, flags);
    EXPECT_EQ(fills().size(), 2u) << "mana percent 255 draws no mana bar";

    restart();
    creature->setManaPercent(50);
    creature->drawInformation(Point(100, 100), false, everywhere, flags);
    ASSERT_EQ(fills().size(), 4u);
    // Below the health bar, sharing its last row; 12 pixels of blue.
    EXPECT_EQ(fills()[2], std::make_pair(corners(86, 104, 112, 107), Color::black));
    EXPECT_EQ(fills()[3], std::make_pair(corners(87, 105, 98, 106), Color::blue));

    restart();
    creature->setProgressBar(1000, true);
    m_clock->advanceMillis(500);
    g_dispatcher.poll();
    ASSERT_NE(creature->getProgressBarPercent(), 0);
    creature->drawInformation(Point(100, 100), false, everywhere, flags);
    ASSERT_EQ(fills().size(), 6u);
    EXPECT_EQ(fills()[4].first, corners(86, 107, 112, 110)) << "the progress bar below the mana bar";
    EXPECT_EQ(fills()[5].second, Color::white);
}

TEST_F(CreatureDrawTest, TheLocalPlayersManaComesFromItsPoints)
{
    const auto player = stdext::make_shared_object<LocalPlayer>();
    Outfit outfit;
    outfit.type = Body;
    player->setOutfit(outfit);
    const int flags = Creature::DrawBars | Creature::DrawManaBar;
    struct Case
    {
        double mana, maxMana;
        int width; // of the blue fill
    };
    // 50 of 200: 25 %; more mana than the maximum counts as full; no maximum: 100 %.
    for(const Case& c : {Case{50, 200, 6}, Case{300, 200, 25}, Case{0, 0, 25}}) {
        restart();
        player->setMana(c.mana, c.maxMana);
        player->drawInformation(Point(100, 100), false, everywhere, flags);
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
        const int spacing = local ? 24 : 12;
        const int flags = Creature::DrawBars | Creature::DrawNames;

        // Near the top the name is pushed down to the edge; the bars follow below its top.
        restart();
        creature->drawInformation(Point(100, 5), false, everywhere, flags);
        ASSERT_GE(fills().size(), 1u);
        EXPECT_EQ(fills()[0].first.top(), spacing);
        ASSERT_NE(nameText(), nullptr);
        const int nameTop = nameText()->pos.y;

        // Near the bottom the bars are pushed up; the name goes above them.
        restart();
        creature->drawInformation(Point(100, 998), false, everywhere, flags);
        ASSERT_GE(fills().size(), 1u);
        EXPECT_EQ(fills()[0].first, corners(86, 996, 112, 999));
        ASSERT_NE(nameText(), nullptr);
        EXPECT_EQ(nameText()->pos.y - nameTop, 996 - spacing) << "the name's top is the bars' top less the spacing";
    }
}
