/*
 * Encodes thing type entries to bytes, reads them back through ThingType and compares the
 * resulting fields. useVersion has to come before a read, since it settles the layout the writer
 * uses and how the reader treats the bytes. read then gives the type, while readError gives the
 * error text, or an empty string when the entry reads. The later tests cover size limits,
 * truncated bytes and text overrides applied after the binary read.
 */
#include "thingtypetest.h"

#include <framework/markup/vkmlexception.h>
#include <framework/markup/vkmlnode.h>

#include <set>

using datwriter::Attribute;
using datwriter::Entry;
using datwriter::FrameGroup;

namespace {

// Payload-bearing attributes with recognisable values.
Attribute light(uint8_t byte) { return Attribute::light(byte, 0x0107, 0x02C8); } // intensity 7, colour 200
Attribute displacement(uint8_t byte) { return Attribute::displacement(byte, 3, 4); }
Attribute market(uint8_t byte) { return Attribute::market(byte, 5, 2001, 2002, "sword", 3, 40); }
Attribute offsets(uint8_t byte) { return Attribute::directionOffsets(byte, {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}}); }
Attribute ground(uint8_t byte) { return Attribute::u16(byte, 150); }
Attribute flag(uint8_t byte) { return Attribute::flag(byte); }

// Collects the ids a type holds after reading, which can differ from the bytes written. The
// counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
std::set<int> presentAttributes(const ThingType& type)
{
    std::set<int> present;
    for(int id = 0; id < 256; ++id)
        if(type.hasAttribute(static_cast<uint8_t>(id)))
            present.insert(id);
    return present;
}

} // namespace

