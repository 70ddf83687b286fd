/*
 * Checks a creature's setters and their events, its look and displacement, its widgets and text,
 * and how it comes and goes on the map. events() returns what was recorded since the last read, so
 * tests also call it just to drop the events of their preparation. Coming onto the map is reported
 * at once, but leaving it is settled at the next poll(). A creature put back before that poll
 * either walks or disappears and appears again, depending on how it was moved.
 */
#include "creaturetest.h"

#include <client/map/map.h>
#include <client/things/thingtypemanager.h>

#include <framework/ui/uiwidget.h>

#include <functional>

using namespace creaturetest;

namespace {

using CreatureModel = CreatureTest;
using CreaturePresence = CreatureTest;

// One call on a new creature and the exact events it must raise, in order. An empty string means
// that it raises none.
struct SetterRow
{
    const char* name;
    std::function<void(Creature&)> call;
    const char* events;
};

} // namespace

TEST_F(CreatureModel, SettersRaiseTheirEvents)
{
    // Health of 250 is cut to 100, which a new creature already has, so no event follows. Setting
    // 0 twice reports one change but two deaths. The speed events give the new value and then the
    // old one. Setting a direction is silent, while turning raises an event.
    const SetterRow rows[] = {
        {"health clamped", [](Creature& c) { c.setHealthPercent(250); }, ""},
        {"health changed", [](Creature& c) { c.setHealthPercent(40); }, "onHealthPercentChange(40)"},
        {"health 0 twice", [](Creature& c) { c.setHealthPercent(0); c.setHealthPercent(0); },
         "onHealthPercentChange(0) onDeath() onDeath()"},
        {"mana", [](Creature& c) { c.setManaPercent(20); }, ""},
        {"speed", [](Creature& c) { c.setSpeed(g_map, 220); }, "onSpeedChange(220,0)"},
        {"base speed", [](Creature& c) { c.setBaseSpeed(110.5); }, "onBaseSpeedChange(110.5,0)"},
        {"equal base speed", [](Creature& c) { c.setBaseSpeed(0); }, ""},
        {"skull", [](Creature& c) { c.setSkull(3); }, "onSkullChange(3)"},
        {"star", [](Creature& c) { c.setStar(2); }, "onStarChange(2)"},
        {"shield", [](Creature& c) { c.setShield(4); }, "onShieldChange(4)"},
        {"emblem", [](Creature& c) { c.setEmblem(1); }, "onEmblemChange(1)"},
        {"type", [](Creature& c) { c.setType(7); }, "onTypeChange(7)"},
        {"icon", [](Creature& c) { c.setIcon(9); }, "onIconChange(9)"},
        {"turn", [](Creature& c) { c.turn(Qln::West); }, "onTurn(3)"},
        {"direction", [](Creature& c) { c.setDirection(Qln::East); }, ""},
    };
    for(const SetterRow& row : rows) {
        // A value left by an earlier row could make a setter's change look like no change, so
        // every row starts with a new creature.
        CreaturePtr creature = newCreature();
        row.call(*creature);
        EXPECT_EQ(events(), row.events) << row.name;
    }

    CreaturePtr creature = newCreature();
    creature->setHealthPercent(250);
    EXPECT_EQ(creature->getHealthPercent(), 100);
    creature->setShield(4);
    creature->setStar(5);
    EXPECT_EQ(creature->getShield(), 4);
    EXPECT_EQ(creature->getStar(), 5);
    EXPECT_EQ(creature->getType(), 255) << "no type until the server sends one";
}

TEST_F(CreatureModel, HealthColourBands)
{
    // The entries are the two ends of each colour band, so neighbours such as 93 and 92 lie on
    // either side of a limit.
    const std::pair<int, Color> bands[] = {
        {100, Color::fromBytes(0, 188, 0)},  {93, Color::fromBytes(0, 188, 0)},    {92, Color::fromBytes(80, 161, 80)},
        {61, Color::fromBytes(80, 161, 80)}, {60, Color::fromBytes(161, 161, 0)},  {31, Color::fromBytes(161, 161, 0)},
        {30, Color::fromBytes(191, 10, 10)}, {9, Color::fromBytes(191, 10, 10)},   {8, Color::fromBytes(145, 15, 15)},
        {4, Color::fromBytes(145, 15, 15)},  {3, Color::fromBytes(44, 15, 15)},    {0, Color::fromBytes(44, 15, 15)},
    };
    CreaturePtr creature = newCreature();
    for(const auto& [percent, color] : bands) {
        creature->setHealthPercent(uint8_t(percent));
        EXPECT_EQ(creature->getInformationColor(), color) << percent;
    }

    // A custom colour holds until reset; the reset applies health again (dying again at 0 %).
    creature->setInformationColor(Color::blue);
    // Health still changes under a custom colour; the colour alone stays put.
    creature->setHealthPercent(50);
    EXPECT_EQ(creature->getInformationColor(), Color::blue);
    creature->setHealthPercent(0);
    // Drops the death raised by setting health to 0, so the last check counts just the one raised
    // by the reset.
    events();
    creature->resetInformationColor();
    EXPECT_EQ(creature->getInformationColor(), Color::fromBytes(44, 15, 15));
    EXPECT_EQ(events(), "onDeath()");
}

