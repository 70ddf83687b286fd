#include "walkseeds.h"

#include <functional>

namespace {

using W = ServerMessageWriter;

constexpr int AttackSequence = 32;
constexpr int NewWalking = 90;

} // namespace

std::vector<std::string> walkSeeds(const WorldSeedState& state)
{
    std::vector<std::string> seeds;
    const auto seed = [&](int versionIndex, const std::vector<int>& features, uint8_t flags, const std::function<void(W&)>& body) {
        seeds.push_back(writeSeed(state, versionIndex, features, flags, body));
    };
    const uint8_t all = state.withPlayerAndCreatures;

    // The new walking: a refusal, a predictive cancel, the step id, and 181 read past.
    seed(3, {NewWalking}, all, [](W& w) {
        w.opcode(69).u8(1).opcode(70).position(Position(100, 100, 7)).u8(1).opcode(71).u32(3).opcode(181).u8(2);
    });
    // The classic walking: 181 refuses, 69 and 70 read nothing.
    seed(3, {}, all, [](W& w) { w.opcode(181).u8(3).opcode(69).opcode(70).opcode(163); });
    // Attack cancels with and without the sequence, and without a local player.
    seed(4, {AttackSequence}, all, [](W& w) { w.opcode(163).u32(7).opcode(163).u32(0); });
    seed(3, {NewWalking}, 0, [](W& w) { w.opcode(69).u8(0).opcode(70).position(Position(1, 2, 7)).u8(9).opcode(163); });
    return seeds;
}
