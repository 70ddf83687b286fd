/*
 * Translates between message modes and the bytes that stand for them on the wire. One column of a
 * constant table is chosen by protocol version and spread into two lookup arrays, one for each
 * direction. The two translators read only these arrays, so initMessageModeTable must run before
 * them and again when the version changes; before its first run every lookup gives the invalid
 * value.
 */
#include "messagemodes.h"

#include <array>
#include <cstddef>

namespace {

constexpr uint8_t X = messagemodes::Invalid;
constexpr int ColumnCount = 7;

// Wire byte of each mode per range of protocol versions: 760-839, 840-860,
// 861-899, 900-1035, 1036-1054, 1055-1093, 1094 and above. X: no entry.
constexpr uint8_t wireBytes[messagemodes::ModeCount][ColumnCount] = {
    {  0,   0,   0,   0,   0,   0,   0}, // 0
    {  1,   1,   1,   1,   1,   1,   1}, // 1
    {  2,   2,   2,   2,   2,   2,   2}, // 2
    {  3,   3,   3,   3,   3,   3,   3}, // 3
    {  4,   6,   6,   4,   4,   4,   4}, // 4
    {  4,   6,   6,   5,   5,   5,   5}, // 5
    {  X,   8,   8,   6,   6,   6,   6}, // 6
    {  5,   7,   7,   7,   7,   7,   7}, // 7
    { 12,  15,  12,   8,   8,   8,   8}, // 8
    {  X,   X,   X,   9,   9,   9,   9}, // 9
    {  X,   X,   X,  11,  10,  11,  11}, // 10
    {  X,   4,   4,  11,  12,  12,  12}, // 11
    {  9,  12,   9,  12,  13,  13,  13}, // 12
    { 10,  13,  10,  13,  14,  14,  14}, // 13
    { 11,  14,  11,  14,  15,  15,  15}, // 14
    { 11,  14,  11,  15,  16,  16,  16}, // 15
    { 20,  23,  17,  16,  17,  17,  17}, // 16
    { 18,  21,  15,  17,  18,  18,  18}, // 17
    { 19,  22,  16,  18,  19,  19,  19}, // 18
    { 23,  26,  20,  19,  20,  21,  21}, // 19
    { 22,  25,  19,  20,  21,  22,  22}, // 20
    {  X,   X,   X,  21,  22,  23,  23}, // 21
    {  X,   X,   X,  22,  23,  24,  24}, // 22
    {  X,   X,   X,  23,  24,  25,  25}, // 23
    {  X,   X,   X,  24,  25,  26,  26}, // 24
    {  X,   X,   X,  25,  26,  27,  27}, // 25
    {  X,   X,   X,  26,  27,  28,  28}, // 26
    {  X,   X,   X,  27,  28,  29,  29}, // 27
    { 21,  24,  18,  28,  29,  30,  30}, // 28
    { 29,   X,   X,  29,  30,  31,  31}, // 29
    {  X,   X,   X,  30,  31,  32,  32}, // 30
    {  X,   X,   X,  31,  32,  33,  33}, // 31
    {  X,   X,   X,  32,  33,  34,  34}, // 32
    {  X,   X,   X,  33,  34,  35,  35}, // 33
    {  X,   X,   X,  34,  35,  36,  36}, // 34
    {  X,   X,   X,  35,  36,  37,  37}, // 35
    {  X,   X,   X,  36,  37,  38,  38}, // 36
    {  X,   X,   X,  37,  38,  39,  39}, // 37
    {  X,   X,   X,  38,  39,  40,  40}, // 38
    {  X,   X,   X,  39,  40,  41,  41}, // 39
    {  X,   X,   X,  40,  41,  42,  42}, // 40
    {  X,   X,   X,  41,  42,   X,  43}, // 41
    {  X,   X,   X,  42,  43,   X,   X}, // 42
    { 17,  20,  14,   X,   X,   X,   X}, // 43
    { 16,  19,  13,   X,   X,   X,   X}, // 44
    { 25,  18,  22,   X,   X,   X,   X}, // 45
    { 24,  27,  21,   X,   X,   X,   X}, // 46
    {  6,   9,   X,   X,   X,   X,   X}, // 47
    {  7,  10,   X,   X,   X,   X,   X}, // 48
    {  8,  11,   X,   X,   X,   X,   X}, // 49
    {  X,   X,   X,   X,   X,  20,  20}, // 50
    {  X,   5,   5,  10,   X,  10,  10}, // 51
};

// The bounds are tested in rising order, each relying on the ones before it: 860 fails the test
// for 840, passes the one for 861 and gives column 1. The results must follow the column order of
// wireBytes.
int columnFor(int version)
{
    if(version < 760)
        return -1;
    if(version < 840)
        return 0;
    if(version < 861)
        return 1;
    if(version < 900)
        return 2;
    if(version < 1036)
        return 3;
    if(version < 1055)
        return 4;
    if(version < 1094)
        return 5;
    return 6;
}

// Zero is a real mode and a real byte, so a table left at its zeros would translate instead of
// reporting a gap.
std::array<uint8_t, messagemodes::ModeCount> toServer = [] {
    std::array<uint8_t, messagemodes::ModeCount> table{};
    table.fill(X);
    return table;
}();
std::array<uint8_t, 256> fromServer = [] {
    std::array<uint8_t, 256> table{};
    table.fill(X);
    return table;
}();

} // namespace

void initMessageModeTable(int version)
{
    // Clears what a former version left, also when the new one has no column.
    toServer.fill(X);
    fromServer.fill(X);
    const int column = columnFor(version);
    if(column < 0)
        return;
    // From the highest mode down, so that the lowest mode keeps a shared byte.
    for(int mode = messagemodes::ModeCount - 1; mode >= 0; --mode) {
        // At version 760 modes 4 and 5 both have byte 4: mode 5 claims it first, then mode 4
        // overwrites it, so a received 4 reads as mode 4 while both modes are still sent as 4.
        const uint8_t wire = wireBytes[mode][column];
        toServer[static_cast<std::size_t>(mode)] = wire;
        // Without this test the modes a version lacks would claim slot 255, and that byte would no
        // longer read as invalid.
        if(wire != X)
            fromServer[wire] = static_cast<uint8_t>(mode);
    }
}

Qln::MessageMode messageModeFromServer(uint8_t wire) { return static_cast<Qln::MessageMode>(fromServer[wire]); }

uint8_t translateMessageModeToServer(Qln::MessageMode mode)
{
    // The invalid mode, 255, fails the range test and comes back as 255.
    return mode >= 0 && mode < messagemodes::ModeCount ? toServer[static_cast<std::size_t>(mode)] : X;
}
