// A full map description (18 x 14 tiles on the 8 floors above ground: ground
// and one to three items per tile on the player's floor, a few creatures,
// a few tiles and long empty runs above) parsed into the real map, in MB/s
// beside the same fields read by hand and beside memcpy of the same bytes.
// Parsed again and again onto the same map, its squares already hold what
// it describes; a second row alternates two descriptions whose items differ
// on every square of the player's floor but for the ground; a third times
// that parse and the hand reader in turn within one run; a fourth parses
// onto an emptied map, as at login. The changing parse is also set beside
// a hand reader that makes a heap object for each item where a square's
// items differ, alone and in turn. And a stream of creature moves and
// health updates, in messages per second.
#include "client/support/worldmessages.h"
#include "client/support/worldthings.h"
#include "itemtailreader.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/protocol/protocolgame.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#if __has_include("benchgoal.h")
#include "benchgoal.h"
// Against the reads alone: the description onto a map that holds it makes no
// item, so this is its limit.
VK_BENCH_RATIO("BM_ParseMapDescription", "BM_ReadDescriptionByHand");
VK_BENCH_RATIO("BM_ParseChangingMapDescription", "BM_ReadDescriptionByHand");
VK_BENCH_RATIO("BM_LoginMapDescription", "BM_ReadDescriptionByHand");
VK_BENCH_REPORTED_GOAL("BM_ParseAndReadByHandInTurn", "ratio", "the hand reader (in the run)", 0.0);
// Where the items differ the parse must make them: its limit is the same reads
// making the same items. The pair is also timed in turn within one run, so
// that both see the same load.
VK_BENCH_GOAL("BM_ParseChangingMapDescription", "BM_MakeDescribedItemsByHand", 3.0);
VK_BENCH_REPORTED_GOAL("BM_ParseAndMakeItemsByHandInTurn", "ratio", "the hand reader making the items (in the run)", 3.0);
#endif

