/*
 * Checks the global table that turns message modes into wire bytes and back, against columns
 * written out here by protocol version. ranges() pairs each span of versions with its column, and
 * expectColumn() loads the table for one version and compares all 256 values in both directions,
 * with 255 standing for no counterpart. The table is shared by the whole program, so each test
 * that fills it ends by loading version 0, which leaves it empty for a test that expects a fresh
 * start.
 */
#include <client/protocol/messagemodes.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using Column = std::map<int, int>; // mode -> wire byte

// The wire bytes per version range: the first three columns as listed, the
// others from their rules.
Column explicitColumn(std::initializer_list<std::pair<const int, int>> entries) { return Column(entries); }

// Modes 10 and 11 both map to byte 11 here, so that byte reads back as 10, while byte 10 belongs
// to mode 51.
Column column900()
{
    Column c;
    for(int mode = 0; mode <= 42; ++mode)
        c[mode] = mode == 10 ? 11 : mode;
    c[51] = 10;
    return c;
}

// Byte 11 stays free: mode 10 keeps 10 and mode 11 moves to 12, and so on up to mode 42 at 43.
Column column1036()
{
    Column c;
    for(int mode = 0; mode <= 42; ++mode)
        c[mode] = mode <= 10 ? mode : mode + 1;
    return c;
}

// The two shifts leave bytes 10 and 20 open, since mode 9 gives 9, 10 gives 11, 18 gives 19 and 19
// gives 21. Modes 51 and 50 fill them, so no byte is shared.
Column column1055()
{
    Column c;
    for(int mode = 0; mode <= 40; ++mode)
        c[mode] = mode <= 9 ? mode : mode <= 18 ? mode + 1 : mode + 2;
    c[50] = 20;
    c[51] = 10;
    return c;
}

Column column1094()
{
    Column c = column1055();
    c[41] = 43;
    return c;
}

// Both ends are inclusive, and each range starts one version after the one before it ends.
struct Range
{
    int first, last;
    Column column;
};

std::vector<Range> ranges()
{
    return {
        {760, 839, explicitColumn({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {7, 5}, {8, 12}, {12, 9}, {13, 10}, {14, 11},
                                   {15, 11}, {16, 20}, {17, 18}, {18, 19}, {19, 23}, {20, 22}, {28, 21}, {29, 29}, {43, 17},
                                   {44, 16}, {45, 25}, {46, 24}, {47, 6}, {48, 7}, {49, 8}})},
        {840, 860, explicitColumn({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 6}, {6, 8}, {7, 7}, {8, 15}, {11, 4}, {12, 12},
                                   {13, 13}, {14, 14}, {15, 14}, {16, 23}, {17, 21}, {18, 22}, {19, 26}, {20, 25}, {28, 24},
                                   {43, 20}, {44, 19}, {45, 18}, {46, 27}, {47, 9}, {48, 10}, {49, 11}, {51, 5}})},
        {861, 899, explicitColumn({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 6}, {6, 8}, {7, 7}, {8, 12}, {11, 4}, {12, 9},
                                   {13, 10}, {14, 11}, {15, 11}, {16, 17}, {17, 15}, {18, 16}, {19, 20}, {20, 19}, {28, 18},
                                   {43, 14}, {44, 13}, {45, 22}, {46, 21}, {51, 5}})},
        {900, 1035, column900()},
        {1036, 1054, column1036()},
        {1055, 1093, column1055()},
        {1094, 1400, column1094()},
    };
}

void expectColumn(int version, const Column& column)
{
    SCOPED_TRACE(version);
    initMessageModeTable(version);
    for(int mode = 0; mode < 256; ++mode) {
        const auto entry = column.find(mode);
        EXPECT_EQ(translateMessageModeToServer(Qln::MessageMode(mode)), entry == column.end() ? 255 : entry->second) << "mode " << mode;
    }
    for(int wire = 0; wire < 256; ++wire) {
        int lowest = 255;
        // The map iterates in ascending mode order, so the first match is the lowest.
        for(const auto& [mode, byte] : column) {
            if(byte == wire) {
                lowest = mode;
                break;
            }
        }
        EXPECT_EQ(messageModeFromServer(uint8_t(wire)), lowest) << "byte " << wire;
    }
}

TEST(MessageModes, EmptyBeforeAnyVersion)
{
    for(int value = 0; value < 256; ++value) {
        EXPECT_EQ(messageModeFromServer(uint8_t(value)), 255);
        EXPECT_EQ(translateMessageModeToServer(Qln::MessageMode(value)), 255);
    }
}

TEST(MessageModes, EveryColumnBothWaysAtItsEdges)
{
    for(const Range& range : ranges()) {
        expectColumn(range.first, range.column);
        expectColumn(range.last, range.column);
    }
    // Below 760 the table is empty again, also after a full one.
    expectColumn(759, {});
    expectColumn(0, {});
}

TEST(MessageModes, SharedBytesReadAsTheLowerMode)
{
    struct Case
    {
        int version, wire, mode;
    };
    const Case cases[] = {
        {760, 4, 4}, {839, 11, 14}, {840, 6, 4}, {899, 6, 4}, {850, 14, 14},
        {861, 11, 14}, {910, 11, 10}, {910, 10, 51}, {1094, 43, 41},
    };
    for(const Case& c : cases) {
        initMessageModeTable(c.version);
        EXPECT_EQ(messageModeFromServer(uint8_t(c.wire)), c.mode) << c.version << " byte " << c.wire;
    }
    initMessageModeTable(1093);
    EXPECT_EQ(translateMessageModeToServer(Qln::MessageMode(41)), 255);
    initMessageModeTable(1094);
    EXPECT_EQ(translateMessageModeToServer(Qln::MessageMode(41)), 43);
    // 256 and -1 must not wrap into a valid mode: cut to a byte, 256 would become mode 0 and give
    // byte 0.
    for(int mode : {52, 100, 254, 255, 256, -1})
        EXPECT_EQ(translateMessageModeToServer(Qln::MessageMode(mode)), 255) << mode;
    initMessageModeTable(0); // the table before any version, as the program starts
}

} // namespace
