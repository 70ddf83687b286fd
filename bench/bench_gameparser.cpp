// Commands per second through the game's parser: one message of small
// commands of known layout (opcodes 99 and 204), with no script hook and with
// a hook that declines each command, beside a hand-written loop that reads
// the same fields. The ratios show what the statistics, the dispatch and the
// hook cost per command; the argument is the number of commands (1,000, and
// 10,000 to show the cost grows with the message and no faster). And messages
// per second of 41 commands that change the world (creature steps, health and
// light, things added and removed, tiles sent anew, texts) onto the game's
// map, beside a plain reader applying the same changes to a flat array.
#include "client/support/sprwriter.h"
#include "client/support/worldmessages.h"
#include "client/support/worldthings.h"
#include "itemtailreader.h"

#include <client/game/game.h>
#include <client/lua/clientluafunctions.h>
#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/protocol/protocolgame.h>
#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/api/luafunctions.h>
#include <framework/lua/luainterface.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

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


// A message as a server sends one while players fight and walk around: tens
// of commands that change the world. Two variants alternate, so that the
// world after the second is the world before the first.
namespace world {

using namespace worldmessages;

const Position Centre(1000, 1000, 7);
constexpr int Walkers = 10;
constexpr uint32_t FirstCreatureId = 0x40000100;

// Walker i steps between (x, y - 2) and (x, y - 3); items come and go on the
// row y + 2, tiles are described anew on the row y + 4.
Position walkerAt(int i, int variant) { return Position(Centre.x - 5 + i, Centre.y - 2 - variant, Centre.z); }
Position dropAt(int i) { return Position(Centre.x - 4 + i, Centre.y + 2, Centre.z); }
Position describedAt(int i) { return Position(Centre.x - 3 + i, Centre.y + 4, Centre.z); }
constexpr int Drops = 4;     // added on one half of the drop squares, removed from the other
constexpr int Described = 6; // squares whose tiles are sent anew
constexpr int TextModeWire = 18;

uint16_t idOf(const char* name) { return worldthings::fixture().id(name); }

ItemRecord itemOf(const char* name, int count = 1)
{
    ItemRecord record;
    record.id = idOf(name);
    record.countOrSubType = count;
    return record;
}

// The squares of the area the message touches, each with its ground; the walkers on
// their first squares, a stone on each drop square of the second half.
void buildArea(const ProtocolGamePtr& protocol)
{
    // Sprites of the usual size: the walks update as often as in a game.
    g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/bench.spr", sprwriter::classicFile(1, {{true, ""}})));
    g_map.clean();
    g_dispatcher.poll();
    g_map.setAwareRange(AwareRange{8, 9, 6, 7});
    g_map.setCentralPosition(Centre);
    for(int dx = -8; dx <= 9; ++dx) {
        for(int dy = -6; dy <= 7; ++dy)
            g_map.addThing(Item::create(idOf("grass")), Position(Centre.x + dx, Centre.y + dy, Centre.z));
    }
    ServerMessageWriter spawn;
    for(int i = 0; i < Walkers; ++i) {
        spawn.opcode(106).position(walkerAt(i, 0));
        CreatureRecord record;
        record.id = FirstCreatureId + uint32_t(i);
        record.name = "Wolf";
        record.outfit.lookType = 4;
        creature(spawn, record);
    }
    for(int i = Drops; i < 2 * Drops; ++i) {
        spawn.opcode(106).position(dropAt(i));
        item(spawn, itemOf("stone"), false);
    }
    protocol->parseMessage(spawn.message());
    g_dispatcher.poll();
}

// Variant 0 walks the walkers from their first squares to their second ones,
// drops stones on the first half of the drop squares and takes them from the
// second; variant 1 does the reverse. The health, light and tile contents differ.
std::string message(int variant)
{
    ServerMessageWriter w;
    for(int i = 0; i < Walkers; ++i) {
        const uint32_t id = FirstCreatureId + uint32_t(i);
        w.opcode(109).u16(0xFFFF).u32(id).position(walkerAt(i, 1 - variant));
        w.opcode(140).u32(id).u8(uint32_t(40 + 5 * i + variant));
        if(i % 2 == 0)
            w.opcode(141).u32(id).u8(uint32_t(2 + variant)).u8(uint32_t(200 + i));
    }
    for(int i = 0; i < Drops; ++i) {
        const Position to = dropAt(variant == 0 ? i : Drops + i);
        const Position from = dropAt(variant == 0 ? Drops + i : i);
        w.opcode(106).position(to);
        item(w, itemOf("stone"), false);
        w.opcode(108).position(from).u8(1);
    }
    const char* const extras[] = {"coins", "vial", "torch", "bag", "wall", "stone"};
    for(int i = 0; i < Described; ++i) {
        w.opcode(105).position(describedAt(i));
        tileStart(w);
        tile(w, {itemOf("grass"), itemOf(extras[(i + variant) % 6], 1 + i), itemOf(extras[(i + 3 * variant + 1) % 6])});
    }
    for(int i = 0; i < 2; ++i)
        w.opcode(180).u8(TextModeWire).string(variant == 0 ? "You see a wolf." : "You lose 12 hitpoints.").string("");
    return w.bytes();
}

int commandCount() { return Walkers * 2 + Walkers / 2 + 2 * Drops + Described + 2; }

} // namespace world

