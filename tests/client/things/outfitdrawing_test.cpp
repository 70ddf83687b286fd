// Outfit::draw recorded into a draw queue: which frames of which types land where.
#include "client/support/datwriter.h"
#include "framework/core/testclock.h"
#include "outfitworld.h"

#include <client/things/creature.h>
#include <client/things/drawqueueitemoutfit.h>
#include <client/things/featureset.h>
#include <client/things/outfit.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/filestream.h>

#include <framework/graphics/drawqueue.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using namespace outfitworld;

namespace {

// One queued frame: its type (by texture), where it went and which cell it showed.
struct Drawn
{
    const Texture* texture = nullptr;
    Rect dest;
    Rect src;
    bool operator==(const Drawn&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Drawn& d)
{
    return out << "{" << d.texture << " dest " << d.dest.left() << "," << d.dest.top() << " src " << d.src.left() << ","
               << d.src.top() << "}";
}

// The expected frame of a type drawn at dest (its displacement taken off there).
struct Part
{
    int32_t type;
    Point dest;
    int x, y = 0, z = 0, layer = 0, phase = 0;
};

// What ThingType::draw queues for the part.
Drawn expected(const Part& part)
{
    const DrawQueuePtr recording = currentDrawQueue;
    currentDrawQueue = std::make_shared<DrawQueue>();
    Color white = Color::white;
    const DrawQueueItemTexturedRect* item =
        rawCreatureType(part.type)->draw(part.dest, part.layer, part.x, part.y, part.z, part.phase, white);
    const Drawn drawn = item ? Drawn{item->texture.get(), item->dest, item->src} : Drawn{};
    currentDrawQueue = recording;
    return drawn;
}

// An outfit drawn under some game features, and the parts it should queue.
struct LookCase
{
    const char* what;
    Outfit outfit;
    std::vector<int> features;
    Qln::Direction direction;
    std::vector<Part> parts; // in drawing order
};

class OutfitDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_clock = std::make_unique<TestClock>();
        load();
        currentDrawQueue = std::make_shared<DrawQueue>();
    }
    void TearDown() override
    {
        currentDrawQueue.reset();
        unload();
        m_clock.reset();
    }

    static std::vector<Drawn> drawn()
    {
        std::vector<Drawn> out;
        for(const auto& item : currentDrawQueue->items) {
            const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(item.get());
            EXPECT_NE(rect, nullptr);
            if(rect)
                out.push_back({rect->texture.get(), rect->dest, rect->src});
        }
        return out;
    }
    static std::vector<Drawn> draw(const Outfit& outfit, Qln::Direction direction, bool animate = false, Point dest = {100, 100})
    {
        currentDrawQueue = std::make_shared<DrawQueue>();
        outfit.draw(dest, direction, 0, animate, nullptr, false);
        return drawn();
    }

    // Draws each case at (100, 100) against its expected frames.
    static void expectLookCases(const std::vector<LookCase>& cases, bool animate)
    {
        for(const LookCase& c : cases) {
            SCOPED_TRACE(c.what);
            writableFeatures().reset();
            for(int feature : c.features)
                writableFeatures().set(feature, true);
            std::vector<Drawn> want;
            for(const Part& part : c.parts) {
                want.push_back(expected(part));
                ASSERT_NE(want.back().texture, nullptr) << "the expected frame exists";
            }
            EXPECT_EQ(draw(c.outfit, c.direction, animate), want);
        }
    }

    std::unique_ptr<TestClock> m_clock;
};

// A creature look with the extras given, 0 for none.
Outfit look(int32_t type, int32_t mount = 0, int32_t wings = 0, int32_t aura = 0)
{
    Outfit outfit;
    outfit.type = type;
    outfit.mount = mount;
    outfit.wings = wings;
    outfit.aura = aura;
    return outfit;
}

} // namespace

