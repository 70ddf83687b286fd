// Arbitrary server bytes as one message through the game's parser. The
// first bytes set the game's state: the protocol version, the feature set,
// online, a local player, a few known creatures and a script hook. The thing
// types are the test world's; with the reader flag the bytes are calls of
// the readers that scripts can make instead.
#include "client/protocol/protocolgameaccess.h"
#include "client/support/scriptclasses.h"
#include "client/support/servermessagewriter.h"
#include "client/support/worldmessages.h"
#include "client/support/worldthings.h"
#include "framework/core/testclock.h"
#include "support/fuzz_log.h"
#include "playerseeds.h"
#include "walkseeds.h"
#include "chatseeds.h"
#include "worldseeds.h"

#include <client/map/map.h>
#include <client/protocol/protocolgame.h>
#include <client/protocol/protocolversion.h>
#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/stats.h>
#include <framework/lua/api/luafunctions.h>
#include <framework/lua/luainterface.h>
#include <framework/net/messagebuffer.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <openssl/crypto.h>

#include <sched.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 8> ProtocolVersions = {860, 1054, 1058, 1100, 1215, 1219, 1220, 1240};
constexpr size_t FeatureBytes = (FeatureSet::Count + 7) / 8;
// Version index, feature bits, state flags.
constexpr size_t HeaderSize = 1 + FeatureBytes + 1;

// Bit 0 is unused.
enum StateFlags : uint8_t { WithLocalPlayer = 2, WithHook = 4, ReaderCalls = 64 };
constexpr int CreatureShift = 3; // bits 3..5: known creatures
constexpr int64_t StartMillis = 1000000;

// The parser appends "packet.log" to the working directory. Every input runs
// on one thread whose working directory, unshared from the process's, is a
// folder of its own: the process's stays, so libFuzzer's relative paths (the
// corpus, -fork) keep their meaning. The folder is one for all runs, emptied
// after each input, so a killed run leaves at most that empty folder.
class ParserThread
{
public:
    ParserThread() : m_thread([this] { loop(); }) {}
    ~ParserThread() { stop(); }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if(m_thread.joinable())
            m_thread.join();
    }

    void run(std::function<void()> task)
    {
        std::unique_lock lock(m_mutex);
        m_task = std::move(task);
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_task; });
    }

private:
    void loop()
    {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vk_fuzz_gameparser";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if(::unshare(CLONE_FS) != 0 || ::chdir(folder.c_str()) != 0) {
            std::perror("fuzz_gameparser: no working directory of its own");
            std::abort();
        }
        std::unique_lock lock(m_mutex);
        for(;;) {
            m_wake.wait(lock, [this] { return m_task || m_stopping; });
            if(!m_task)
                break;
            m_task();
            std::filesystem::remove("packet.log", error);
            m_task = nullptr;
            m_wake.notify_all();
        }
        std::filesystem::remove(folder, error);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_task;
    bool m_stopping = false;
    std::thread m_thread;
};

ParserThread& parserThread()
{
    static ParserThread thread;
    return thread;
}

// The script engine for the run; closed at its end, freeing what scripts still hold.
struct ScriptEngine
{
    ScriptEngine() { luaInterface.init(); }
    ~ScriptEngine() { luaInterface.terminate(); }
};

// The session as the set-up left it; each input starts from it.
SessionState& startSession()
{
    static SessionState state;
    return state;
}

// Program time for the parser: every input starts at the same moment, and
// after it time jumps ahead so that what it scheduled comes due and goes.
TestClock& fuzzClock()
{
    static TestClock clock(StartMillis);
    return clock;
}

void setUp()
{
    fuzzClock();
    // The lines of refused messages would flood the output.
    vkfuzz::quietFullLog();
    static const ScriptEngine engine;
    // The widget classes' bases come first, as at start-up.
    registerUILuaFunctions();
    registerNetLuaFunctions();
    // The events go to an empty g_game table.
    registerScriptClasses();
    luaInterface.loadBuffer("g_game = {}", "fuzz");
    luaInterface.call(0, 0);
    worldthings::install();
    startSession() = g_session;
    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    // At exit, before the engine closes: the map goes and the timers that hold creatures are cancelled.
    std::atexit([] {
        g_map.clean();
        g_dispatcher.shutdown();
        g_things.terminate();
    });
}

// The readers as scripts call them, one selector byte each; a failed call
// ends the run as it fails the script's call.
void callReaders(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    try {
        while(!msg->eof()) {
            switch(msg->getU8() % 6) {
            case 0: {
                const int x = msg->getU16(), y = msg->getU16(), z = msg->getU8();
                const int width = msg->getU8() % 24, height = msg->getU8() % 24;
                protocol.setMapDescription(msg, x, y, z, width, height);
                break;
            }
            case 1: protocol.readThing(msg); break;
            case 2: protocol.readCreature(msg, 0); break;
            case 3: protocol.readItem(msg, 0, true); break;
            case 4: protocol.readOutfit(msg, msg->getU8() & 1); break;
            case 5: protocol.setTileDescription(msg, protocol.readPosition(msg)); break;
            }
        }
    } catch(const std::exception&) {
    }
}

std::string header(int versionIndex, const std::vector<int>& features, uint8_t flags)
{
    std::string bytes(HeaderSize, '\0');
    bytes[0] = static_cast<char>(versionIndex);
    for(const int feature : features)
        bytes[1 + feature / 8] = static_cast<char>(bytes[1 + feature / 8] | 1 << (feature % 8));
    bytes[HeaderSize - 1] = static_cast<char>(flags);
    return bytes;
}