TEST_F(CreatureModel, MarkSettersResetTheirBlinkState)
{
    CreaturePtr creature = newCreature();
    // Before any mark is set both blink flags are on. Setting a mark turns its flag off and shows
    // its texture.
    EXPECT_TRUE(creature->hasSkullBlink());
    EXPECT_TRUE(creature->hasStarBlink());
    creature->setSkull(1);
    creature->setStar(1);
    EXPECT_FALSE(creature->hasSkullBlink());
    EXPECT_FALSE(creature->hasStarBlink());
    EXPECT_TRUE(creature->showSkullTexture());
    EXPECT_TRUE(creature->showStarTexture());
    EXPECT_EQ(creature->getSkullBlinkTicks(), 0);

    creature->setShield(2);
    creature->setShieldTexture("", true);
    EXPECT_TRUE(creature->hasShieldBlink());
    creature->setCanDisplayShield(false);
    // The shield already has the value 2. Setting it again must still end the blinking and allow
    // the shield to be displayed.
    creature->setShield(2);
    EXPECT_FALSE(creature->hasShieldBlink());
    EXPECT_TRUE(creature->showShieldTexture());
    EXPECT_TRUE(creature->canDisplayShield());
}

TEST_F(CreatureModel, SetOutfit)
{
    CreaturePtr creature = newCreature(Walker);
    // Starts from the current look, so the creature type stays that of Walker.
    Outfit colours = creature->getOutfit();
    colours.head = 5;
    colours.wings = 2;
    colours.aura = 3;
    colours.shader = "glow";
    creature->setOutfit(colours);
    EXPECT_EQ(creature->getOutfit(), colours) << "a creature look copies every field";
    // The pairs are type and auxType, the new look first and the old one second. They are equal
    // here because other fields changed, and the event is raised all the same.
    EXPECT_EQ(events(), "onOutfitChange(2/0,2/0)");

    struct Refused
    {
        const char* name;
        ThingCategory category;
        int32_t type;
        int32_t auxType;
    };
    // Ids equal to a table's size are the first ones past its end. 0x10000 would become 0 if it
    // were cut to 16 bits, so the check has to see the full number.
    const Refused refused[] = {
        {"type at the table size", ThingCategoryCreature, CreatureTypeCount, 0},
        {"type with clear low 16 bits", ThingCategoryCreature, 0x10000, 0},
        {"item id 0", ThingCategoryItem, 0, 0},
        {"item id at the table size", ThingCategoryItem, 0, ItemTypeCount},
        {"effect id at the table size", ThingCategoryEffect, 0, EffectTypeCount},
    };
    for(const Refused& row : refused) {
        Outfit outfit;
        outfit.category = row.category;
        outfit.type = row.type;
        outfit.auxType = row.auxType;
        creature->setOutfit(outfit);
        // A refused look changes nothing at all: the previous one stays complete and no event is
        // raised.
        EXPECT_EQ(creature->getOutfit(), colours) << row.name;
        EXPECT_EQ(events(), "") << row.name;
    }

    // An item look takes the id and category; colours stay, wings and aura go.
    Outfit item;
    item.category = ThingCategoryItem;
    item.auxType = Common;
    // Must be ignored: the expected look below keeps head colour 5 from before.
    item.head = 9;
    creature->setOutfit(item);
    Outfit expected = colours;
    expected.category = ThingCategoryItem;
    expected.auxType = Common;
    expected.wings = 0;
    expected.aura = 0;
    EXPECT_EQ(creature->getOutfit(), expected);
    EXPECT_EQ(events(), "onOutfitChange(2/102,2/0)");

    Outfit invisible;
    invisible.category = ThingCategoryEffect;
    // An effect look with id 13 counts as an invisible creature, which cannot be seen.
    invisible.auxType = 13;
    creature->setOutfit(invisible);
    EXPECT_TRUE(creature->isInvisible());
    EXPECT_FALSE(creature->canBeSeen());
}