TEST_F(OutfitDrawTest, Variants)
{
    Outfit addons = look(Body);
    addons.addons = 2; // addon 2: row 2 only
    Outfit mounted = look(Body);
    mounted.mount = Mount;
    Outfit offsetMounted = look(OffsetBody);
    offsetMounted.mount = OffsetMount;
    Outfit winged = look(Body);
    winged.wings = Wings;
    Outfit offsetWinged = look(OffsetBody);
    offsetWinged.wings = OffsetWings;
    Outfit mountedWinged = offsetWinged;
    mountedWinged.mount = Mount;
    Outfit aura = look(Body);
    aura.aura = Aura;
    Outfit mountedAura = aura;
    mountedAura.mount = Mount;
    Outfit outOfRange = look(Body);
    outOfRange.mount = 70000;
    outOfRange.wings = -5;
    outOfRange.aura = CreatureTypeCount;
    Outfit missing = look(CreatureTypeCount + 3);
    Outfit missingItem;
    missingItem.category = ThingCategoryItem;
    missingItem.auxType = 4000;
    const Point at(100, 100);

    const std::vector<LookCase> cases = {
        {"south", look(Body), {}, Qln::South, {{Body, at, 2}}},
        {"south-west draws the west column", look(Body), {}, Qln::SouthWest, {{Body, at, 3}}},
        {"north-east draws the east column", look(Body), {}, Qln::NorthEast, {{Body, at, 1}}},
        {"a missing creature type", missing, {}, Qln::South, {}},
        {"a missing item type", missingItem, {}, Qln::South, {}},
        {"addon rows with a clear bit are skipped", addons, {}, Qln::North, {{Body, at, 0, 0}, {Body, at, 0, 2}}},
        // The mount's displacement (8, 8) moves both; the body keeps its own (0, 0).
        {"mount", mounted, {}, Qln::East, {{Mount, {92, 92}, 1}, {Body, {92, 92}, 1, 0, 1}}},
        // Facing south: body offset (5, 6) minus mount offset (2, 2); then the body's displacement (4, 4) back.
        {"mount with direction offsets", offsetMounted, {}, Qln::South,
         {{OffsetMount, {95, 96}, 2}, {OffsetBody, {96, 96}, 2, 0, 1}}},
        {"wings behind facing east", winged, {}, Qln::East, {{Wings, at, 1}, {Body, at, 1}}},
        {"wings behind facing south", winged, {}, Qln::South, {{Wings, at, 2}, {Body, at, 2}}},
        {"wings in front facing north", winged, {}, Qln::North, {{Body, at, 0}, {Wings, at, 0}}},
        {"wings in front facing west", winged, {}, Qln::West, {{Body, at, 3}, {Wings, at, 3}}},
        // West: body offset (7, 8) minus wings offset (4, 4).
        {"wings with direction offsets", offsetWinged, {}, Qln::West, {{OffsetBody, at, 3}, {OffsetWings, {103, 104}, 3}}},
        // Mounted facing south: (5, 6) - (4, 4) - (7, 17) from the moved dest (92 + 4 after the mount).
        {"mounted wings with direction offsets", mountedWinged, {}, Qln::South,
         {{Mount, {92, 92}, 2}, {OffsetWings, {90, 81}, 2}, {OffsetBody, {96, 96}, 2, 0, 1}}},
        {"aura behind", aura, {}, Qln::South, {{Aura, at, 2}, {Body, at, 2}}},
        {"aura in front with feature 109", aura, {109}, Qln::South, {{Body, at, 2}, {Aura, at, 2}}},
        // Feature 119 centres the 2 x 2 aura: (1 x 16, 1 x 16).
        {"aura centred with feature 119", aura, {119}, Qln::South, {{Aura, {116, 116}, 2}, {Body, at, 2}}},
        {"aura layers behind and in front with feature 115", aura, {115}, Qln::South,
         {{Aura, at, 2}, {Body, at, 2}, {Aura, at, 2, 0, 0, 1}}},
        {"both aura layers with features 109 and 115", aura, {109, 115}, Qln::South,
         {{Aura, at, 2}, {Body, at, 2}, {Aura, at, 2, 0, 0, 1}}},
        // Mounted: the back layer takes the mounted depth; facing south the front layer moves up-left by (1, 12).
        {"mounted aura with feature 115", mountedAura, {115}, Qln::South,
         {{Aura, at, 2, 0, 1}, {Mount, {92, 92}, 2}, {Body, {92, 92}, 2, 0, 1}, {Aura, {99, 88}, 2, 0, 0, 1}}},
        {"mounted aura facing east with feature 115", mountedAura, {115}, Qln::East,
         {{Aura, at, 1, 0, 1}, {Mount, {92, 92}, 1}, {Body, {92, 92}, 1, 0, 1}, {Aura, {88, 94}, 1, 0, 0, 1}}},
        // (32 / 2) x (2 - 1) to the right.
        {"feature 102 shifts wide types", look(Wide), {102}, Qln::South, {{Wide, {116, 100}, 2}}},
        {"feature 102 leaves one-tile types", look(Body), {102}, Qln::South, {{Body, at, 2}}},
        {"ids without a type draw the rest", outOfRange, {104, 109, 115, 119}, Qln::South, {{Body, at, 2}}},
        // Directions scripts make up read no direction offsets past the four columns: drawn as south.
        {"a made-up direction draws south", offsetMounted, {}, static_cast<Qln::Direction>(99),
         {{OffsetMount, {95, 96}, 2}, {OffsetBody, {96, 96}, 2, 0, 1}}},
        {"a negative direction draws south", mountedWinged, {}, static_cast<Qln::Direction>(-1),
         {{Mount, {92, 92}, 2}, {OffsetWings, {90, 81}, 2}, {OffsetBody, {96, 96}, 2, 0, 1}}},
    };
    expectLookCases(cases, false);
}