// Each case writes the attribute bytes of its version and expects the common ids they are turned
// into. A payload read with the wrong length would also shift the frame group behind the
// attributes, which is why its sprites are compared too.
TEST_F(ThingTypeFile, AttributeBytesByVersionBand)
{
    struct Case {
        int version;
        bool wideSprites;
        std::vector<Attribute> attributes;
        std::set<int> expected;
    };
    // Below 740 the bytes equal the ids: light is 21 and elevation 25.
    const std::vector<Attribute> below740 = {ground(0), flag(4), light(21), flag(24), Attribute::u16(25, 12),
                                             market(33), offsets(38)};
    const std::vector<Attribute> from740 = {ground(0), flag(4), flag(5), flag(6), Attribute::u16(7, 300), flag(15),
                                            light(16), flag(17), Attribute::u16(19, 12), flag(20),
                                            Attribute::u16(22, 99), flag(23), flag(25), flag(28), market(33),
                                            offsets(38)};
    // Listed in the order of from740's bytes: 4 becomes 5, 5 becomes 7, light's 16 becomes 21, 17
    // becomes 252 and elevation's 19 becomes 25.
    const std::set<int> from740Ids = {0, 5, 7, 6, 8, 16, 21, 252, 25, 24, 28, 20, 17, 27, 33, 38};
    // Byte 23 comes back as 252 and 39 as 38; the others keep their number.
    const std::vector<Attribute> from755 = {ground(0), light(21), flag(22), flag(23), displacement(24), market(33),
                                            offsets(39)};
    // Byte 8 becomes 254 and the bytes after it move down by one: 9 to 8, light's 22 to 21, 39 to
    // 38.
    const std::vector<Attribute> from780 = {ground(0), flag(8), Attribute::u16(9, 300), flag(17), light(22),
                                            displacement(25), market(34), offsets(39)};
    // These bytes are already the ids; 101 and 200 show that high flags pass through unchanged.
    const std::vector<Attribute> from860 = {ground(0), Attribute::u16(8, 300), light(21), displacement(24),
                                            market(33), offsets(38), flag(101), flag(200)};
    // Byte 16 becomes 253 and the bytes after it move down by one, such as 17 to 16.
    const std::vector<Attribute> from1000 = {ground(0), flag(16), flag(17), light(22), displacement(25), market(34),
                                             offsets(39)};
    // Versions sit on both sides of each band edge, such as 754 and 755, and the sprite id width
    // alternates so that both widths are read.
    const std::vector<Case> cases = {
        {739, false, below740, {0, 4, 21, 24, 25, 33, 38}},
        {740, false, from740, from740Ids},
        {754, true, from740, from740Ids},
        {755, false, from755, {0, 21, 22, 252, 24, 33, 38}},
        {779, true, from755, {0, 21, 22, 252, 24, 33, 38}},
        {780, true, from780, {0, 254, 8, 16, 21, 24, 33, 38}},
        {859, false, from780, {0, 254, 8, 16, 21, 24, 33, 38}},
        {860, true, from860, {0, 8, 21, 24, 33, 38, 101, 200}},
        {999, false, from860, {0, 8, 21, 24, 33, 38, 101, 200}},
        {1000, true, from1000, {0, 253, 16, 21, 24, 33, 38}},
        {1100, false, from1000, {0, 253, 16, 21, 24, 33, 38}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(c.version, c.wideSprites);
        // 70000 does not fit in 16 bits, so narrow ids come back from 70000 - 65536 = 4464 on and
        // wide ids from 70000.
        Entry entry{c.attributes, {FrameGroup{.width = 2, .patternZ = 2, .firstSprite = 70000}}};
        ThingTypePtr type = read(entry);

        EXPECT_EQ(presentAttributes(*type), c.expected);
        EXPECT_EQ(type->getGroundSpeed(), 150);
        EXPECT_EQ(type->getLight().intensity, 7);
        EXPECT_EQ(type->getLight().color, 200);
        // Before 755 displacement is a bare flag without a payload, and the type falls back to (8,
        // 8).
        EXPECT_EQ(type->getDisplacement(), c.version >= 755 ? Point(3, 4) : Point(8, 8));
        // MarketData orders its members unlike the bytes; the distinct values 2001 and 2002 expose
        // a swap.
        EXPECT_EQ(type->getMarketData(), (MarketData{"sword", 5, 40, 3, 2002, 2001}));
        EXPECT_EQ(type->getDirectionOffsets(), (std::array<Point, 4>{Point(1, 2), Point(3, 4), Point(5, 6), Point(7, 8)}));
        if(c.expected.contains(ThingAttrWritable)) {
            EXPECT_EQ(type->getMaxTextLength(), 300);
        }
        if(c.expected.contains(ThingAttrElevation)) {
            EXPECT_EQ(type->getElevation(), 12);
        }
        if(c.expected.contains(ThingAttrMinimapColor)) {
            EXPECT_EQ(type->getMinimapColor(), 99);
        }

        // the frame group after the attributes: pattern z only from 755
        const int patternZ = c.version >= 755 ? 2 : 1;
        EXPECT_EQ(type->getNumPatternZ(), patternZ);
        std::vector<uint32_t> sprites;
        // Width 2 times pattern z gives two ids below 755 and four from there on.
        for(int i = 0; i < 2 * patternZ; ++i)
            sprites.push_back(c.wideSprites ? 70000 + i : uint16_t(70000 + i));
        EXPECT_EQ(type->getSprites(), sprites);
    }
}

TEST_F(ThingTypeFile, EntryFieldsAndDefaults)
{
    // A type that was never read is null and carries these defaults; its size is (-1, -1), not
    // zero.
    ThingType empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.getCategory(), ThingCategoryInvalid);
    EXPECT_EQ(empty.getSize(), Size(-1, -1));
    EXPECT_EQ(empty.getOpacity(), 1.0f);
    EXPECT_EQ(empty.getLight(), Light());
    EXPECT_EQ(empty.getMarketData(), MarketData());
    EXPECT_EQ(empty.getMaxTextLength(), 0);

    useVersion(860);
    // At 860 the bytes are the ids, so flag 15 is the not-pathable attribute that the toggles at
    // the end start from.
    ThingTypePtr type = read({{Attribute::u16(8, 10), Attribute::u16(9, 20), Attribute::u16(32, 4), flag(15)},
                              {FrameGroup{.width = 2, .height = 3, .realSize = 64, .layers = 2, .patternX = 4,
                                          .patternY = 1, .patternZ = 1, .phases = 1}}},
                             ThingCategoryEffect);
    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getId(), 100);
    EXPECT_EQ(type->getCategory(), ThingCategoryEffect);
    EXPECT_EQ(type->getSize(), Size(2, 3));
    EXPECT_EQ(type->getRealSize(), 64);
    EXPECT_EQ(type->getLayers(), 2);
    EXPECT_EQ(type->getNumPatternX(), 4);
    EXPECT_EQ(type->getAnimationPhases(), 1);
    // A 2 x 3 picture x 2 layers x 4 x 1 x 1 patterns x 1 phase = 48.
    EXPECT_EQ(type->getSprites().size(), 48u);
    EXPECT_EQ(type->getMaxTextLength(), 20); // writable-once wins
    EXPECT_EQ(type->getClothSlot(), 4);
    EXPECT_EQ(type->phaseTextures().size(), 1u);
    EXPECT_EQ(type->phaseFrameOffsets().size(), 1u);

    EXPECT_TRUE(type->isNotPathable());
    // Pathable is the inverse of the attribute: true clears not-pathable and false sets it again.
    type->setPathable(true);
    EXPECT_FALSE(type->isNotPathable());
    type->setPathable(false);
    EXPECT_TRUE(type->isNotPathable());
}

