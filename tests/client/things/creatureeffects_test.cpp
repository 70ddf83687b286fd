/*
 * Drives the timed effects of a creature (outfit fade, timed square, shield blinking, progress bar
 * and jump) and the rule by which the local player shows or hides another player's shield. A timed
 * test starts an effect and then moves the fixture's clock with advance(), which also runs the
 * events that became due, so an expectation is tied to an exact millisecond. The progress bar test
 * also reads the recorded Lua events through events(); that call empties the log, so a read
 * reports only what happened since the read before it.
 */
#include "creaturetest.h"

#include <vector>

namespace {

using CreatureEffects = CreatureTest;

// Equal channels at full alpha: the values a fade between white and black passes through.
Color gray(float level) { return Color(level, level, level, 1.0f); }

} // namespace

TEST_F(CreatureEffects, OutfitColourFade)
{
    CreaturePtr creature = newCreature();
    // 1000 ms at 100 ms a step makes ten steps, each a tenth of the way from white to black: 0.9
    // after the first, 0.5 after the fifth.
    creature->setOutfitColor(Color::black, 1000);
    EXPECT_EQ(creature->getOutfitColor(), Color::white);
    advance(99);
    EXPECT_EQ(creature->getOutfitColor(), Color::white) << "one step every 100 ms";
    advance(1);
    EXPECT_EQ(creature->getOutfitColor(), gray(0.9f));
    for(int i = 0; i < 4; ++i)
        advance(100);
    EXPECT_EQ(creature->getOutfitColor(), gray(0.5f));

    // A second fade starts from the colour reached and replaces the first.
    creature->setOutfitColor(Color::white, 500);
    // Five steps now cover the 0.5 left to white, so each adds 0.1. If the first fade were still
    // running, it would pull the colour back towards black.
    advance(100);
    EXPECT_EQ(creature->getOutfitColor(), gray(0.6f));
    for(int i = 0; i < 4; ++i)
        advance(100);
    EXPECT_EQ(creature->getOutfitColor(), Color::white);
    // A finished fade must leave the colour alone, however much time follows.
    advance(1000);
    EXPECT_EQ(creature->getOutfitColor(), Color::white);

    // With a duration of 0 the colour is reached inside the call, before the clock moves.
    creature->setOutfitColor(Color::red, 0);
    EXPECT_EQ(creature->getOutfitColor(), Color::red);
}

TEST_F(CreatureEffects, TimedSquareHidesASecondAfterTheFirstCall)
{
    CreaturePtr creature = newCreature();
    creature->addTimedSquare(5);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    EXPECT_EQ(creature->getTimedSquareColor(), Color::from8bit(5));
    advance(600);
    // The second square arrives at 600 ms but does not postpone the hiding: still visible at 999,
    // gone at 1000. The last check falls at 1600, a second after this call.
    creature->addTimedSquare(6);
    advance(399);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    advance(1);
    EXPECT_FALSE(creature->isTimedSquareVisible());
    advance(600);
    EXPECT_FALSE(creature->isTimedSquareVisible());
}