TEST_F(OutfitDrawTest, Feature114LiftsWingedOutfitsAndBobs)
{
    writableFeatures().set(114, true);
    Outfit outfit = look(Body);
    outfit.wings = Wings;
    // Lifted by trunc(32 x 0.1875) = 6; the wings keep the unmoved point.
    EXPECT_EQ(draw(outfit, Qln::South), (std::vector<Drawn>{expected({Wings, {100, 100}, 2}), expected({Body, {94, 94}, 2})}));
    // 375 ms into the second: b = 3, both move up-left by 3 more.
    m_clock->advanceMillis(375);
    EXPECT_EQ(draw(outfit, Qln::South, true),
              (std::vector<Drawn>{expected({Wings, {97, 97}, 2}), expected({Body, {91, 91}, 2})}));
    // b = 6 comes back down: 8 - 6 = 2.
    m_clock->advanceMillis(375);
    EXPECT_EQ(draw(outfit, Qln::South, true),
              (std::vector<Drawn>{expected({Wings, {98, 98}, 2}), expected({Body, {92, 92}, 2})}));
    // Without wings nothing lifts.
    EXPECT_EQ(draw(look(Body), Qln::South, true), (std::vector<Drawn>{expected({Body, {100, 100}, 2})}));
}

// 375 ms into the second the body bobs 3 up-left from where feature 114 lifted
// it: dest (91, 91), the wings' own point (97, 97). Mounting moves dest by the
// mount's displacement (8, 8) back and the body's forth.
TEST_F(OutfitDrawTest, WingsWhileTheBodyBobsAndAurasOfTwoLayers)
{
    const Outfit winged = look(Body, 0, Wings);
    const Outfit mountedWinged = look(Body, Mount, Wings);
    const Outfit offsetWinged = look(OffsetBody, 0, OffsetWings);
    const Outfit offsetMountedWinged = look(OffsetBody, Mount, OffsetWings);
    const Outfit mountedAura = look(Body, Mount, 0, Aura);
    const Outfit wingedAura = look(Body, 0, Wings, Aura);
    const Outfit mountedWingedAura = look(Body, Mount, Wings, Aura);
    const Point bobbed(91, 91);
    const Point mountedBobbed(83, 83);

    const std::vector<LookCase> cases = {
        // Without direction offsets the wings keep their own point, bobbing with the body.
        {"bobbing wings in front", winged, {114}, Qln::North, {{Body, bobbed, 0}, {Wings, {97, 97}, 0}}},
        // Mounted: east up-left by (6, 2), south up by 6, in front down-right by (4, 6).
        {"bobbing mounted wings behind facing east", mountedWinged, {114}, Qln::East,
         {{Mount, mountedBobbed, 1}, {Wings, {91, 95}, 1, 0, 1}, {Body, mountedBobbed, 1, 0, 1}}},
        {"bobbing mounted wings behind facing south", mountedWinged, {114}, Qln::South,
         {{Mount, mountedBobbed, 2}, {Wings, {97, 91}, 2, 0, 1}, {Body, mountedBobbed, 2, 0, 1}}},
        {"bobbing mounted wings in front facing west", mountedWinged, {114}, Qln::West,
         {{Mount, mountedBobbed, 3}, {Body, mountedBobbed, 3, 0, 1}, {Wings, {101, 103}, 3, 0, 1}}},
        // With direction offsets the wings follow the bobbing dest: body minus wings offset, minus (6, 6).
        // West (7, 8) - (4, 4) - (6, 6) = (-3, -2); east (3, 4) - (4, 4) - (6, 6) = (-7, -6).
        {"bobbing wings with direction offsets in front", offsetWinged, {114}, Qln::West,
         {{OffsetBody, bobbed, 3}, {OffsetWings, {88, 89}, 3}}},
        {"bobbing wings with direction offsets behind", offsetWinged, {114}, Qln::East,
         {{OffsetWings, {84, 85}, 1}, {OffsetBody, bobbed, 1}}},
        // Mounted, from dest (87, 87): the mount corrections too, then the bobbing ones of the mount.
        // East (-1, 0) - (18, 7) - (6, 6) - (6, 2); south (1, 2) - (7, 17) - (6, 6) - (0, 6);
        // north (-3, -2) - (11, 9) - (6, 6) + (4, 6); west (3, 4) - (9, 11) - (6, 6) + (4, 6).
        {"bobbing mounted wings with direction offsets facing east", offsetMountedWinged, {114}, Qln::East,
         {{Mount, mountedBobbed, 1}, {OffsetWings, {56, 72}, 1}, {OffsetBody, {87, 87}, 1, 0, 1}}},
        {"bobbing mounted wings with direction offsets facing south", offsetMountedWinged, {114}, Qln::South,
         {{Mount, mountedBobbed, 2}, {OffsetWings, {75, 60}, 2}, {OffsetBody, {87, 87}, 2, 0, 1}}},
        {"bobbing mounted wings with direction offsets facing north", offsetMountedWinged, {114}, Qln::North,
         {{Mount, mountedBobbed, 0}, {OffsetBody, {87, 87}, 0, 0, 1}, {OffsetWings, {71, 76}, 0}}},
        {"bobbing mounted wings with direction offsets facing west", offsetMountedWinged, {114}, Qln::West,
         {{Mount, mountedBobbed, 3}, {OffsetBody, {87, 87}, 3, 0, 1}, {OffsetWings, {79, 80}, 3}}},
        // Two aura layers: layer 0 behind at the mounted depth, layer 1 in front at depth 0, mounted
        // moved up-left by (4, 6) facing north or west.
        {"mounted aura of two layers facing north", mountedAura, {115}, Qln::North,
         {{Aura, {100, 100}, 0, 0, 1}, {Mount, {92, 92}, 0}, {Body, {92, 92}, 0, 0, 1}, {Aura, {96, 94}, 0, 0, 0, 1}}},
        // Centred by (16, 16) first, for both layers.
        {"centred mounted aura of two layers facing west", mountedAura, {115, 119}, Qln::West,
         {{Aura, {116, 116}, 3, 0, 1}, {Mount, {92, 92}, 3}, {Body, {92, 92}, 3, 0, 1}, {Aura, {112, 110}, 3, 0, 0, 1}}},
        // The aura starts from the bobbing dest, the wings between its layers.
        {"aura of two layers around bobbing wings", wingedAura, {114, 115}, Qln::South,
         {{Aura, bobbed, 2}, {Wings, {97, 97}, 2}, {Body, bobbed, 2}, {Aura, bobbed, 2, 0, 0, 1}}},
        // Facing east the mounted front layer moves up-left by (12, 6) from the bobbing dest.
        {"mounted aura of two layers around bobbing wings", mountedWingedAura, {114, 115}, Qln::East,
         {{Aura, bobbed, 1, 0, 1},
          {Mount, mountedBobbed, 1},
          {Wings, {91, 95}, 1, 0, 1},
          {Body, mountedBobbed, 1, 0, 1},
          {Aura, {79, 85}, 1, 0, 0, 1}}},
    };
    m_clock->advanceMillis(375);
    expectLookCases(cases, true);
}