TEST_F(CreatureModel, OutfitChangeResetsTheWalkPhase)
{
    CreaturePtr creature = newCreature(Walker);
    creature->setSpeed(g_map, 100);
    g_map.addThing(creature, Position(100, 100, 7));
    creature->walk(g_map, Position(100, 100, 7), Position(101, 100, 7));
    // Without a walking phase under way, the reset checked below would prove nothing. The walk
    // shows one at once, with no clock moved in between.
    ASSERT_GT(creature->getWalkAnimationPhase(), 0);
    // Setting the very same look is enough to reset the phase.
    creature->setOutfit(creature->getOutfit());
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
}

TEST_F(CreatureModel, LookTypesWithoutATypeAreSafe)
{
    // Negative and left-over look types, and server-sent mounts, go through the checked lookup.
    for(int32_t lookType : {-5, 0}) {
        CreaturePtr creature = newCreature(Plain);
        Outfit outfit = creature->getOutfit();
        outfit.type = lookType;
        outfit.mount = 40000;
        creature->setOutfit(outfit);
        // Unlike types past the table's end, -5 and 0 are stored as given, so later lookups have
        // to cope with them. The mount number 40000 is passed along as well.
        EXPECT_EQ(creature->getOutfit().type, lookType);
        EXPECT_TRUE(creature->getRawThingType()->isNull());
        // The lookup answers with an empty type object, not a null pointer, so callers can use the
        // result without testing it first.
        EXPECT_TRUE(creature->getThingType()->isNull());
        EXPECT_EQ(creature->getDisplacement(), Point(0, 0));
        creature->setSpeed(g_map, 100);
        creature->walk(g_map, Position(100, 100, 7), Position(100, 101, 7));
        EXPECT_EQ(creature->getWalkAnimationPhase(), 0) << "no phases";
        creature->stopWalk();
    }
}

TEST_F(CreatureModel, Displacement)
{
    struct Row
    {
        const char* name;
        int spriteSize;
        ThingCategory category;
        int32_t type, auxType, mount;
        Point displacement;
    };
    // The values grow with the sprite size, so each pair at 32 and 64 doubles. An effect look
    // moves by a quarter of the size on both axes and an item look not at all. A mount turns (8,
    // 4) into (16, 12), but one without a type leaves (8, 4).
    const Row rows[] = {
        {"effect look at 32", 32, ThingCategoryEffect, Plain, 1, 0, Point(8, 8)},
        {"effect look at 64", 64, ThingCategoryEffect, Plain, 1, 0, Point(16, 16)},
        {"item look", 64, ThingCategoryItem, Plain, Common, 0, Point(0, 0)},
        {"look type at 32", 32, ThingCategoryCreature, Plain, 0, 0, Point(8, 4)},
        {"look type at 64", 64, ThingCategoryCreature, Plain, 0, 0, Point(16, 8)},
        {"mount at 32", 32, ThingCategoryCreature, Plain, 0, Mount, Point(16, 12)},
        {"mount at 64", 64, ThingCategoryCreature, Plain, 0, Mount, Point(32, 24)},
        {"mount without a type", 32, ThingCategoryCreature, Plain, 0, CreatureTypeCount, Point(8, 4)},
    };
    for(const Row& row : rows) {
        // Chosen before the creature is created, since the expected values depend on it.
        useSpriteSize(row.spriteSize);
        CreaturePtr creature = newCreature(row.type);
        Outfit outfit = creature->getOutfit();
        outfit.mount = row.mount;
        creature->setOutfit(outfit);
        // An item or effect look is put over a creature look, as its own table id goes in auxType
        // and not in type.
        if(row.category != ThingCategoryCreature) {
            Outfit look;
            look.category = row.category;
            look.auxType = row.auxType;
            creature->setOutfit(look);
        }
        EXPECT_EQ(creature->getDisplacement(), row.displacement) << row.name;
        // The single coordinates have their own getters, which must agree with the point.
        EXPECT_EQ(creature->getDisplacementX(), row.displacement.x) << row.name;
        EXPECT_EQ(creature->getDisplacementY(), row.displacement.y) << row.name;
    }
}

