/*
 * Sets up effects and missiles for tests that follow them through time. SetUp() loads generated
 * types and sprites and gives the test a draw queue of its own; a test may call loadTypes() again
 * to switch to types with animation records. TearDown() lets time run on until pending removals
 * are done, then empties the map before it drops the types and the session state.
 */
#include "shortlivedworld.h"

#include "client/support/datwriter.h"

#include <client/map/map.h>
#include <client/things/sessionstate.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/graphics/drawqueue.h>

using namespace shortlived;
using datwriter::Entry;
using datwriter::FrameGroup;

namespace {

constexpr int Version = 860;

std::string typeFile(bool animators)
{
    datwriter::File file;
    file.items = {Entry{}};
    file.creatures = {Entry{}};
    // 3 x 2 patterns in 4 phases need 24 sprites.
    FrameGroup spark{.patternX = 3, .patternY = 2, .phases = 4};
    if(animators) {
        spark.phases = 3;
        // Each pair is the shortest and longest duration of a phase in milliseconds: the first
        // phase lasts 100 exactly, the second 200 to 300.
        spark.animator = datwriter::AnimatorRecord{.asyncByte = 0,
                                                   .durations = {{100, 100}, {200, 300}, {50, 150}}};
    }
    file.effects.push_back(Entry{{}, {spark}});
    // An effect's id is its index plus one, so these fillers take ids 2 to 32 and the entry pushed
    // after them becomes Slow, 33.
    for(int id = Still; id < Slow; ++id)
        file.effects.push_back(Entry{});
    if(animators) {
        FrameGroup& longGroup = file.effects[Long - 1].groups.front();
        longGroup.phases = 2;
        // 4000000000 fits an unsigned 32-bit number but not a signed one, whose largest value is
        // 2147483647.
        longGroup.animator = datwriter::AnimatorRecord{.asyncByte = 0,
                                                       .durations = {{2000000000u, 2000000000u}, {2000000000u, 4000000000u}}};
    }
    FrameGroup slow{.phases = 3};
    if(animators)
        slow.animator = datwriter::AnimatorRecord{.asyncByte = 0, .durations = {{40, 40}, {40, 40}, {40, 40}}};
    file.effects.push_back(Entry{{}, {slow}});
    file.missiles = {Entry{{}, {FrameGroup{.patternX = 3, .patternY = 3}}}};
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, animators, false));
}

} // namespace

void ShortLivedTest::SetUp()
{
    SpritesTest::SetUp();
    loadTypes(false);
    // One visible pixel per sprite; no type uses more than 24.
    std::vector<sprwriter::ClassicSprite> sprites(30, {true, sprwriter::runs({{0, {{255, 0, 0, 255}}}})});
    write("data/things/772/Velda.spr", sprwriter::classicFile(1, sprites));
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
    g_dispatcher.poll();
    currentDrawQueue = std::make_shared<DrawQueue>();
}

void ShortLivedTest::TearDown()
{
    // Lets every pending removal run.
    for(int i = 0; i < 3; ++i) {
        // Each round moves the clock 100 seconds before polling, so an event queued during one
        // round can come due in the next.
        m_clock.advanceMillis(100000);
        g_dispatcher.poll();
    }
    g_map.clean();
    currentDrawQueue.reset();
    g_things.terminate();
    g_session.clientVersion = 0;
    writableFeatures().reset();
    SpritesTest::TearDown();
}

void ShortLivedTest::loadTypes(bool animators)
{
    // Drops the types of an earlier call first, as SetUp() has already loaded a set when a test
    // calls this.
    g_things.terminate();
    writableFeatures().reset();
    // Version and features must be in place before readDat(), which has to read the same layout
    // that typeFile() wrote; feature 59 goes with the animation records.
    g_session.clientVersion = Version;
    writableFeatures().set(18, true); // u32 sprite ids, as the file is written
    if(animators)
        writableFeatures().set(59, true);
    g_things.init();
    FileStream types("/types.dat", typeFile(animators));
    g_things.readDat(types);
}

void ShortLivedTest::poll() { g_dispatcher.poll(); }