// Once per process: from the seed maker, which libFuzzer runs before its first
// input (so what the set-up keeps is not counted against an input), or else
// from the first input.
void ensureSetUp()
{
    static const bool ready = [] {
        // The crypto library starts (and reads its configuration) here, and
        // the parser's thread ends before the library's clean-up at exit:
        // else what the library keeps for that thread outlives it unfreed.
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        parserThread().run(setUp);
        std::atexit([] { parserThread().stop(); });
        return true;
    }();
    (void)ready;
}

// One input on the parser's thread.
void parseInput(const uint8_t* data, size_t size)
{
    fuzzClock().setMillis(StartMillis);
    g_session = startSession();
    g_map.cleanDynamicThings();
    setSessionProtocolVersion(ProtocolVersions[data[0] % ProtocolVersions.size()]);
    for(size_t feature = 0; feature < FeatureSet::Count; ++feature)
        writableFeatures().set(static_cast<int>(feature), (data[1 + feature / 8] >> (feature % 8)) & 1);
    const uint8_t flags = data[HeaderSize - 1];

    // No game behind it: the results go to the responses that do nothing.
    const auto protocol = stdext::make_shared_object<ProtocolGame>();
    if(flags & WithLocalPlayer) {
        const auto player = stdext::make_shared_object<LocalPlayer>();
        player->setId(0x10000000);
        g_session.localPlayer = player;
        ProtocolGameAccess::localPlayer(*protocol) = player;
        g_map.addCreature(player);
    }
    for(int i = 0; i < (flags >> CreatureShift & 7); ++i) {
        const auto creature = stdext::make_shared_object<Creature>();
        creature->setId(0x10000001 + i);
        g_map.addCreature(creature);
    }
    if(flags & WithHook) {
        luaInterface.loadBuffer("local protocol = ... function protocol.onOpcode(self, op, msg) "
                                "if not msg:eof() then msg:getU8() end return op % 3 == 0 end",
                                "fuzz hook");
        luaInterface.pushObject(protocol);
        luaInterface.call(1, 0);
    }

    const size_t messageSize = std::min<size_t>(size - HeaderSize, MessageBuffer::Capacity - MessageBuffer::PayloadStart);
    // One message for every input (setting its bytes resets it): each would cost a 320 KiB buffer.
    static const InputMessagePtr message = stdext::make_shared_object<InputMessage>();
    message->setBuffer(std::string(reinterpret_cast<const char*>(data) + HeaderSize, messageSize));
    if(flags & ReaderCalls)
        callReaders(*protocol, message);
    else
        protocol->parseMessage(message);

    g_session = startSession();
    g_map.cleanDynamicThings();
    g_map.clean();
    g_map.setCentralPosition(Position());
    g_dispatcher.poll();
    fuzzClock().advanceMillis(3600 * 1000);
    g_dispatcher.poll();
    // The hook's arguments stay with the engine until it collects them.
    luaInterface.collectGarbage();
    // The parser's timings, as the set-up left them.
    g_stats.clearAll();
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    ensureSetUp();
    if(size >= HeaderSize)
        parserThread().run([=] { parseInput(data, size); });
    return 0;
}

VK_FUZZ_SEEDS
{
    ensureSetUp();
    using W = ServerMessageWriter;
    const uint8_t all = WithLocalPlayer | (3 << CreatureShift);
    const WorldSeedState seedState{header, [](int index) { return ProtocolVersions[size_t(index)]; }, all, ReaderCalls};
    vkfuzz::Seeds seeds = worldSeeds(seedState);
    const vkfuzz::Seeds ownPlayerSeeds = playerSeeds(seedState);
    seeds.insert(seeds.end(), ownPlayerSeeds.begin(), ownPlayerSeeds.end());
    const vkfuzz::Seeds walkingSeeds = walkSeeds(seedState);
    seeds.insert(seeds.end(), walkingSeeds.begin(), walkingSeeds.end());
    const vkfuzz::Seeds said = chatSeeds(seedState);
    seeds.insert(seeds.end(), said.begin(), said.end());
    const vkfuzz::Seeds parserSeeds = {
        header(3, {35}, 0) + std::string("\x0f\x08\x00", 3),
        header(3, {}, all) + W().opcode(23).u32(0x10000000).u16(50).u8(1).u8(0).u8(0).opcode(130).u8(40).u8(215).bytes(),
        header(4, {36, 73, 89}, all) + W().opcode(23).u32(1).u16(50).doubleValue(857.36, 3).doubleValue(261.29, 3).doubleValue(-4795.01, 3)
                                       .u8(1).u8(0).u8(0).string("http://store").u16(25).u8(0).u8(0).bytes(),
        header(3, {24, 25, 90}, all) + W().opcode(29).opcode(30).opcode(64).u32(2).opcode(71).u32(9).opcode(121).u8(3).opcode(162).u8(1)
                                          .opcode(182).u16(100).bytes(),
        header(6, {35}, WithHook) + W().opcode(41).u16(2).u16(1).u32(2).u16(3).u32(4).u16(5).opcode(42).u8(1).u8(2).opcode(205).u16(1)
                                       .u16(1).u32(2).opcode(169).u8(1).u8(2).string("x").bytes(),
        header(3, {35}, 0) + W().opcode(10).opcode(15).opcode(17).string("1").opcode(20).string("e").opcode(21).string("a").opcode(22)
                                .string("w").u8(5).opcode(24).u8(0).bytes(),
        header(3, {}, 0) + W().opcode(0).string("x = 1").string("chunk").opcode(154).opcode(187).bytes(),
        header(3, {}, WithHook) + W().opcode(23).u32(1).u16(50).u8(0).u8(0).u8(0).opcode(121).u8(1).opcode(162).u8(1).bytes(),
    };
    seeds.insert(seeds.end(), parserSeeds.begin(), parserSeeds.end());
    return seeds;
}
