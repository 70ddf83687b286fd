/*
 * Builds a small thing-type file in memory and loads it into g_things before each test, then
 * undoes that afterwards. typeFile lists the entries, with largeGroup and missileGroup supplying
 * the shapes that differ from the default, and SetUp hands the bytes to readDat through a
 * FileStream. No id is stored with an entry: its place in the list decides it, so the lists and
 * the enums in testthings.h must stay in step. The same Version constant drives both the written
 * layout and the session, which keeps writer and reader in agreement.
 */
#include "testthings.h"
#include "datwriter.h"

#include <client/map/map.h>
#include <client/things/sessionstate.h>
#include <framework/core/filestream.h>

namespace {

using datwriter::Attribute;
using datwriter::Entry;

constexpr int Version = 860; // attribute bytes are not remapped

// The frame groups keep their default here; the large corpse and the missile build an Entry
// directly because they bring their own.
Entry entry(std::vector<Attribute> attributes) { return Entry{std::move(attributes)}; }
Attribute flag(ThingAttr attr) { return Attribute::flag(attr); }
Attribute value(ThingAttr attr, uint16_t v) { return Attribute::u16(attr, v); }

// Two by two tiles, every sprite id 1.
datwriter::FrameGroup largeGroup()
{
    datwriter::FrameGroup group;
    group.width = 2;
    group.height = 2;
    group.realSize = 64;
    // One sprite id per tile, 2 x 2 = 4; a change of the dimensions needs a matching change here.
    group.sprites = {1, 1, 1, 1};
    return group;
}

// 3 x 3 patterns (one per flight direction), every sprite id 1.
datwriter::FrameGroup missileGroup()
{
    datwriter::FrameGroup group;
    group.patternX = 3;
    group.patternY = 3;
    // 3 x 3 patterns of one sprite each need nine ids.
    group.sprites = std::vector<uint32_t>(9, 1);
    return group;
}

// Item ids count up from 100 in list order: the first entry is Ground (100), the third is Wall
// (102), the last is GlassGround (121). An entry inserted in the middle shifts the ids after it,
// so add new ones at the end, in the enum as well.
std::string typeFile()
{
    datwriter::File file;
    file.items = {
        entry({value(ThingAttrGround, 150), value(ThingAttrMinimapColor, 0x123)}),      // Ground
        entry({flag(ThingAttrGroundBorder), value(ThingAttrMinimapColor, 0x45)}),       // Border
        entry({flag(ThingAttrOnBottom), flag(ThingAttrBlockProjectile), flag(ThingAttrNotWalkable)}), // Wall
        entry({flag(ThingAttrOnTop)}),                                                  // Door
        entry({flag(ThingAttrSplash)}),                                                 // Splash
        entry({value(ThingAttrGround, 1), flag(ThingAttrSplash)}),                      // SplashGround
        entry({flag(ThingAttrForceUse)}),                                               // ForceUse
        entry({flag(ThingAttrNotMoveable)}),                                            // NotMoveable
        entry({flag(ThingAttrIgnoreLook)}),                                             // IgnoreLook
        entry({flag(ThingAttrTranslucent)}),                                            // Translucent
        entry({value(ThingAttrLensHelp, 1100)}),                                        // LensHelp
        entry({value(ThingAttrGround, 120), flag(ThingAttrFullGround)}),                // FullGround
        entry({}),                                                                      // Common
        entry({flag(ThingAttrNotPathable)}),                                            // NotPathable
        entry({flag(ThingAttrOnBottom)}),                                               // Bottom
        entry({value(ThingAttrGround, 100), flag(ThingAttrDontHide)}),                  // DontHideGround
        entry({value(ThingAttrElevation, 8)}),                                          // Elevated
        entry({flag(ThingAttrFullGround)}),                                             // FullGroundItem
        entry({value(ThingAttrGround, 0)}),                                             // SpeedlessGround
        Entry{{flag(ThingAttrLyingCorpse)}, {largeGroup()}},                            // LargeCorpse
        entry({}),                                                                      // SecondCommon
        entry({value(ThingAttrGround, 100), flag(ThingAttrTranslucent)}),               // GlassGround
    };
    // Ids in these three lists count from 1, so the second creature is OnTopCreature and the
    // second effect is TopEffect.
    file.creatures = {entry({}), entry({flag(ThingAttrOnTop)})};
    file.effects = {entry({}), entry({flag(ThingAttrTopEffect)}), entry({}), entry({})};
    file.missiles = {Entry{{}, {missileGroup()}}};
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false));
}

} // namespace

void WorldTest::SetUp()
{
    g_session.clientVersion = Version;
    writableFeatures().set(18, true); // u32 sprite ids, as the file is written
    // Must come before init: save looks at whether a null thing type exists, and after init it
    // would record the manager as already running.
    m_thingTypes.save();
    g_things.init();
    FileStream stream("/types.dat", typeFile());
    g_things.readDat(stream);
}

void WorldTest::TearDown()
{
    // The map is emptied while the types are still loaded, since things such as TestThing look
    // their type up in g_things. restore then ends the manager and starts it again if it ran
    // before the test.
    g_map.clean();
    m_thingTypes.restore();
    g_session.tileThingLuaCallback = false;
    g_session.clientVersion = 0;
    writableFeatures().reset();
}