TEST_F(ThingTypeFile, RealSizeByteOnlyForLargerPictures)
{
    useVersion(860);
    // A 1 x 1 picture ends with real size 0 although the group says 99; one side above 1 is enough
    // for the value to be carried.
    EXPECT_EQ(read({{}, {FrameGroup{.width = 1, .height = 1, .realSize = 99}}})->getRealSize(), 0);
    EXPECT_EQ(read({{}, {FrameGroup{.width = 2, .height = 1, .realSize = 64}}})->getRealSize(), 64);
    EXPECT_EQ(read({{}, {FrameGroup{.width = 1, .height = 2, .realSize = 48}}})->getRealSize(), 48);
}

TEST_F(ThingTypeFile, AnimationRecords)
{
    useVersion(1098, true, true);
    // One phase gets no animator, even with animation records switched on.
    EXPECT_FALSE(read({{}, {FrameGroup{.phases = 1}}})->getAnimator());
    ThingTypePtr animated = read({{}, {FrameGroup{.phases = 3, .animator = datwriter::AnimatorRecord{0, 4, 1, {}}}}});
    ASSERT_TRUE(animated->getAnimator());
    EXPECT_EQ(animated->getAnimator()->getLoopCount(), 4);
    EXPECT_EQ(animated->getAnimationPhases(), 3);
    EXPECT_EQ(animated->phaseTextures().size(), 3u);

    useVersion(1098, true, false);
    EXPECT_FALSE(read({{}, {FrameGroup{.phases = 3}}})->getAnimator());
}

TEST_F(ThingTypeFile, CreatureFrameGroups)
{
    // The last switch adds frame groups to creature entries; type 0 is idle and type 1 moving.
    useVersion(1098, true, true, true);
    // Different loop counts, 1 and 2, tell which record ended up in which animator.
    const datwriter::AnimatorRecord idleRecord{0, 1, 0, {}};
    const datwriter::AnimatorRecord movingRecord{0, 2, 0, {}};

    // an idle animator alone becomes the animator
    ThingTypePtr idleOnly = read({{}, {FrameGroup{.type = 0, .phases = 2, .animator = idleRecord},
                                       FrameGroup{.type = 1, .phases = 1}}},
                                 ThingCategoryCreature);
    ASSERT_TRUE(idleOnly->getAnimator());
    EXPECT_EQ(idleOnly->getAnimator()->getLoopCount(), 1);
    EXPECT_FALSE(idleOnly->getIdleAnimator());
    // The phases of the groups add up: 2 + 1.
    EXPECT_EQ(idleOnly->getAnimationPhases(), 3);

    ThingTypePtr both = read({{}, {FrameGroup{.type = 0, .phases = 2, .animator = idleRecord},
                                   FrameGroup{.type = 1, .phases = 2, .animator = movingRecord}}},
                             ThingCategoryCreature);
    // With both records the moving one is the main animator and the idle one is kept beside it.
    ASSERT_TRUE(both->getAnimator() && both->getIdleAnimator());
    EXPECT_EQ(both->getAnimator()->getLoopCount(), 2);
    EXPECT_EQ(both->getIdleAnimator()->getLoopCount(), 1);

    // another group type keeps no animator
    EXPECT_FALSE(read({{}, {FrameGroup{.type = 2, .phases = 2}}}, ThingCategoryCreature)->getAnimator());

    // items never carry a group count, whatever the feature says
    EXPECT_EQ(read({{}, {FrameGroup{.width = 2}}})->getSize(), Size(2, 1));
}

