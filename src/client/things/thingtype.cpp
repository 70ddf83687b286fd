/*
 * Fills a thing type from the binary type stream and can override some values from a VKML node.
 * unserialize reads the attributes and then the frame groups, because each read starts where the
 * last one ended. The session's client version and the feature switches decide which bytes are
 * expected, so they must be right before loading starts. The sprite ids of all groups go into one
 * flat list, which mergeFrameGroups widens when the group sizes call for it. Counts beyond the
 * limits raise an exception.
 */
#include "thingtype.h"
#include "pathfactsepoch.h"
#include "thingtypereader.h"
#include "sessionstate.h"

#include <framework/core/clock.h>
#include <framework/core/filestream.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

// Feature switches the thing-type file depends on.

constexpr uint64_t MaxSpritesPerType = 4096;
constexpr int MaxAttributesPerType = 255;

// The attribute byte of the file, numbered for the client version, as the
// attribute id it stands for.
int remapAttribute(int attr, int version)
{
    if(version >= 1000) {
        // Byte 16 stands apart here and the bytes above it move down by one, so 17 becomes 16.
        if(attr == 16)
            return ThingAttrFlag253;
        return attr > 16 ? attr - 1 : attr;
    }
    if(version >= 860)
        return attr;
    // Covers 780 to 859. readAttributes takes byte 8 out before calling, so the ones above it
    // close the gap: 9 becomes 8.
    if(version >= 780)
        return attr > 8 ? attr - 1 : attr;
    if(version >= 755) {
        if(attr == 23)
            return ThingAttrFlag252;
        if(attr == 39)
            return ThingAttrDirectionOffsets;
        return attr;
    }
    if(version >= 740) {
        // From 1 to 15 the bytes move up by one, so 4 becomes 5, except 5 and 6, which must be
        // caught before the general rule.
        if(attr >= 1 && attr <= 15) {
            if(attr == 5)
                return ThingAttrMultiUse;
            if(attr == 6)
                return ThingAttrForceUse;
            return attr + 1;
        }
        switch(attr) {
            case 16: return ThingAttrLight;
            case 17: return ThingAttrFlag252;
            case 18: return ThingAttrFullGround;
            case 19: return ThingAttrElevation;
            case 20: return ThingAttrDisplacement;
            case 22: return ThingAttrMinimapColor;
            case 23: return ThingAttrRotateable;
            case 24: return ThingAttrLyingCorpse;
            case 25: return ThingAttrHangable;
            case 26: return ThingAttrHookSouth;
            case 27: return ThingAttrHookEast;
            case 28: return ThingAttrAnimateAlways;
            // Bytes not listed, 0 and 21 among them, pass through unchanged.
            default: return attr;
        }
    }
    return attr;
}

} // namespace

void ThingType::unserialize(uint16_t clientId, ThingCategory category, FileStream& stream)
{
    m_null = false;
    m_id = clientId;
    m_category = category;
    ThingTypeReader reader(stream);
    try {
        readAttributes(reader);
        readFrameGroups(reader);
    } catch(...) {
        // The reader is synced on the failing path as on the normal one, before the error goes on
        // to the caller. Values read up to then stay in the type, and m_null is already false.
        reader.sync();
        throw;
    }
    reader.sync();
}

