/*
 * Compares the parser's opcode table with a hand-written list of server opcodes, over all 256
 * values of the opcode byte. serverOpcodes() builds the expectation, matches() judges the action
 * of one table entry, and the test compares the feature condition separately. An opcode absent
 * from the list must be marked Unhandled, so an entry added to the table needs its place in the
 * list as well.
 */
#include <client/protocol/protocolgame.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Action = OpcodeEntry::Action;

// How the parser treats a server opcode: a handler of its own, a body read
// and dropped, a skip that may be either, or nothing read at all.
enum class Kind { Handled, Discarded, Skipped, Nothing };

// A feature of -1 stands for an opcode without a condition, and the table entry must hold the same
// -1.
struct Expected
{
    Kind kind;
    int feature = -1;
};

constexpr int NewWalking = 90;

// Every opcode a server may send, with its condition.
std::map<int, Expected> serverOpcodes()
{
    std::map<int, Expected> opcodes;
    const auto handled = [&](std::initializer_list<int> list) {
        for(const int opcode : list)
            opcodes[opcode] = {Kind::Handled};
    };
    handled({10,  11,  15,  17,  20,  21,  22,  23,  24,  29,  30,  31,  40,  50,  52,  59,  64,  66,  67,  75,  100, 101,
             102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 120, 121, 122, 123, 124, 125, 126, 127, 128,
             130, 131, 132, 133, 134, 135, 138, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 156, 159, 160,
             161, 162, 163, 164, 165, 166, 167, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184,
             190, 191, 200, 209, 210, 211, 212, 217, 220, 221, 223, 224, 230, 231, 232, 233, 235, 236, 238, 239, 240, 241,
             243, 244, 250, 251, 252, 253, 254});
    // These three must carry feature 90 in the table; the other opcodes keep the default -1.
    for(const int opcode : {69, 70, 71})
        opcodes[opcode] = {Kind::Handled, NewWalking};
    for(const int opcode : {25, 41, 42, 99, 152, 157, 168, 169, 197, 204, 205, 206, 208, 218, 222, 225, 228, 242})
        opcodes[opcode] = {Kind::Discarded};
    for(const int opcode : {118, 155, 158, 192, 207, 226, 229, 234, 237, 245})
        opcodes[opcode] = {Kind::Skipped};
    for(const int opcode : {154, 187})
        opcodes[opcode] = {Kind::Nothing};
    return opcodes;
}

// For a handled opcode the action alone is not enough, the handler must be set too. Skipped
// accepts either outcome.
bool matches(const OpcodeEntry& entry, Kind kind)
{
    switch(kind) {
    case Kind::Handled: return entry.action == Action::Handle && entry.handler;
    case Kind::Discarded: return entry.action == Action::Discard;
    case Kind::Skipped: return (entry.action == Action::Handle && entry.handler) || entry.action == Action::Discard;
    case Kind::Nothing: return entry.action == Action::ReadNothing;
    }
    return false;
}

} // namespace

TEST(OpcodeTable, HoldsEveryServerOpcodeAndNothingElse)
{
    const OpcodeTable& table = ProtocolGame::opcodeTable();
    const std::map<int, Expected> opcodes = serverOpcodes();
    // A map keeps one entry per opcode, so a number listed twice lowers the count below 150
    // instead of passing unseen.
    EXPECT_EQ(opcodes.size(), 150u) << "the list itself";
    for(int opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEntry& entry = table.at(static_cast<uint8_t>(opcode));
        const auto expected = opcodes.find(opcode);
        if(expected == opcodes.end()) {
            EXPECT_EQ(entry.action, Action::Unhandled) << "opcode " << opcode;
            continue;
        }
        EXPECT_TRUE(matches(entry, expected->second.kind)) << "opcode " << opcode;
        EXPECT_EQ(entry.feature, expected->second.feature) << "opcode " << opcode;
    }
}