TEST_F(ThingTypeFile, SmallerGroupsAreWidenedToTheLargest)
{
    useVersion(1098, true, false, true);
    // idle 1 x 1 in two phases, moving 2 x 2
    ThingTypePtr type = read({{}, {FrameGroup{.type = 0, .phases = 2, .sprites = {11, 12}},
                                   FrameGroup{.type = 1, .width = 2, .height = 2, .sprites = {21, 22, 23, 24}}}},
                             ThingCategoryCreature);
    EXPECT_EQ(type->getSize(), Size(2, 2));
    // The 1 x 1 ids take the first of four slots in each phase and 0 fills the rest, so two idle
    // phases and one moving phase give 3 x 4 = 12 ids.
    EXPECT_EQ(type->getSprites(), (std::vector<uint32_t>{11, 0, 0, 0, 12, 0, 0, 0, 21, 22, 23, 24}));

    // column fastest: a 1 x 2 picture keeps its rows
    type = read({{}, {FrameGroup{.type = 0, .width = 1, .height = 2, .sprites = {11, 12}},
                      FrameGroup{.type = 1, .width = 2, .height = 2, .sprites = {21, 22, 23, 24}}}},
                ThingCategoryCreature);
    // In a width of 2, row 1 starts at index 2, so 12 moves there and the added column gets 0.
    EXPECT_EQ(type->getSprites(), (std::vector<uint32_t>{11, 0, 12, 0, 21, 22, 23, 24}));

    // a group with no width holds no pictures
    type = read({{}, {FrameGroup{.type = 0, .width = 0, .height = 1},
                      FrameGroup{.type = 1, .width = 2, .height = 2, .sprites = {21, 22, 23, 24}}}},
                ThingCategoryCreature);
    EXPECT_EQ(type->getSize(), Size(2, 2));
    EXPECT_EQ(type->getSprites(), (std::vector<uint32_t>{21, 22, 23, 24}));

    // groups differing in patterns keep a shorter list: the merge widens only the pictures
    type = read({{}, {FrameGroup{.type = 0, .sprites = {11}},
                      FrameGroup{.type = 1, .width = 2, .height = 2, .patternX = 4, .firstSprite = 21}}},
                ThingCategoryCreature);
    // The single id widens to 4 slots and the other group brings 2 x 2 x 4 = 16, ids 21 to 36. The
    // largest counts over two phases would ask for 32, so code that indexes this list must check
    // its length.
    const std::vector<uint32_t> sprites = type->getSprites();
    ASSERT_EQ(sprites.size(), 4u + 16);
    EXPECT_EQ(std::vector<uint32_t>(sprites.begin(), sprites.begin() + 5), (std::vector<uint32_t>{11, 0, 0, 0, 21}));
    EXPECT_EQ(sprites.back(), 36u);
}

// The limit of 4096 applies to the ids read, summed over the groups, and again to the list after
// widening. In the last two checks, 1 x 64 and 64 x 1 would grow to 2 x 4096 = 8192, while 1 x 32
// and 32 x 1 with two patterns grow to 2 x 32 x 32 x 2 = 4096.
TEST_F(ThingTypeFile, SpriteLimit)
{
    useVersion(1098);
    EXPECT_EQ(read({{}, {FrameGroup{.width = 64, .height = 64}}})->getSprites().size(), 4096u);
    const std::string tooMany = "a thing type has more than 4096 sprites";
    // 17 x 241 = 4097, one over the limit.
    EXPECT_EQ(readError(datwriter::entryBytes({{}, {FrameGroup{.width = 17, .height = 241}}}, layout)), tooMany);
    // 146 x 215 x 86 x 43 x 37 is 2^32 + 844
    const FrameGroup wrapping{.width = 146, .height = 215, .layers = 86, .patternX = 43, .patternY = 37,
                              .sprites = std::vector<uint32_t>(844, 1)};
    // A product kept in 32 bits would wrap to 844 and pass. That many ids are written, so such a
    // reader would not even run out of bytes.
    EXPECT_EQ(readError(datwriter::entryBytes({{}, {wrapping}}, layout)), tooMany);

    // the limit holds for all groups together
    useVersion(1098, true, false, true);
    EXPECT_EQ(readError(datwriter::entryBytes({{}, {FrameGroup{.width = 64, .height = 32},
                                                    FrameGroup{.type = 1, .width = 64, .height = 32}}},
                                              layout, true),
                        ThingCategoryCreature),
              "");
    // The first two groups fill the limit with 2 x 64 x 32 = 4096; the third group's single id
    // makes 4097.
    EXPECT_EQ(readError(datwriter::entryBytes({{}, {FrameGroup{.width = 64, .height = 32},
                                                    FrameGroup{.type = 1, .width = 64, .height = 32, .phases = 1},
                                                    FrameGroup{.type = 1}}},
                                              layout, true),
                        ThingCategoryCreature),
              tooMany);

    // 1 x 64 and 64 x 1 pictures read as 128 ids but widen to 64 x 64 each
    EXPECT_EQ(readError(datwriter::entryBytes({{}, {FrameGroup{.width = 1, .height = 64},
                                                    FrameGroup{.type = 1, .width = 64, .height = 1}}},
                                              layout, true),
                        ThingCategoryCreature),
              "a thing type has more than 4096 sprites once its frame groups are widened");
    // exactly 4096 once widened still reads
    EXPECT_EQ(read({{}, {FrameGroup{.width = 1, .height = 32, .patternX = 2},
                         FrameGroup{.type = 1, .width = 32, .height = 1, .patternX = 2}}},
                   ThingCategoryCreature)->getSprites().size(),
              4096u);
}