void ThingType::readAttributes(ThingTypeReader& reader)
{
    const int version = g_session.clientVersion;
    int count = 0;
    for(;;) {
        int attr = reader.u8();
        // The end mark is compared as the raw byte, before any renumbering.
        if(attr == ThingLastAttr)
            break;

        // In 780 to 859 the chargeable byte carries nothing and is not counted.
        if(version >= 780 && version <= 859 && attr == 8) {
            m_attribs.set(ThingAttrChargeable, true);
            continue;
        }
        attr = remapAttribute(attr, version);
        const auto id = static_cast<uint8_t>(attr);

        switch(attr) {
            case ThingAttrGround:
            case ThingAttrWritable:
            case ThingAttrWritableOnce:
            case ThingAttrMinimapColor:
            case ThingAttrLensHelp:
            case ThingAttrCloth:
            case ThingAttrUsable:
                m_attribs.set(id, reader.u16());
                break;
            case ThingAttrLight: {
                Light light;
                // The file holds 16 bits, of which the low 8 are kept: 263 would become 7. Both
                // values must be read in this order to stay in step with the stream.
                light.intensity = static_cast<uint8_t>(reader.u16());
                light.color = static_cast<uint8_t>(reader.u16());
                m_attribs.set(id, light);
                break;
            }
            case ThingAttrDisplacement:
                if(version >= 755) {
                    const int x = reader.u16();
                    const int y = reader.u16();
                    m_displacement = Point(x, y);
                } else {
                    // Before 755 no offset is read from the stream, so a fixed one is used;
                    // reading here would swallow the bytes of the next attribute.
                    m_displacement = Point(8, 8);
                }
                m_attribs.set(id, true);
                break;
            case ThingAttrElevation:
                m_elevation = reader.u16();
                m_attribs.set(id, int(m_elevation));
                break;
            case ThingAttrMarket: {
                MarketData market;
                market.category = reader.u16();
                market.tradeAs = reader.u16();
                market.showAs = reader.u16();
                market.name = reader.stream().getString();
                // The string was read from the stream directly, past the reader, so the reader has
                // to resume before its next u16. The animator below needs the same step.
                reader.resume();
                market.restrictVocation = reader.u16();
                market.requiredLevel = reader.u16();
                m_attribs.set(id, market);
                break;
            }
            case ThingAttrDirectionOffsets:
                // stored north, south, east, west
                for(int direction : {0, 2, 1, 3}) {
                    const int x = reader.u16();
                    const int y = reader.u16();
                    rareForWriting().directionOffsets[size_t(direction)] = Point(x, y);
                }
                m_attribs.set(id, true);
                break;
            default:
                // An attribute without a case of its own is taken as a bare flag. One that carries
                // data needs a case that reads it, or its data would be taken for further
                // attributes.
                m_attribs.set(id, true);
                break;
        }

        // The check runs after the attribute is stored and fires when the count reaches 255, so at
        // most 254 counted attributes pass. This also ends the loop on a stream where the end mark
        // does not turn up.
        if(++count >= MaxAttributesPerType)
            stdext::throw_exception(stdext::format("corrupt data (id: %d, category: %d, count: %d, lastAttr: %d)",
                                                   static_cast<int>(m_id), static_cast<int>(m_category), count, attr));
    }
}