TEST_F(OutfitDrawTest, DestinationIsMovedForTheCaller)
{
    Outfit outfit = look(Body);
    outfit.mount = Mount;
    Point dest(100, 100);
    outfit.draw(dest, Qln::South, 0, false, nullptr, false);
    EXPECT_EQ(dest, Point(92, 92));
}

// Each pattern's outfit frame is layer 0's frame of that pattern, its template
// the layer 1 frame of the same pattern: the offset leads from one to the other.
TEST_F(OutfitDrawTest, OutfitFramesFollowTheirPatternInBothLayers)
{
    ThingType& body = *rawCreatureType(Body);
    ASSERT_EQ(body.getLayers(), 2);
    const Point at(100, 100);
    for(int z = 0; z < body.getNumPatternZ(); ++z)
        for(int y = 0; y < body.getNumPatternY(); ++y)
            for(int x = 0; x < body.getNumPatternX(); ++x) {
                Color white = Color::white;
                const OptionalDrawOutfitParams params = body.drawOutfit(at, 1, x, y, z, 0, white);
                ASSERT_TRUE(params) << x << "," << y << "," << z;
                const Drawn base = expected({Body, at, x, y, z, 0});
                const Drawn layered = expected({Body, at, x, y, z, 1});
                EXPECT_EQ(params->dest, base.dest) << x << "," << y << "," << z;
                EXPECT_EQ(params->src, base.src) << x << "," << y << "," << z;
                EXPECT_EQ(params->offset, base.dest.topLeft() - layered.dest.topLeft() + layered.src.topLeft() - base.src.topLeft())
                    << x << "," << y << "," << z;
            }
}