namespace {

using namespace worldmessages;

constexpr int Width = 18;
constexpr int Height = 14;
constexpr int Floors = 8;
const Position Centre(1000, 1000, 7);
const AwareRange Range{6, 9, 7, 8}; // 18 x 14

ItemRecord itemOf(const std::string& name, int count = 1)
{
    ItemRecord record;
    record.id = worldthings::fixture().id(name);
    record.countOrSubType = count;
    return record;
}

struct World
{
    World()
    {
        worldthings::install();
        g_game.setProtocolVersion(1100);
        g_map.setAwareRange(Range);
        protocol = stdext::make_shared_object<ProtocolGame>();
        protocol->setGameInitialized();
    }
    ProtocolGamePtr protocol;
};

World& world()
{
    static World instance;
    return instance;
}

// Opcode 100 with the area in reading order: floor 7 full, floor 6 with a
// tile every ninth square, the floors above empty (runs of 256 across them).
// Another variant puts other items over the same grounds.
std::string description(int variant = 0)
{
    world();
    ServerMessageWriter w;
    w.opcode(100).position(Centre);
    const char* extras[] = {"stone", "coins", "wall", "vial", "torch", "bag"};
    int creatures = 0;
    int run = -1; // -1: no tile waits for its end marker
    int tile = 0;
    for(int floor = 7; floor >= 0; --floor) {
        for(int nx = 0; nx < Width; ++nx) {
            for(int ny = 0; ny < Height; ++ny, ++tile) {
                const bool filled = floor == 7 || (floor == 6 && tile % 9 == 0);
                if(!filled) {
                    if(++run == 255) {
                        skip(w, run);
                        run = -1;
                    }
                    continue;
                }
                if(run >= 0)
                    skip(w, run);
                tileStart(w);
                item(w, itemOf(floor == 7 ? "grass" : "sand"), false);
                for(int i = 0; i < tile % 3 + 1 && floor == 7; ++i)
                    item(w, itemOf(extras[(tile + i + variant) % 6], 1 + i), false);
                if(floor == 7 && tile % 50 == 7 && creatures < 5) {
                    CreatureRecord creature;
                    creature.id = 0x40000000u + uint32_t(++creatures);
                    creature.removeId = creature.id;
                    creature.name = "Rat";
                    creature.outfit.lookType = 5;
                    worldmessages::creature(w, creature);
                }
                run = 0;
            }
        }
    }
    if(run >= 0)
        skip(w, run);
    return w.bytes();
}

void parseOnce(const InputMessagePtr& message, const std::string& bytes)
{
    message->setBuffer(bytes);
    world().protocol->parseMessage(message);
    benchmark::DoNotOptimize(g_map.getTile(Centre));
    // The creatures' posted disappearances, as the processing thread runs them.
    g_dispatcher.poll();
}

void BM_ParseMapDescription(benchmark::State& state)
{
    const std::string bytes = description();
    const auto message = stdext::make_shared_object<InputMessage>();
    for(auto _ : state)
        parseOnce(message, bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["bytes"] = double(bytes.size());
    state.counters["tiles"] = double(g_map.getTiles().size());
}
BENCHMARK(BM_ParseMapDescription);

// Two descriptions in turn: on the player's floor each square's items differ,
// from the second on, from the ones it holds.
void BM_ParseChangingMapDescription(benchmark::State& state)
{
    const std::string variants[] = {description(0), description(1)};
    const auto message = stdext::make_shared_object<InputMessage>();
    size_t next = 0;
    for(auto _ : state) {
        message->setBuffer(variants[next++ & 1]);
        world().protocol->parseMessage(message);
        benchmark::DoNotOptimize(g_map.getTile(Centre));
        g_dispatcher.poll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(variants[0].size() + variants[1].size()) / 2);
    state.counters["bytes"] = double(variants[0].size() + variants[1].size()) / 2;
}
BENCHMARK(BM_ParseChangingMapDescription);

// The description onto an emptied map, as the first one after login.
void BM_LoginMapDescription(benchmark::State& state)
{
    const std::string bytes = description();
    const auto message = stdext::make_shared_object<InputMessage>();
    for(auto _ : state) {
        state.PauseTiming();
        g_map.clean();
        g_dispatcher.poll();
        state.ResumeTiming();
        parseOnce(message, bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoginMapDescription)->Unit(benchmark::kMicrosecond);

// What a reader that knows the layout keeps of one square: the things' ids and counts.
struct HandSquare
{
    uint16_t ids[10];
    uint16_t counts[10];
    uint8_t size;
};

// An item as the hand reader makes it: one heap object a described item.
struct HandItem
{
    uint16_t id;
    uint16_t count;
    const ThingType* type;
};

// A square's things (a creature's record too, by its marker), each kept while
// the descriptions repeat it.
struct HandItemSquare
{
    std::vector<std::unique_ptr<HandItem>> items;
};

// How an item's count travels, by client id, looked up before the reading.
enum class CountField : uint8_t { None, Count, SubType, QuickLoot };

struct HandReader
{
    HandReader()
    {
        for(int id = 0; id < int(g_things.getThingTypeCount(ThingCategoryItem)); ++id) {
            ThingType* type = g_things.getRawThingType(uint16_t(id), ThingCategoryItem).get();
            CountField field = CountField::None;
            if(type->isStackable() || type->isChargeable())
                field = CountField::Count;
            else if(type->isFluidContainer() || type->isSplash())
                field = CountField::SubType;
            else if(type->isContainer())
                field = CountField::QuickLoot;
            countFields.push_back(field);
        }
    }

    // The session's switches, read once (the bench's session sets none of the optional fields).
    const bool tileLead = g_game.getFeature(90);
    const bool typeByte = g_game.getFeature(41);
    const bool wideCounts = g_game.getFeature(108);
    const bool quickLoot = g_game.getFeature(89) || g_game.getFeature(123);

    // The fields of an unknown creature as this session's server writes them.
    void creature(InputMessage& msg)
    {
        msg.getU32(); // remove id
        creatureIds += msg.getU32();
        msg.getU8(); // kind
        name = msg.getString();
        msg.getU8(); // health
        msg.getU8(); // direction
        if(msg.getU8() != 0) // look type
            msg.skipBytes(4); // colours
        else
            msg.getU16();
        msg.getU8(); // star
        msg.getU8(); // light intensity
        msg.getU8(); // light colour
        msg.getU16(); // speed
        shader = msg.getString();
        msg.getU8(); // skull
        msg.getU8(); // shield
        msg.getU8(); // unpassable
    }

    // Returns the count of squares left empty after this one.
    int square(InputMessage& msg, HandSquare& square)
    {
        square.size = 0;
        if(msg.peekU16() >= 0xFF00)
            return msg.getU16() & 0xFF;
        if(tileLead) {
            msg.getU16(); // ground speed
            msg.getU8();  // blocking
        }
        for(;;) {
            if(msg.peekU16() >= 0xFF00)
                return msg.getU16() & 0xFF;
            const uint16_t id = msg.getU16();
            uint16_t count = 1;
            if(id == 97) {
                creature(msg);
            } else {
                shader = msg.getString();
                if(typeByte)
                    msg.getU8();
                const CountField field = id < countFields.size() ? countFields[id] : CountField::None;
                if(field == CountField::Count)
                    count = wideCounts ? msg.getU16() : msg.getU8();
                else if(field == CountField::SubType)
                    count = msg.getU8();
                else if(field == CountField::QuickLoot && quickLoot && msg.getU8() != 0)
                    msg.getU32();
                skipItemTail(msg);
            }
            if(square.size < 10) {
                square.ids[square.size] = id;
                square.counts[square.size++] = count;
            }
        }
    }

    // The square read into `read`, then its things replaced from the first
    // that differs from the one it held, as the parse keeps and makes items.
    int square(InputMessage& msg, HandItemSquare& target)
    {
        const int skip = square(msg, read);
        replace(target, read);
        return skip;
    }

    void clear(HandSquare& target) { target.size = 0; }

    void clear(HandItemSquare& target) { target.items.clear(); }

    void replace(HandItemSquare& target, const HandSquare& things)
    {
        std::vector<std::unique_ptr<HandItem>>& items = target.items;
        size_t kept = 0;
        while(kept < items.size() && kept < things.size && items[kept]->id == things.ids[kept] &&
              items[kept]->count == things.counts[kept])
            ++kept;
        items.resize(kept);
        for(size_t i = kept; i < things.size; ++i) {
            const uint16_t id = things.ids[i];
            const ThingType* type = g_things.getRawThingType(id, ThingCategoryItem).get();
            items.push_back(std::make_unique<HandItem>(HandItem{id, things.counts[i], type}));
        }
    }

    template<class Square>
    void description(InputMessage& msg, std::vector<Square>& squares)
    {
        msg.getU8(); // opcode
        msg.getU16();
        msg.getU16();
        msg.getU8();
        int skip = 0;
        for(Square& target : squares) {
            if(skip == 0) {
                skip = square(msg, target);
            } else {
                clear(target);
                --skip;
            }
        }
    }

    template<class Square>
    void readOnce(InputMessage& msg, const std::string& bytes, std::vector<Square>& squares)
    {
        msg.setBuffer(bytes);
        description(msg, squares);
        benchmark::DoNotOptimize(squares.data());
        benchmark::ClobberMemory();
    }

    std::vector<CountField> countFields;
    std::string name;
    std::string shader;
    uint32_t creatureIds = 0;
    HandSquare read{};
};

// The baseline of the parse: the same fields read from the same bytes into a
// flat array of squares by a reader that knows this session's layout.
void BM_ReadDescriptionByHand(benchmark::State& state)
{
    const std::string bytes = description();
    const auto message = stdext::make_shared_object<InputMessage>();
    HandReader reader;
    std::vector<HandSquare> squares(size_t(Width * Height * Floors));
    for(auto _ : state)
        reader.readOnce(*message, bytes, squares);
    // A reader that lost its place measures nothing.
    if(!message->eof())
        state.SkipWithError("the hand reader did not end at the message's end");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadDescriptionByHand);

// The same reads onto squares that keep their things, alternating the two
// descriptions as the changing parse does: the work of that parse by hand.
void BM_MakeDescribedItemsByHand(benchmark::State& state)
{
    const std::string variants[] = {description(0), description(1)};
    const auto message = stdext::make_shared_object<InputMessage>();
    HandReader reader;
    std::vector<HandItemSquare> squares(size_t(Width * Height * Floors));
    size_t next = 0;
    for(auto _ : state)
        reader.readOnce(*message, variants[next++ & 1], squares);
    if(!message->eof())
        state.SkipWithError("the hand reader did not end at the message's end");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(variants[0].size() + variants[1].size()) / 2);
}
BENCHMARK(BM_MakeDescribedItemsByHand);

// The parse of the two descriptions whose items differ and a hand reader
// onto squares of the given kind in turn, each in batches of a few runs
// timed apart, so that load on the machine weighs on both alike: their
// times per run and "ratio", the parse's over the reader's.
template<class Square>
void parseAndReadByHandInTurn(benchmark::State& state)
{
    constexpr int Batch = 4;
    using Clock = std::chrono::steady_clock;
    const std::string variants[] = {description(0), description(1)};
    const auto parseMessage = stdext::make_shared_object<InputMessage>();
    const auto handMessage = stdext::make_shared_object<InputMessage>();
    HandReader reader;
    std::vector<Square> squares(size_t(Width * Height * Floors));
    Clock::duration parseTime{};
    Clock::duration handTime{};
    for(auto _ : state) {
        const auto start = Clock::now();
        for(int i = 0; i < Batch; ++i)
            parseOnce(parseMessage, variants[i & 1]);
        const auto parsed = Clock::now();
        for(int i = 0; i < Batch; ++i)
            reader.readOnce(*handMessage, variants[i & 1], squares);
        handTime += Clock::now() - parsed;
        parseTime += parsed - start;
    }
    if(!handMessage->eof())
        state.SkipWithError("the hand reader did not end at the message's end");
    const double runs = double(state.iterations()) * Batch;
    state.counters["parse_us"] = std::chrono::duration<double, std::micro>(parseTime).count() / runs;
    state.counters["hand_us"] = std::chrono::duration<double, std::micro>(handTime).count() / runs;
    state.counters["ratio"] = handTime.count() > 0 ? double(parseTime.count()) / double(handTime.count()) : 0.0;
}

void BM_ParseAndReadByHandInTurn(benchmark::State& state) { parseAndReadByHandInTurn<HandSquare>(state); }
BENCHMARK(BM_ParseAndReadByHandInTurn);

void BM_ParseAndMakeItemsByHandInTurn(benchmark::State& state) { parseAndReadByHandInTurn<HandItemSquare>(state); }
BENCHMARK(BM_ParseAndMakeItemsByHandInTurn);

// The same bytes copied.
void BM_MemcpyDescription(benchmark::State& state)
{
    const std::string bytes = description();
    std::vector<char> target(bytes.size());
    for(auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpyDescription);

// One creature stepping back and forth between two grass tiles, with a health
// update in the same message, as a server sends them every step.
void BM_CreatureMovesAndHealth(benchmark::State& state)
{
    world();
    constexpr uint32_t Id = 0x40000100;
    const Position a(Centre.x + 1, Centre.y, Centre.z);
    const Position b(Centre.x + 2, Centre.y, Centre.z);
    // The benchmark's function runs more than once: each run starts from an empty map.
    g_map.clean();
    g_dispatcher.poll();
    g_map.setCentralPosition(Centre);
    g_map.addThing(Item::create(worldthings::fixture().id("grass")), a);
    g_map.addThing(Item::create(worldthings::fixture().id("grass")), b);
    ServerMessageWriter spawn;
    spawn.opcode(106).position(a);
    CreatureRecord record;
    record.id = Id;
    record.name = "Wolf";
    record.outfit.lookType = 4;
    creature(spawn, record);
    world().protocol->parseMessage(spawn.message());

    std::vector<std::string> steps;
    for(const Position& to : {b, a}) {
        ServerMessageWriter w;
        w.opcode(109).u16(0xFFFF).u32(Id).position(to);
        w.opcode(140).u32(Id).u8(uint32_t(to.x % 100));
        steps.push_back(w.bytes());
    }
    const auto message = stdext::make_shared_object<InputMessage>();
    size_t step = 0;
    for(auto _ : state) {
        message->setBuffer(steps[step++ & 1]);
        world().protocol->parseMessage(message);
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CreatureMovesAndHealth);

} // namespace