void ThingType::readFrameGroups(ThingTypeReader& reader)
{
    const int version = g_session.clientVersion;
    const bool hasFrameGroups = m_category == ThingCategoryCreature && g_features.has(feature::FrameGroups);
    const bool hasDurations = g_features.has(feature::FrameDurations);
    const bool wideSpriteIds = g_features.has(feature::U32SpriteIds);

    const int groupCount = hasFrameGroups ? reader.u8() : 1;
    m_animationPhases = 0;
    // Only several groups are merged: one group needs no record of the sizes.
    std::vector<Size> groupSizes;
    std::vector<uint64_t> groupSpriteCounts;
    if(groupCount > 1) {
        groupSizes.reserve(size_t(groupCount));
        groupSpriteCounts.reserve(size_t(groupCount));
    }

    for(int group = 0; group < groupCount; ++group) {
        const int groupType = hasFrameGroups ? reader.u8() : int(FrameGroupIdle);

        const int width = reader.u8();
        const int height = reader.u8();
        m_size = Size(width, height);
        // The extra byte is present only for a picture larger than one sprite; for 1x1 nothing is
        // read and m_realSize keeps its value.
        if(width > 1 || height > 1)
            m_realSize = reader.u8();
        m_layers = reader.u8();
        m_numPatternX = reader.u8();
        m_numPatternY = reader.u8();
        m_numPatternZ = version >= 755 ? reader.u8() : 1;
        const int phases = reader.u8();
        // Phases add up over the groups, 1 idle and 8 moving giving 9, while layers and patterns
        // are overwritten and end as the last group's. mergeFrameGroups works with those final
        // values.
        m_animationPhases = uint16_t(m_animationPhases + phases);

        if(phases > 1 && hasDurations) {
            AnimatorPtr animator(new Animator);
            animator->unserialize(phases, reader.stream());
            reader.resume();
            if(groupType == FrameGroupIdle)
                m_idleAnimator = animator;
            else if(groupType == FrameGroupMoving)
                m_animator = animator;
        }

        // Seven byte-sized factors: the product can pass 2^32.
        const uint64_t spriteCount = uint64_t(width) * height * m_layers * m_numPatternX * m_numPatternY *
                                     m_numPatternZ * phases;
        const uint64_t first = m_spritesIndex.size();
        // Tested before the resize, so a corrupt header cannot cause a huge allocation. Even seven
        // factors of 255 give about 7e16, which fits 64 bits, so the sum cannot wrap round and
        // slip under the limit.
        if(first + spriteCount > MaxSpritesPerType)
            stdext::throw_exception("a thing type has more than 4096 sprites");

        if(groupCount > 1) {
            groupSizes.push_back(m_size);
            groupSpriteCounts.push_back(spriteCount);
        }
        // Growing the list keeps the ids of earlier groups in place; first is where this group's
        // ids begin.
        m_spritesIndex.resize(first + spriteCount);
        reader.ids(m_spritesIndex.data() + first, spriteCount, wideSpriteIds);
    }

    if(groupSizes.size() > 1)
        mergeFrameGroups(groupSizes, groupSpriteCounts);

    // Without frame groups the single group counts as idle, so its animator lands in
    // m_idleAnimator. Moving it over means that a type with just one of these animators has it in
    // m_animator.
    if(m_idleAnimator && !m_animator) {
        m_animator = m_idleAnimator;
        m_idleAnimator = nullptr;
    }

    // Atlases built from an earlier sprite list would no longer match the new ids and sizes.
    releaseTextures();
    m_lastUse = static_cast<int64_t>(g_clock.seconds());
}

void ThingType::releaseTextures()
{
    m_phaseAtlases.reset();
    m_texturesBuilt = false;
}

// Takes its length from m_animationPhases, so it has to run after readFrameGroups has summed the
// phases.
void ThingType::makePhaseAtlases() { m_phaseAtlases = std::make_unique<PhaseAtlases>(size_t(m_animationPhases)); }