TEST_F(OutfitDrawTest, ItemKinds)
{
    Outfit outfit = look(Body);
    outfit.head = 1, outfit.body = 2, outfit.legs = 3, outfit.feet = 4;
    outfit.center = true;
    draw(outfit, Qln::South);
    ASSERT_EQ(currentDrawQueue->size(), 1u);
    const auto* coloured = dynamic_cast<DrawQueueItemOutfit*>(currentDrawQueue->items[0].get());
    ASSERT_NE(coloured, nullptr) << "two layers: the template colours the body";
    EXPECT_EQ(coloured->colors, 0x04030201u);
    EXPECT_TRUE(coloured->isCentered());
    EXPECT_EQ(coloured->color, Color::white);
    // The template frame (layer 1) lies in the atlas right after layer 0's frames.
    Color white = Color::white;
    const OptionalDrawOutfitParams body = rawCreatureType(Body)->drawOutfit(Point(100, 100), 1, 2, 0, 0, 0, white);
    ASSERT_TRUE(body);
    EXPECT_EQ(coloured->offset, body->offset);
    EXPECT_NE(coloured->offset, Point(0, 0));

    outfit.shader = "glow";
    draw(outfit, Qln::South);
    ASSERT_EQ(currentDrawQueue->size(), 1u);
    const auto* shaded = dynamic_cast<DrawQueueItemOutfitWithShader*>(currentDrawQueue->items[0].get());
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->shader, "glow");
    EXPECT_EQ(shaded->colors, 0x04030201u);
    EXPECT_EQ(shaded->center, Point(115, 115)) << "the centre of (100, 100) to (131, 131)";
    EXPECT_TRUE(shaded->isCentered());

    // One layer: a plain frame, or the shader item without colours.
    Outfit single = look(Single);
    single.head = 5;
    draw(single, Qln::South);
    ASSERT_EQ(currentDrawQueue->size(), 1u);
    EXPECT_EQ(typeid(*currentDrawQueue->items[0]), typeid(DrawQueueItemTexturedRect));
    single.shader = "glow";
    draw(single, Qln::South);
    shaded = dynamic_cast<DrawQueueItemOutfitWithShader*>(currentDrawQueue->items[0].get());
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->colors, 0u);

    // Every shaded addon row is centred on row 0.
    Outfit rows = look(Body);
    rows.addons = 3;
    rows.shader = "glow";
    draw(rows, Qln::South);
    ASSERT_EQ(currentDrawQueue->size(), 3u);
    const Point rowZero = static_cast<DrawQueueItemOutfitWithShader*>(currentDrawQueue->items[0].get())->center;
    for(const auto& item : currentDrawQueue->items)
        EXPECT_EQ(static_cast<DrawQueueItemOutfitWithShader*>(item.get())->center, rowZero);
}

