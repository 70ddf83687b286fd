#pragma once

// Writes thing-type files (".dat") for tests and benchmarks, byte by byte
// from the file's layout: a header, then entries of attribute bytes with
// their payloads and frame groups with their sprite ids. The writer knows no
// client versions or features; the caller says which optional bytes exist.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datwriter {

// Little-endian byte appenders.
void putU8(std::string& out, uint8_t value);
void putU16(std::string& out, uint16_t value);
void putU32(std::string& out, uint32_t value);
void putString(std::string& out, const std::string& text); // u16 length, then the bytes

// One attribute as it stands in the file: its byte and its payload.
struct Attribute
{
    uint8_t byte = 0;
    std::string payload;

    static Attribute flag(uint8_t byte) { return {byte, {}}; }
    static Attribute u16(uint8_t byte, uint16_t value);
    // u16 intensity, u16 colour
    static Attribute light(uint8_t byte, uint16_t intensity, uint16_t color);
    // u16 x, u16 y (files of client version 755 and later)
    static Attribute displacement(uint8_t byte, uint16_t x, uint16_t y);
    // u16 category, u16 trade-as, u16 show-as, name, u16 vocation, u16 level
    static Attribute market(uint8_t byte, uint16_t category, uint16_t tradeAs, uint16_t showAs, const std::string& name,
                            uint16_t restrictVocation, uint16_t requiredLevel);
    // Offsets by direction (north, east, south, west); written north, south, east, west.
    static Attribute directionOffsets(uint8_t byte, const std::array<std::pair<uint16_t, uint16_t>, 4>& offsets);
};

// The animation record of a frame group with more than one phase.
struct AnimatorRecord
{
    uint8_t asyncByte = 1; // 0 = asynchronous
    int32_t loopCount = 0;
    int8_t startPhase = 0;
    std::vector<std::pair<uint32_t, uint32_t>> durations{}; // (minimum, maximum) per phase; 100 ms each when empty
};

// The bytes of one animation record for `phases` phases.
std::string animatorBytes(const AnimatorRecord& record, int phases);

struct FrameGroup
{
    uint8_t type = 0; // 0 idle, 1 moving; written only where groups carry a type
    uint8_t width = 1;
    uint8_t height = 1;
    uint8_t realSize = 32; // written only when width or height is above 1
    uint8_t layers = 1;
    uint8_t patternX = 1;
    uint8_t patternY = 1;
    uint8_t patternZ = 1; // written only where the layout has the pattern-z byte
    uint8_t phases = 1;
    std::optional<AnimatorRecord> animator{}; // the default record when the layout needs one
    // Written as given; when empty, spriteCount() ids counting up from firstSprite.
    std::vector<uint32_t> sprites{};
    uint32_t firstSprite = 1;

    // The ids a group holds; without a pattern-z byte in the file, pattern z counts 1.
    uint64_t spriteCount(bool withPatternZ = true) const;
};

struct Entry
{
    std::vector<Attribute> attributes{};
    std::vector<FrameGroup> groups{FrameGroup{}};
};

// The optional parts of an entry's layout.
struct Layout
{
    bool patternZ = true;       // client version 755 and later
    bool animators = false;     // the animation record of groups with several phases
    bool wideSpriteIds = true;  // u32 sprite ids, else u16
    bool creatureGroups = false; // creatures carry a group count and group types

    // The layout of a client version with game features 18 (u32 sprite ids),
    // 59 (animation records) and 71 (creature frame groups) on or off.
    static Layout of(int clientVersion, bool feature18, bool feature59, bool feature71)
    {
        return Layout{clientVersion >= 755, feature59, feature18, feature71};
    }
};

// The bytes of one entry; `creature` selects the creature layout of frame groups.
std::string entryBytes(const Entry& entry, const Layout& layout, bool creature = false);

// A whole file: header, then items (ids 100 up), creatures, effects and missiles (ids 1 up).
struct File
{
    uint32_t signature = 0;
    std::vector<Entry> items;
    std::vector<Entry> creatures;
    std::vector<Entry> effects;
    std::vector<Entry> missiles;
};

std::string fileBytes(const File& file, const Layout& layout);

} // namespace datwriter