// Widens every group's pictures to the largest group's size, keeping each
// sprite at its column and row and filling the new cells with sprite id 0.
void ThingType::mergeFrameGroups(const std::vector<Size>& groupSizes, const std::vector<uint64_t>& groupSpriteCounts)
{
    int maxWidth = 0;
    int maxHeight = 0;
    for(const Size& size : groupSizes) {
        maxWidth = std::max(maxWidth, size.width());
        maxHeight = std::max(maxHeight, size.height());
    }
    // Width and height are maximised separately: groups of 1x2 and 2x1 give 2x2, so both of them
    // are widened.
    m_size = Size(maxWidth, maxHeight);

    const uint64_t expected = uint64_t(maxWidth) * maxHeight * m_layers * m_numPatternX * m_numPatternY *
                              m_numPatternZ * m_animationPhases;
    // The list already has the merged length, as when the groups agree in size, layers and
    // patterns, and stays as read.
    if(expected == m_spritesIndex.size())
        return;

    const uint64_t maxArea = uint64_t(maxWidth) * maxHeight;
    uint64_t mergedCount = 0;
    for(size_t group = 0; group < groupSizes.size(); ++group) {
        // A group's count divided by its area is its number of pictures, and each takes maxArea
        // cells once merged: 32 sprites of 1x1 widened to 2x2 become 128. A zero area is skipped,
        // which also avoids dividing by zero.
        const uint64_t area = uint64_t(groupSizes[group].width()) * groupSizes[group].height();
        if(area == maxArea)
            mergedCount += groupSpriteCounts[group];
        else if(area > 0)
            mergedCount += groupSpriteCounts[group] / area * maxArea;
    }
    // Widening multiplies a small group's count: a type within the limit as read may pass it merged.
    if(mergedCount > MaxSpritesPerType)
        stdext::throw_exception("a thing type has more than 4096 sprites once its frame groups are widened");

    std::vector<uint32_t> merged;
    merged.reserve(size_t(mergedCount));
    size_t source = 0;
    for(size_t group = 0; group < groupSizes.size(); ++group) {
        const int width = groupSizes[group].width();
        const int height = groupSizes[group].height();
        const uint64_t count = groupSpriteCounts[group];
        if(width == maxWidth && height == maxHeight) {
            merged.insert(merged.end(), m_spritesIndex.begin() + source, m_spritesIndex.begin() + source + count);
        } else if(width > 0 && height > 0) {
            const uint64_t area = uint64_t(width) * height;
            const uint64_t blocks = count / area;
            for(uint64_t block = 0; block < blocks; ++block) {
                const size_t blockStart = merged.size();
                // The whole block is zeroed first and only the old cells are written over. A 1x2
                // picture in a 2x2 block fills cells 0 and 2 and leaves 1 and 3 at id 0. As
                // ThingAtlas::build counts from the bottom right, the picture keeps that corner
                // and the empty cells lie to the left and above.
                merged.resize(blockStart + maxArea, 0);
                const size_t from = source + block * area;
                for(int y = 0; y < height; ++y)
                    for(int x = 0; x < width; ++x)
                        merged[blockStart + size_t(y) * maxWidth + x] = m_spritesIndex[from + size_t(y) * width + x];
            }
        }
        // Advances by the count as read, not as widened, because source indexes the old list.
        source += count;
    }
    m_spritesIndex.assign(merged);
}

const ThingType::Rare& ThingType::rare() const
{
    // One shared empty object answers for types without rare data, so readers need no null test
    // and nothing is allocated. Writers must go through rareForWriting, which makes the type's own
    // object on first use.
    static const Rare none;
    return m_rare ? *m_rare : none;
}

ThingType::Rare& ThingType::rareForWriting()
{
    if(!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

void ThingType::unserializeVkml(const VKMLNodePtr& node)
{
    // Only the tags tested here have an effect, and others are passed over. If a tag is repeated,
    // the later child wins.
    for(const VKMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if(tag == "opacity")
            m_opacity = child->value<float>();
        else if(tag == "notprewalkable")
            m_attribs.set(ThingAttrNotPreWalkable, child->value<bool>());
        else if(tag == "image")
            rareForWriting().customImage = child->value<std::string>();
        else if(tag == "full-ground") {
            // False removes the attribute, so a node can also take back a flag that unserialize
            // set from the stream.
            if(child->value<bool>())
                m_attribs.set(ThingAttrFullGround, true);
            else
                m_attribs.remove(ThingAttrFullGround);
        }
    }
}

void ThingType::setPathable(bool pathable)
{
    // Reported on each call, even if the flag already has the wanted state. The stored attribute
    // is the negative one, so a type without it counts as pathable.
    pathfacts::changed();
    if(pathable)
        m_attribs.remove(ThingAttrNotPathable);
    else
        m_attribs.set(ThingAttrNotPathable, true);
}

uint16_t ThingType::getMaxTextLength() const
{
    // The write-once length wins when both attributes are present; with neither, the result is 0.
    if(m_attribs.has(ThingAttrWritableOnce))
        return m_attribs.get<uint16_t>(ThingAttrWritableOnce);
    return m_attribs.get<uint16_t>(ThingAttrWritable, 0);
}