TEST_F(OutfitDrawTest, PackedColoursAndAtlasKeys)
{
    EXPECT_EQ(packOutfitColors(0x11, 0x22, 0x33, 0x44), 0x44332211u);
    const Matrix4 matrix = outfitColorMatrix(packOutfitColors(0, 1, 2, 132));
    for(size_t row = 0; row < 4; ++row) {
        const Color colour = getOutfitColor(int(row == 3 ? 132 : row));
        EXPECT_EQ(Color(matrix(row, 0), matrix(row, 1), matrix(row, 2), matrix(row, 3)), colour) << row;
    }

    Rect src;
    src.setCoords(64, 32, 95, 63);
    // ((((7 x 4096 + 64) x 4096 + 32) x 4096 + 32) x 4096) + colours x 1125899906842597 + 32, wrapping.
    const uint64_t base = (((7ull * 4096 + 64) * 4096 + 32) * 4096 + 32) * 4096;
    EXPECT_EQ(DrawQueueItemOutfit::atlasKey(7, src, 0), base + 32);
    EXPECT_EQ(DrawQueueItemOutfit::atlasKey(7, src, 0xFFFFFFFFu), base + 0xFFFFFFFFull * 1125899906842597ull + 32);
    EXPECT_NE(DrawQueueItemOutfit::atlasKey(7, src, 1), DrawQueueItemOutfit::atlasKey(7, src, 2));
}

TEST_F(OutfitDrawTest, PreviewsCycleTheirPhasesOnTheClock)
{
    // A preview counts two phases of 333 ms for a type of fewer than four; a
    // type of one phase stays drawn through the second one.
    Outfit outfit = look(Body);
    for(int step = 0; step < 3; ++step) {
        currentDrawQueue = std::make_shared<DrawQueue>();
        Point dest(100, 100);
        outfit.draw(dest, Qln::South, 0, true, nullptr, true);
        EXPECT_EQ(currentDrawQueue->size(), 1u) << step;
        m_clock->advanceMillis(333);
    }
}

namespace {

// Creature types with animations, read as with game features 59 and 71 (an
// idle group and a moving group); their frames all show the one sprite.
enum AnimatedTypeId : int32_t {
    Rider = 1,   // 4 phases, 2 depths (mounted), no idle animation
    Idler,       // an idle group of 2 phases, 1000 ms each, then a moving group of 3
    Plain,       // 3 phases, no idle animation
    Always,      // as Plain, animated always
};

std::string animatedTypeFile()
{
    using datwriter::AnimatorRecord;
    using datwriter::Entry;
    using datwriter::FrameGroup;
    // Synchronous records: a phase follows from the clock alone.
    const auto group = [](uint8_t type, uint8_t phases, uint32_t millis, uint8_t patternZ = 1) {
        FrameGroup g{.type = type, .patternX = 4, .patternZ = patternZ, .phases = phases};
        g.animator = AnimatorRecord{.asyncByte = 1, .durations = std::vector<std::pair<uint32_t, uint32_t>>(phases, {millis, millis})};
        g.sprites.assign(g.spriteCount(), 1);
        return g;
    };
    datwriter::File file;
    file.items = {Entry{}};
    file.creatures = {
        Entry{{}, {group(0, 4, 100, 2)}},
        Entry{{}, {group(0, 2, 1000), group(1, 3, 100)}},
        Entry{{}, {group(0, 3, 100)}},
        Entry{{datwriter::Attribute::flag(ThingAttrAnimateAlways)}, {group(0, 3, 100)}},
    };
    return datwriter::fileBytes(file, datwriter::Layout::of(860, true, true, true));
}

// The outfit world's sprite with the animated types in place of its own.
class AnimatedOutfitDrawTest : public OutfitDrawTest
{
protected:
    void SetUp() override
    {
        OutfitDrawTest::SetUp();
        g_things.init();
        for(const int feature : {18, 59, 71})
            writableFeatures().set(feature, true);
        FileStream stream("/animated.dat", animatedTypeFile());
        g_things.readDat(stream);
        writableFeatures().reset();
        // 1400 ms into the idle cycle of 2000: idle phase 1; 402 ms into a
        // cycle of 3 x 333: timed phase 1.
        m_clock->setMillis(1001400);
    }