void BM_ParseWorldChanges(benchmark::State& state)
{
    setUpOnce();
    worldthings::install();
    const auto protocol = stdext::make_shared_object<ProtocolGame>();
    protocol->setGameInitialized();
    world::buildArea(protocol);
    const std::string variants[] = {world::message(0), world::message(1)};
    const auto message = stdext::make_shared_object<InputMessage>();
    size_t next = 0;
    for(auto _ : state) {
        message->setBuffer(variants[next++ & 1]);
        protocol->parseMessage(message);
        // As the application's loop does between messages.
        g_clock.update();
        g_dispatcher.poll();
    }
    if(!message->eof())
        state.SkipWithError("the parse stopped before the message's end");
    // After an odd count of messages the walkers stand on their second squares.
    for(int i = 0; i < world::Walkers; ++i) {
        const CreaturePtr walker = g_map.getCreatureById(world::FirstCreatureId + uint32_t(i));
        if(!walker || walker->getPosition() != world::walkerAt(i, int(next & 1)))
            state.SkipWithError("the parse lost a walker");
    }
    state.counters["commands"] = double(world::commandCount());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The baseline: the same commands read from the same bytes by a reader that
// knows this session's layout, applied plainly to squares in a flat array
// (each thing a heap object, the creatures found by id in a hash map) and
// to a log of the texts.
struct PlainThing
{
    uint16_t id = 0;
    uint16_t count = 1;
    uint32_t creatureId = 0; // 0: an item
    Position position;
    uint8_t health = 100;
    uint8_t lightIntensity = 0;
    uint8_t lightColor = 0;
};
using PlainThingPtr = std::shared_ptr<PlainThing>;

class PlainWorld
{
public:
    PlainWorld()
    {
        for(int id = 0; id < int(g_things.getThingTypeCount(ThingCategoryItem)); ++id) {
            const ThingType& type = *g_things.getRawThingType(uint16_t(id), ThingCategoryItem);
            m_counted.push_back(type.isStackable() || type.isFluidContainer() || type.isSplash());
        }
        // The same world as the parse starts from.
        for(int dx = -8; dx <= 9; ++dx) {
            for(int dy = -6; dy <= 7; ++dy)
                add(std::make_shared<PlainThing>(PlainThing{world::idOf("grass"), 1, 0, {}, 100, 0, 0}), Position(world::Centre.x + dx, world::Centre.y + dy, world::Centre.z));
        }
        for(int i = 0; i < world::Walkers; ++i) {
            auto creature = std::make_shared<PlainThing>();
            creature->creatureId = world::FirstCreatureId + uint32_t(i);
            m_creatures[creature->creatureId] = creature;
            add(creature, world::walkerAt(i, 0));
        }
        for(int i = world::Drops; i < 2 * world::Drops; ++i)
            add(std::make_shared<PlainThing>(PlainThing{world::idOf("stone"), 1, 0, {}, 100, 0, 0}), world::dropAt(i));
    }

    void read(InputMessage& msg)
    {
        while(!msg.eof()) {
            switch(msg.getU8()) {
            case 105: { // a tile anew
                std::vector<PlainThingPtr>& things = square(position(msg));
                things.clear();
                while(msg.peekU16() < 0xFF00)
                    things.push_back(item(msg));
                msg.getU16();
                break;
            }
            case 106: { // a thing added
                const Position at = position(msg);
                add(item(msg), at);
                break;
            }
            case 108: { // a thing removed
                std::vector<PlainThingPtr>& things = square(position(msg));
                const size_t stackPos = msg.getU8();
                if(stackPos < things.size())
                    things.erase(things.begin() + long(stackPos));
                break;
            }
            case 109: { // a creature's step
                msg.getU16(); // 0xFFFF: by id
                const PlainThingPtr creature = m_creatures.at(msg.getU32());
                const Position to = position(msg);
                std::vector<PlainThingPtr>& from = square(creature->position);
                from.erase(std::find(from.begin(), from.end(), creature));
                add(creature, to);
                break;
            }
            case 140: {
                PlainThing& creature = *m_creatures.at(msg.getU32());
                creature.health = msg.getU8();
                break;
            }
            case 141: {
                PlainThing& creature = *m_creatures.at(msg.getU32());
                creature.lightIntensity = msg.getU8();
                creature.lightColor = msg.getU8();
                break;
            }
            case 180: { // a text for the log
                msg.getU8(); // mode
                m_texts.push_back(msg.getString());
                msg.getString();
                if(m_texts.size() > 100)
                    m_texts.pop_front();
                break;
            }
            default:
                throw std::runtime_error("the plain reader does not know the command");
            }
        }
    }

    // Walker i's square, for a check of where the reading left it.
    bool holdsWalker(int i, int variant)
    {
        const auto& things = square(world::walkerAt(i, variant));
        return std::any_of(things.begin(), things.end(), [i](const PlainThingPtr& t) { return t->creatureId == world::FirstCreatureId + uint32_t(i); });
    }

private:
    static Position position(InputMessage& msg)
    {
        const uint16_t x = msg.getU16();
        const uint16_t y = msg.getU16();
        return Position(x, y, msg.getU8());
    }
    std::vector<PlainThingPtr>& square(const Position& p)
    {
        const int x = p.x - world::Centre.x + 8, y = p.y - world::Centre.y + 6;
        if(x < 0 || x >= 18 || y < 0 || y >= 14 || p.z != world::Centre.z)
            throw std::runtime_error("the plain reader left its area");
        return m_squares[size_t(y * 18 + x)];
    }
    // Items on top, a creature under the items that are neither ground nor a creature.
    void add(const PlainThingPtr& thing, const Position& at)
    {
        std::vector<PlainThingPtr>& things = square(at);
        auto place = things.end();
        if(thing->creatureId != 0)
            place = std::find_if(things.begin() + (things.empty() ? 0 : 1), things.end(), [](const PlainThingPtr& t) { return t->creatureId == 0; });
        things.insert(place, thing);
        thing->position = at;
    }
    // An item's fields as this session's server writes them.
    PlainThingPtr item(InputMessage& msg)
    {
        auto thing = std::make_shared<PlainThing>();
        thing->id = msg.getU16();
        msg.getString(); // shader
        if(thing->id < m_counted.size() && m_counted[thing->id])
            thing->count = msg.getU8();
        skipItemTail(msg);
        return thing;
    }

    std::vector<bool> m_counted;
    std::vector<std::vector<PlainThingPtr>> m_squares = std::vector<std::vector<PlainThingPtr>>(18 * 14);
    std::unordered_map<uint32_t, PlainThingPtr> m_creatures;
    std::deque<std::string> m_texts;
};

void BM_ReadWorldChangesPlainly(benchmark::State& state)
{
    setUpOnce();
    worldthings::install();
    PlainWorld plain;
    const std::string variants[] = {world::message(0), world::message(1)};
    const auto message = stdext::make_shared_object<InputMessage>();
    size_t next = 0;
    for(auto _ : state) {
        message->setBuffer(variants[next++ & 1]);
        plain.read(*message);
        benchmark::ClobberMemory();
    }
    // After an odd count of messages the walkers stand on their second squares.
    for(int i = 0; i < world::Walkers; ++i) {
        if(!plain.holdsWalker(i, int(next & 1)))
            state.SkipWithError("the plain reader lost a walker");
    }
    state.counters["commands"] = double(world::commandCount());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK(BM_HandWrittenReads)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ParseWithoutHook)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ParseWithDecliningHook)->Arg(1000);
BENCHMARK(BM_ParseWorldChanges);
BENCHMARK(BM_ReadWorldChangesPlainly);

#if __has_include("benchgoal.h")
#include "benchgoal.h"
VK_BENCH_GOAL("BM_ParseWithoutHook/1000", "BM_HandWrittenReads/1000", 3.0);
VK_BENCH_GOAL("BM_ParseWithoutHook/10000", "BM_HandWrittenReads/10000", 3.0);
// The game does more than the plain reader (the steps' animation and their
// timers, the script events and the statistics): 12x to 14.5x. A parse a
// third slower misses; looking up each unset script event in the state
// again read 48x.
VK_BENCH_GOAL("BM_ParseWorldChanges", "BM_ReadWorldChangesPlainly", 17.0);
#endif