TEST_F(CreatureModel, WidgetListsKeepOneEntryPerWidget)
{
    CreaturePtr creature = newCreature();
    UIWidgetPtr top = UIWidget::create();
    UIWidgetPtr bottom = UIWidget::create();
    creature->addTopWidget(top);
    creature->addTopWidget(top);
    creature->addTopWidget(nullptr);
    creature->addBottomWidget(bottom);
    UIWidgetPtr directional = UIWidget::create();
    creature->addDirectionalWidget(directional);
    // Adding the same widget twice keeps one entry, and a null widget adds none.
    EXPECT_EQ(creature->getTopWidgets().size(), 1u);

    creature->removeBottomWidget(top); // not in that list
    // Removing a widget from a list it is not in must not destroy it, as it still belongs to the
    // other list.
    EXPECT_FALSE(top->isDestroyed());
    EXPECT_EQ(creature->getBottomWidgets().size(), 1u);

    creature->removeBottomWidget(bottom);
    // Removal destroys the widget; it does not merely take it off the list.
    EXPECT_TRUE(bottom->isDestroyed());
    EXPECT_TRUE(creature->getBottomWidgets().empty());

    // Empties the top and the directional list together and destroys their widgets.
    creature->clearWidgets();
    EXPECT_TRUE(top->isDestroyed());
    EXPECT_TRUE(creature->getTopWidgets().empty());
    EXPECT_TRUE(directional->isDestroyed());
    EXPECT_TRUE(creature->getDirectionalWdigets().empty());
    EXPECT_EQ(creature->getText(), "");
}

TEST_F(CreaturePresence, MapMovesWithinOnePass)
{
    const Position start(100, 100, 7);
    CreaturePtr creature = newCreature();
    g_map.addThing(creature, start);
    EXPECT_FALSE(creature->isRemoved());
    // The old position is nil because the creature had no place before. Both events are there
    // without a poll.
    EXPECT_EQ(events(), "onPositionChange((100,100,7),nil) onAppear()");

    // One tile away, with the server's move flag: one walk.
    creature->setSpeed(g_map, 100);
    // Drops the speed event, so the next check starts with the move.
    events();
    // Must come before the creature is put back, because it allows the coming appearance to count
    // as a walk.
    creature->allowAppearWalk();
    g_map.removeThing(creature);
    g_map.addThing(creature, Position(101, 100, 7));
    // Removal and addition both happen before this poll, so it finds the creature on the map and
    // raises no disappearance.
    poll();
    EXPECT_EQ(events(), "onPositionChange((101,100,7),(100,100,7)) onWalk((100,100,7),(101,100,7))");
    EXPECT_TRUE(creature->isWalking());

    // Two tiles away: a disappearance and an appearance.
    g_map.removeThing(creature);
    g_map.addThing(creature, Position(103, 100, 7));
    poll();
    // The move is reported first and from the tile walked to, x 101, then the disappearance and
    // the appearance. The walk begun above is ended, yet the creature does not count as removed.
    EXPECT_EQ(events(), "onPositionChange((103,100,7),(101,100,7)) onDisappear() onAppear()");
    EXPECT_FALSE(creature->isWalking());
    EXPECT_FALSE(creature->isRemoved());
}

TEST_F(CreaturePresence, RealDisappearance)
{
    CreaturePtr creature = newCreature();
    UIWidgetPtr widget = UIWidget::create();
    creature->addTopWidget(widget);
    g_map.addThing(creature, Position(100, 100, 7));
    g_map.removeThing(creature);
    // Until the poll the creature keeps its last position, which is what lets a quick return be
    // judged as a move.
    EXPECT_EQ(creature->getOldPosition(), Position(100, 100, 7));
    // Drops the events of the preparation before the poll settles the removal.
    events();
    poll();
    EXPECT_EQ(events(), "onDisappear()") << "the position is dropped without a position event";
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_FALSE(creature->getPosition().isValid());
    EXPECT_FALSE(creature->getOldPosition().isValid());
    // A real disappearance destroys the attached widgets and empties their list.
    EXPECT_TRUE(widget->isDestroyed());
    EXPECT_TRUE(creature->getTopWidgets().empty());

    // Back on the map later: an appearance.
    g_map.addThing(creature, Position(100, 100, 7));
    // The position was dropped at the poll, so the old one is nil again, as on a first appearance.
    EXPECT_EQ(events(), "onPositionChange((100,100,7),nil) onAppear()");
}

TEST_F(CreatureModel, TextUnderTheCreature)
{
    const CreaturePtr creature = newCreature();
    EXPECT_EQ(creature->getText(), "");
    // No text object exists until a text is first set.
    EXPECT_FALSE(creature->getTextObject());
    creature->setText("hello", Color::red);
    const StaticTextPtr text = creature->getTextObject();
    ASSERT_TRUE(text);
    EXPECT_EQ(creature->getText(), "hello");
    EXPECT_EQ(text->getColor(), Color::red);
    creature->clearText();
    EXPECT_EQ(creature->getText(), "");
    EXPECT_EQ(creature->getTextObject(), text) << "the text object stays";
    // Clearing also puts the colour back to white, so the red of the old text does not carry over
    // in the object that is kept.
    EXPECT_EQ(text->getColor(), Color::white);
}