    // The first frame drawn for the outfit facing south (pattern column 2).
    static Drawn firstDrawn(const Outfit& outfit, int animationPhase, bool animate, bool preview)
    {
        currentDrawQueue = std::make_shared<DrawQueue>();
        Point dest(100, 100);
        outfit.draw(dest, Qln::South, animationPhase, animate, nullptr, preview);
        const std::vector<Drawn> frames = drawn();
        return frames.empty() ? Drawn{} : frames.front();
    }
};

struct PhaseCase
{
    const char* what;
    int32_t look, mount, wings;
    int animationPhase;
    bool animate, preview;
    int32_t partType; // the first part drawn: the mount, else the wings, else the body
    int phase;
};

} // namespace

// The phase rules of the look (body), the mount and the wings for types with
// and without an idle animation.
TEST_F(AnimatedOutfitDrawTest, PhasesOfIdleAndMovingAnimations)
{
    ASSERT_TRUE(rawCreatureType(Idler)->getIdleAnimator());
    ASSERT_FALSE(rawCreatureType(Plain)->getIdleAnimator());
    // Each phase is a frame of its own, so a wrong phase shows.
    for(int phase = 1; phase < 5; ++phase)
        ASSERT_NE(expected(Part{Idler, Point(100, 100), 2, 0, 0, 0, phase}), expected(Part{Idler, Point(100, 100), 2, 0, 0, 0, phase - 1}));
    const PhaseCase cases[] = {
        // The body: the idle phase while standing, the moving phases after the idle ones while walking.
        {"idle body standing", Idler, 0, 0, 0, true, false, Idler, 1},
        {"idle body walking", Idler, 0, 0, 2, true, false, Idler, 3},
        {"idle body not animated", Idler, 0, 0, 2, false, false, Idler, 2},
        {"plain body keeps the walk phase", Plain, 0, 0, 2, true, false, Plain, 2},
        {"always-animated body runs on the clock", Always, 0, 0, 0, true, false, Always, 1},
        // The mount: the same idle rule; a previewed mount without one runs on the clock, one ahead unless always animated.
        {"idle mount standing", Rider, Idler, 0, 0, true, false, Idler, 1},
        {"idle mount walking", Rider, Idler, 0, 2, true, false, Idler, 3},
        {"idle mount not animated", Rider, Idler, 0, 2, false, false, Idler, 2},
        {"plain mount keeps the walk phase", Rider, Plain, 0, 2, true, false, Plain, 2},
        {"previewed plain mount", Rider, Plain, 0, 0, true, true, Plain, 2},
        {"previewed always-animated mount", Rider, Always, 0, 0, true, true, Always, 1},
        // The wings: the idle rule, else the clock when always animated, else the walk phase.
        {"idle wings standing", Rider, 0, Idler, 0, true, false, Idler, 1},
        {"idle wings walking", Rider, 0, Idler, 2, true, false, Idler, 3},
        {"always-animated wings", Rider, 0, Always, 0, true, false, Always, 1},
        {"plain wings keep the walk phase", Rider, 0, Plain, 2, true, false, Plain, 2},
        {"wings not animated", Rider, 0, Always, 2, false, false, Always, 2},
    };
    for(const PhaseCase& c : cases) {
        Outfit outfit = look(c.look);
        outfit.mount = c.mount;
        outfit.wings = c.wings;
        const Drawn frame = firstDrawn(outfit, c.animationPhase, c.animate, c.preview);
        EXPECT_NE(frame.texture, nullptr) << c.what;
        EXPECT_EQ(frame, expected(Part{c.partType, Point(100, 100), 2, 0, 0, 0, c.phase})) << c.what;
    }
}
