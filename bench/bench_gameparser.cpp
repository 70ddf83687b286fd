// Commands per second through the game's parser: one message of small
// commands of known layout (opcodes 99 and 204), with no script hook and with
// a hook that declines each command, beside a hand-written loop that reads
// the same fields. The ratios show what the statistics, the dispatch and the
// hook cost per command; the argument is the number of commands (1,000, and
// 10,000 to show the cost grows with the message and no faster).
#include <client/game/game.h>
#include <client/lua/clientluafunctions.h>
#include <client/protocol/protocolgame.h>

#include <framework/lua/api/luafunctions.h>
#include <framework/lua/luainterface.h>

#include <benchmark/benchmark.h>

namespace {

std::string commands(int64_t count)
{
    std::string bytes;
    for(int64_t i = 0; i < count / 2; ++i) {
        bytes += std::string("\x63\x01\x02\x03\x04\x05", 6);  // 99: u32, u8
        bytes += std::string("\xcc\x06\x07\x08\x09\x0a", 6);  // 204: u8, u32
    }
    return bytes;
}

void setUpOnce()
{
    static const bool ready = [] {
        luaInterface.init();
        registerNetLuaFunctions();
        registerClientLuaFunctions();
        g_game.setProtocolVersion(1100);
        g_game.enableFeature(35); // no game start in the loop
        return true;
    }();
    (void)ready;
}

void parse(benchmark::State& state, const char* hook)
{
    setUpOnce();
    const auto protocol = stdext::make_shared_object<ProtocolGame>();
    // In the game already, as every message after the login.
    protocol->setGameInitialized();
    if(hook) {
        luaInterface.loadBuffer(std::string("local protocol = ... function protocol.onOpcode(self, op, msg) ") + hook + " end", "bench");
        luaInterface.pushObject(protocol);
        luaInterface.call(1, 0);
    }
    const auto message = stdext::make_shared_object<InputMessage>();
    const std::string bytes = commands(state.range(0));
    for(auto _ : state) {
        message->setBuffer(bytes);
        protocol->parseMessage(message);
        benchmark::DoNotOptimize(message->getReadPos());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseWithoutHook(benchmark::State& state) { parse(state, nullptr); }
void BM_ParseWithDecliningHook(benchmark::State& state) { parse(state, "return false"); }

// The baseline: the same fields read straight from the message.
void BM_HandWrittenReads(benchmark::State& state)
{
    const auto message = stdext::make_shared_object<InputMessage>();
    const std::string bytes = commands(state.range(0));
    for(auto _ : state) {
        message->setBuffer(bytes);
        uint64_t sum = 0;
        while(!message->eof()) {
            const uint8_t opcode = message->getU8();
            if(opcode == 99) {
                sum += message->getU32();
                sum += message->getU8();
            } else {
                sum += message->getU8();
                sum += message->getU32();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_HandWrittenReads)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ParseWithoutHook)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ParseWithDecliningHook)->Arg(1000);

#if __has_include("benchgoal.h")
#include "benchgoal.h"
VK_BENCH_GOAL("BM_ParseWithoutHook/1000", "BM_HandWrittenReads/1000", 3.0);
VK_BENCH_GOAL("BM_ParseWithoutHook/10000", "BM_HandWrittenReads/10000", 3.0);
#endif