TEST_F(ThingTypeFile, AttributeLimit)
{
    useVersion(860);
    // 254 attributes are accepted and the 255th is refused. Repeats of one attribute are allowed,
    // but each one counts.
    EXPECT_EQ(read({std::vector<Attribute>(254, flag(2))})->isOnBottom(), true);
    EXPECT_EQ(readError(datwriter::entryBytes({std::vector<Attribute>(255, flag(2))}, layout), ThingCategoryMissile),
              "corrupt data (id: 100, category: 3, count: 255, lastAttr: 2)");
    // the last id is the remapped one
    useVersion(1000);
    std::vector<Attribute> attributes(254, flag(2));
    attributes.push_back(light(22));
    EXPECT_EQ(readError(datwriter::entryBytes({attributes}, layout)),
              "corrupt data (id: 100, category: 0, count: 255, lastAttr: 21)");
    // the chargeable byte of 780 to 859 is not counted
    useVersion(800);
    attributes.assign(254, flag(2));
    // The entry now holds 255 attributes, yet it reads because byte 8 is left out of the count.
    attributes.push_back(flag(8));
    EXPECT_TRUE(read({attributes})->isChargeable());
}

TEST_F(ThingTypeFile, TruncatedEntryGivesTheReadError)
{
    useVersion(1098, true, true);
    const std::string bytes = datwriter::entryBytes(
        {{market(33)}, {FrameGroup{.width = 2, .phases = 2, .animator = datwriter::AnimatorRecord{}}}}, layout);
    // The uncut entry must read, or the errors below would say nothing about the cut.
    ASSERT_EQ(readError(bytes), "");
    // The cuts leave nothing at all, a few bytes, or nearly everything; the casts give the braced
    // list a single element type.
    for(size_t cut : {size_t(0), size_t(3), size_t(12), bytes.size() - 30, bytes.size() - 1})
        EXPECT_EQ(readError(bytes.substr(0, cut)), "in file 'test.dat': read failed") << cut;
}

TEST_F(ThingTypeFile, VkmlOverrides)
{
    useVersion(860);
    ThingTypePtr type = read({{flag(ThingAttrFullGround)}});
    ThingTypePtr plain = read({{}});

    auto node = VKMLNode::create("100");
    node->writeAt("opacity", "0.5");
    // A false value is stored and the attribute stays present, unlike full-ground below, where
    // false removes it.
    node->writeAt("notprewalkable", "false");
    node->writeAt("image", "/images/things/chest");
    // A key the type does not know is passed over without an error.
    node->writeAt("unknown", "whatever");
    type->unserializeVkml(node);
    EXPECT_FLOAT_EQ(type->getOpacity(), 0.5f);
    EXPECT_TRUE(type->hasAttribute(ThingAttrNotPreWalkable));
    EXPECT_FALSE(type->getAttributes().get<bool>(ThingAttrNotPreWalkable));
    EXPECT_EQ(type->getCustomImage(), "/images/things/chest");

    auto fullGround = [](const std::string& value) {
        auto node = VKMLNode::create("100");
        node->writeAt("full-ground", value);
        return node;
    };
    type->unserializeVkml(fullGround("false"));
    EXPECT_FALSE(type->isFullGround());
    // False on a type without the attribute must add nothing, not even a stored false.
    plain->unserializeVkml(fullGround("false"));
    EXPECT_EQ(presentAttributes(*plain), std::set<int>{});
    plain->unserializeVkml(fullGround("true"));
    EXPECT_TRUE(plain->isFullGround());

    auto bad = VKMLNode::create("100");
    // Text that is no number, or below no boolean, throws instead of falling back to a default.
    bad->writeAt("opacity", "dim");
    EXPECT_THROW(type->unserializeVkml(bad), VKMLException);
    auto badBool = VKMLNode::create("100");
    badBool->writeAt("notprewalkable", "maybe");
    EXPECT_THROW(type->unserializeVkml(badBool), VKMLException);
}
