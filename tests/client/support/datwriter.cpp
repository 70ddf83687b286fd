/*
 * Builds the bytes of a thing-type file by appending to strings, each level on top of the one
 * below: fileBytes writes the header and calls entryBytes per entry, which writes the attributes
 * and hands each frame group to putGroup. The same Layout is passed all the way down and decides
 * which optional bytes appear, so a reader has to assume that layout to stay aligned. No state is
 * kept between calls. Counts must fit their fields, as the casts narrow them without a check.
 */
#include "datwriter.h"

namespace datwriter {

void putU8(std::string& out, uint8_t value) { out.push_back(static_cast<char>(value)); }

void putU16(std::string& out, uint16_t value)
{
    // The cast keeps the low byte, which goes first: 0x1234 becomes 34 12.
    putU8(out, static_cast<uint8_t>(value));
    putU8(out, static_cast<uint8_t>(value >> 8));
}

void putU32(std::string& out, uint32_t value)
{
    putU16(out, static_cast<uint16_t>(value));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

void putString(std::string& out, const std::string& text)
{
    putU16(out, static_cast<uint16_t>(text.size()));
    out += text;
}

Attribute Attribute::u16(uint8_t byte, uint16_t value)
{
    Attribute attr{byte, {}};
    putU16(attr.payload, value);
    return attr;
}

Attribute Attribute::light(uint8_t byte, uint16_t intensity, uint16_t color)
{
    Attribute attr{byte, {}};
    putU16(attr.payload, intensity);
    putU16(attr.payload, color);
    return attr;
}

Attribute Attribute::displacement(uint8_t byte, uint16_t x, uint16_t y)
{
    Attribute attr{byte, {}};
    putU16(attr.payload, x);
    putU16(attr.payload, y);
    return attr;
}

Attribute Attribute::market(uint8_t byte, uint16_t category, uint16_t tradeAs, uint16_t showAs, const std::string& name,
                            uint16_t restrictVocation, uint16_t requiredLevel)
{
    Attribute attr{byte, {}};
    putU16(attr.payload, category);
    putU16(attr.payload, tradeAs);
    putU16(attr.payload, showAs);
    putString(attr.payload, name);
    putU16(attr.payload, restrictVocation);
    putU16(attr.payload, requiredLevel);
    return attr;
}

Attribute Attribute::directionOffsets(uint8_t byte, const std::array<std::pair<uint16_t, uint16_t>, 4>& offsets)
{
    Attribute attr{byte, {}};
    // East is at index 1 and south at 2, so this order puts south before east.
    for(int direction : {0, 2, 1, 3}) {
        putU16(attr.payload, offsets[direction].first);
        putU16(attr.payload, offsets[direction].second);
    }
    return attr;
}

uint64_t FrameGroup::spriteCount(bool withPatternZ) const
{
    // The first factor widens the whole product to 64 bits, which seven 8-bit factors cannot
    // overflow. A 2 x 2 group with patternX 4, 3 phases and ones elsewhere holds 48 ids.
    return uint64_t(width) * height * layers * patternX * patternY * (withPatternZ ? patternZ : 1) * phases;
}

std::string animatorBytes(const AnimatorRecord& record, int phases)
{
    std::string out;
    putU8(out, record.asyncByte);
    putU32(out, static_cast<uint32_t>(record.loopCount));
    putU8(out, static_cast<uint8_t>(record.startPhase));
    // The loop follows the phase count, not the list: with two durations and three phases the
    // third gets 100 to 100, and surplus durations are dropped.
    for(int i = 0; i < phases; ++i) {
        const auto duration = i < static_cast<int>(record.durations.size()) ? record.durations[i]
                                                                            : std::pair<uint32_t, uint32_t>(100, 100);
        putU32(out, duration.first);
        putU32(out, duration.second);
    }
    return out;
}

namespace {

void putGroup(std::string& out, const FrameGroup& group, const Layout& layout, bool withType)
{
    if(withType)
        putU8(out, group.type);
    putU8(out, group.width);
    putU8(out, group.height);
    if(group.width > 1 || group.height > 1)
        putU8(out, group.realSize);
    putU8(out, group.layers);
    putU8(out, group.patternX);
    putU8(out, group.patternY);
    if(layout.patternZ)
        putU8(out, group.patternZ);
    putU8(out, group.phases);
    // A single-phase group gets no record, even if its animator is set.
    if(group.phases > 1 && layout.animators)
        out += animatorBytes(group.animator.value_or(AnimatorRecord{}), group.phases);

    auto putSprite = [&](uint32_t id) {
        if(layout.wideSpriteIds)
            putU32(out, id);
        else
            putU16(out, static_cast<uint16_t>(id));
    };
    // The length of a given list is not compared with spriteCount, so matching the dimensions is
    // up to the caller.
    if(!group.sprites.empty()) {
        for(uint32_t id : group.sprites)
            putSprite(id);
    } else {
        // Pattern z multiplies the count only if its byte was written above, which keeps the ids
        // in step with the dimensions in the file.
        for(uint64_t i = 0; i < group.spriteCount(layout.patternZ); ++i)
            putSprite(static_cast<uint32_t>(group.firstSprite + i));
    }
}

} // namespace

std::string entryBytes(const Entry& entry, const Layout& layout, bool creature)
{
    std::string out;
    for(const Attribute& attr : entry.attributes) {
        putU8(out, attr.byte);
        out += attr.payload;
    }
    // Closes the attribute list, even an empty one.
    putU8(out, 255);

    // Without this, several groups are written back to back with neither count nor type.
    const bool groups = creature && layout.creatureGroups;
    if(groups)
        putU8(out, static_cast<uint8_t>(entry.groups.size()));
    for(const FrameGroup& group : entry.groups)
        putGroup(out, group, layout, groups);
    return out;
}

std::string fileBytes(const File& file, const Layout& layout)
{
    std::string out;
    putU32(out, file.signature);
    // The field holds the last item id, not a count: ids start at 100, so three items give 102 and
    // none gives 99.
    putU16(out, static_cast<uint16_t>(99 + file.items.size()));
    putU16(out, static_cast<uint16_t>(file.creatures.size()));
    putU16(out, static_cast<uint16_t>(file.effects.size()));
    putU16(out, static_cast<uint16_t>(file.missiles.size()));
    for(const Entry& entry : file.items)
        out += entryBytes(entry, layout);
    for(const Entry& entry : file.creatures)
        out += entryBytes(entry, layout, true);
    for(const Entry& entry : file.effects)
        out += entryBytes(entry, layout);
    for(const Entry& entry : file.missiles)
        out += entryBytes(entry, layout);
    return out;
}

} // namespace datwriter