TEST_F(CreatureEffects, ShieldBlinking)
{
    // Without a shield the image toggles once and stays.
    CreaturePtr bare = newCreature();
    bare->setShieldTexture("", true);
    advance(500);
    EXPECT_FALSE(bare->showShieldTexture());
    advance(1000);
    EXPECT_FALSE(bare->showShieldTexture());

    // With one it keeps toggling until setShield.
    CreaturePtr shielded = newCreature();
    shielded->setShield(2);
    shielded->setShieldTexture("", true);
    std::vector<bool> shown;
    // Samples at 500, 1000 and 1500 ms. The image starts out shown, so the first toggle hides it.
    for(int i = 0; i < 3; ++i) {
        advance(500);
        shown.push_back(shielded->showShieldTexture());
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
    // The image is hidden at this point. Setting the same shield value again still stops the
    // blinking and brings the image back.
    shielded->setShield(2);
    EXPECT_TRUE(shielded->showShieldTexture());
    advance(500);
    EXPECT_TRUE(shielded->showShieldTexture());

    // Asking to blink while blinking starts no second blinker.
    shielded->setShieldTexture("", true);
    shielded->setShieldTexture("", true);
    // Two blinkers would toggle twice at the same moment and leave the image shown. The 499 ms
    // that follow stop just short of the next toggle.
    advance(500);
    EXPECT_FALSE(shielded->showShieldTexture());
    advance(499);
    EXPECT_FALSE(shielded->showShieldTexture());
    // Ends the blinking, which would otherwise go on scheduling toggles for a creature with a
    // shield.
    shielded->setShield(0);
}

TEST_F(CreatureEffects, DisplayShieldRule)
{
    // A player with shield 1 starts hidden and the others start shown. A row expecting true
    // therefore proves that the update switched the shield on.
    const auto spectator = [](bool player, uint8_t shield) {
        auto creature = stdext::make_shared_object<TestWalker>();
        creature->player = player;
        creature->setShield(shield);
        creature->setCanDisplayShield(!(player && shield == 1));
        return creature;
    };
    struct Row
    {
        uint8_t localShield;
        bool expected;
    };
    // The rows sit on both edges of the rule: a local shield of 3 or 10 hides, while the
    // neighbours 2 and 11 show.
    for(const Row& row : {Row{2, true}, Row{3, false}, Row{10, false}, Row{11, true}}) {
        auto local = stdext::make_shared_object<TestWalker>();
        local->localPlayer = true;
        local->setShield(row.localShield);
        auto party = spectator(true, 1);
        auto other = spectator(true, 2);
        auto monster = spectator(false, 1);
        local->updateDisplayShield({party, other, monster});
        EXPECT_EQ(party->canDisplayShield(), row.expected) << int(row.localShield);
        EXPECT_TRUE(other->canDisplayShield()) << "only shield 1 is ruled";
        EXPECT_TRUE(monster->canDisplayShield()) << "only players are ruled";
    }

    auto party = spectator(true, 1);
    auto notLocal = stdext::make_shared_object<TestWalker>();
    notLocal->setShield(5);
    notLocal->updateDisplayShield({party});
    EXPECT_FALSE(party->canDisplayShield()) << "only the local player applies the rule";
}

TEST_F(CreatureEffects, ProgressBar)
{
    CreaturePtr creature = newCreature();
    // A bar that counts down from 100. The first update is raised before the start event, and the
    // order in the string pins that.
    creature->setProgressBar(1000, false);
    EXPECT_EQ(events(), "onProgressBarUpdate(100,1000,false) onProgressBarStart(1000,false)");
    advance(50);
    EXPECT_EQ(events(), "onProgressBarUpdate(95,1000,false)");
    int last = 95;
    // These 18 updates run from 100 to 950 ms. Only a strict fall is asked of them, not exact
    // values.
    for(int i = 0; i < 18; ++i) {
        advance(50);
        EXPECT_LT(creature->getProgressBarPercent(), last);
        last = creature->getProgressBarPercent();
    }
    events();
    advance(50);
    EXPECT_EQ(events(), "onProgressBarUpdate(0,1000,false)");
    advance(50);
    EXPECT_EQ(events(), "") << "ended";

    creature->setProgressBar(1000, true);
    advance(250);
    EXPECT_EQ(creature->getProgressBarPercent(), 25);
    events();
    // A duration of 0 stops the running bar and puts the percentage at 0. It raises the start
    // event but no update.
    creature->setProgressBar(0, true);
    EXPECT_EQ(creature->getProgressBarPercent(), 0);
    EXPECT_EQ(events(), "onProgressBarStart(0,true)");
    advance(100);
    EXPECT_EQ(events(), "") << "the running bar was stopped";
}

TEST_F(CreatureEffects, JumpSchedule)
{
    // Height 10 over 1000 ms: h(t) = 10 (1 - ((t - 500) / 500)^2), whole pixels
    // at t = 500 (1 - sqrt(1 - k / 10)): 25.7, 52.8, 81.7 ... rounded to 26, 53, 82.
    CreaturePtr creature = newCreature();
    creature->jump(10, 1000);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    advance(25);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    // h(26) = 10 (1 - (474 / 500)^2) = 1.013. The offset moves only when a scheduled pixel is due,
    // so at 25 ms it is still 0.
    advance(1);
    EXPECT_NEAR(creature->getJumpOffset().y, 1.013, 0.001);
    EXPECT_EQ(creature->getJumpOffset().x, creature->getJumpOffset().y);

    creature->jump(50, 100); // ignored while in the air
    // 26 + 26 = 52 ms, one short of the second pixel at 53. The ignored jump would have been over
    // by 126 ms.
    advance(26);
    EXPECT_NEAR(creature->getJumpOffset().y, 1.013, 0.001);
    advance(1);
    EXPECT_NEAR(creature->getJumpOffset().y, 2.008, 0.001);
    advance(28);
    EXPECT_NEAR(creature->getJumpOffset().y, 2.008, 0.001);
    advance(1);
    EXPECT_NEAR(creature->getJumpOffset().y, 10 * (1 - (418.0 / 500) * (418.0 / 500)), 0.001);

    // Single milliseconds from 82 up to 1000 let each pixel event run at its own time, not in one
    // late poll.
    for(int t = 82; t < 1000; ++t)
        advance(1);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    advance(1000);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
}

TEST_F(CreatureEffects, JumpOfNoHeightEndsAtOnce)
{
    CreaturePtr creature = newCreature();
    creature->jump(0, 1000);
    EXPECT_EQ(creature->getJumpOffset(), PointF(0, 0));
    // Nothing is in the air: a real jump starts at once.
    creature->jump(10, 1000);
    // The first pixel of a 10 px jump is due at 26 ms, so the empty jump did not block this one.
    advance(26);
    EXPECT_GT(creature->getJumpOffset().y, 1.0f);
}
