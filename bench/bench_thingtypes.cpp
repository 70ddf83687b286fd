// Loading a thing-type file of about 40,000 items and a few thousand
// creatures, effects and missiles from memory, beside reading the same bytes
// through FileStream alone (the same u8/u16/u32 reads, decided by the bytes
// read as the loader decides, no types built); the load also reports its
// heap allocations a type.
#include "client/support/datwriter.h"

#include <client/game/game.h>
#include <client/things/thingtypemanager.h>
#include <framework/core/filestream.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

#if __has_include("benchgoal.h")
#include "benchgoal.h"
VK_BENCH_GOAL("BM_ThingTypeManagerReadDat", "BM_FileStreamSameReads", 2.0);
#endif

// Every allocation counted on the thread that makes it, to report the
// allocations a type: the load runs on the benchmark's thread. A count per
// thread needs no atomic operation, which would weigh on the timed load.
namespace {
thread_local size_t t_allocations = 0;
}

// Out of line, so that the compiler does not pair the inlined malloc and free as a mismatch.
[[gnu::noinline]] void* operator new(size_t size)
{
    ++t_allocations;
    if(void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using datwriter::Attribute;
using datwriter::Entry;
using datwriter::FrameGroup;

constexpr int Version = 860;
const datwriter::Layout layout = datwriter::Layout::of(Version, true, false, false);

Entry itemEntry(std::mt19937& random)
{
    Entry entry;
    const uint32_t kind = random() % 10;
    if(kind < 3) {
        entry.attributes.push_back(Attribute::u16(ThingAttrGround, uint16_t(100 + random() % 200)));
        entry.attributes.push_back(Attribute::u16(ThingAttrMinimapColor, uint16_t(random() % 216)));
    } else {
        entry.attributes.push_back(Attribute::flag(ThingAttrPickupable));
        if(kind < 6)
            entry.attributes.push_back(Attribute::flag(ThingAttrStackable));
        if(kind == 6)
            entry.attributes.push_back(Attribute::light(ThingAttrLight, 3, 215));
        if(kind >= 7)
            entry.attributes.push_back(Attribute::market(ThingAttrMarket, uint16_t(1 + random() % 20), 0, 0, "a market ware", 0, 8));
        entry.attributes.push_back(Attribute::u16(ThingAttrLensHelp, 1100));
    }
    if(random() % 4 == 0)
        entry.attributes.push_back(Attribute::displacement(ThingAttrDisplacement, 8, 8));
    FrameGroup& group = entry.groups.front();
    group.width = uint8_t(1 + random() % 2);
    group.height = uint8_t(1 + random() % 2);
    group.patternX = uint8_t(kind < 6 && random() % 3 == 0 ? 4 : 1);
    group.patternY = uint8_t(group.patternX == 4 ? 2 : 1);
    group.phases = uint8_t(random() % 5 == 0 ? 3 : 1);
    return entry;
}

Entry creatureEntry(std::mt19937& random)
{
    Entry entry;
    FrameGroup& group = entry.groups.front();
    group.width = group.height = uint8_t(1 + random() % 2);
    group.layers = uint8_t(1 + random() % 2);
    group.patternX = 4;
    group.patternY = uint8_t(1 + random() % 3);
    group.phases = 3;
    return entry;
}

Entry effectEntry(std::mt19937& random, bool missile)
{
    Entry entry{{Attribute::light(ThingAttrLight, 2, 200)}};
    FrameGroup& group = entry.groups.front();
    if(missile) {
        group.patternX = group.patternY = 3;
    } else {
        group.phases = uint8_t(2 + random() % 6);
    }
    return entry;
}

const datwriter::File& generatedFile()
{
    static const datwriter::File file = [] {
        std::mt19937 random(7);
        datwriter::File f;
        f.signature = 0x4A10C0DE;
        for(int i = 0; i < 40000; ++i)
            f.items.push_back(itemEntry(random));
        for(int i = 0; i < 3000; ++i)
            f.creatures.push_back(creatureEntry(random));
        for(int i = 0; i < 1500; ++i)
            f.effects.push_back(effectEntry(random, false));
        for(int i = 0; i < 500; ++i)
            f.missiles.push_back(effectEntry(random, true));
        return f;
    }();
    return file;
}

FileStreamPtr generatedStream()
{
    return stdext::make_shared_object<FileStream>("/things.dat", datwriter::fileBytes(generatedFile(), layout));
}

// What a reader of the file's layout knows of each attribute byte: the u16
// words it carries, or that it is a market ware.
struct AttributeWords
{
    std::array<int8_t, 256> words{};
    static constexpr int8_t Market = -1;
};

const AttributeWords& attributeWords()
{
    static const AttributeWords known = [] {
        AttributeWords k;
        for(const auto* entries : {&generatedFile().items, &generatedFile().creatures, &generatedFile().effects,
                                   &generatedFile().missiles}) {
            for(const Entry& entry : *entries) {
                for(const Attribute& attr : entry.attributes)
                    k.words[attr.byte] = attr.byte == ThingAttrMarket ? AttributeWords::Market : int8_t(attr.payload.size() / 2);
            }
        }
        return k;
    }();
    return known;
}

// The reads of one entry as the thing-type reader makes them, each decided by the bytes read.
uint32_t readEntry(FileStream& stream, const AttributeWords& known)
{
    uint32_t sum = 0;
    for(uint8_t attr = stream.getU8(); attr != 255; attr = stream.getU8()) {
        sum += attr;
        if(known.words[attr] == AttributeWords::Market) {
            sum += stream.getU16() + stream.getU16() + stream.getU16();
            sum += uint32_t(stream.getString().size());
            sum += stream.getU16() + stream.getU16();
        } else {
            for(int i = 0; i < known.words[attr]; ++i)
                sum += stream.getU16();
        }
    }
    const uint8_t width = stream.getU8(), height = stream.getU8();
    uint64_t sprites = uint64_t(width) * height;
    if(width > 1 || height > 1)
        sum += stream.getU8();
    // Layers, patterns x, y and z, and phases.
    for(int i = 0; i < 5; ++i)
        sprites *= stream.getU8();
    for(uint64_t i = 0; i < sprites; ++i)
        sum += stream.getU32();
    return sum + uint32_t(sprites);
}

// A first load: the types of an earlier file are freed outside the timing.
void BM_ThingTypeManagerReadDat(benchmark::State& state)
{
    g_game.setClientVersion(Version);
    g_game.enableFeature(18);
    const FileStreamPtr stream = generatedStream();
    size_t allocations = 0;
    for(auto _ : state) {
        state.PauseTiming();
        auto things = std::make_unique<ThingTypeManager>();
        things->init();
        stream->seek(0);
        const size_t before = t_allocations;
        state.ResumeTiming();
        things->readDat(*stream);
        allocations += t_allocations - before;
        benchmark::DoNotOptimize(things->getRawThingType(100, ThingCategoryItem).get());
        state.PauseTiming();
        things.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream->size());
    const datwriter::File& file = generatedFile();
    const size_t types = file.items.size() + file.creatures.size() + file.effects.size() + file.missiles.size();
    state.counters["allocs_per_type"] = double(allocations) / double(state.iterations()) / double(types);
}

void BM_FileStreamSameReads(benchmark::State& state)
{
    const FileStreamPtr stream = generatedStream();
    const datwriter::File& file = generatedFile();
    const size_t entries = file.items.size() + file.creatures.size() + file.effects.size() + file.missiles.size();
    const AttributeWords& known = attributeWords();
    for(auto _ : state) {
        stream->seek(0);
        uint32_t sum = stream->getU32();
        for(int category = 0; category < 4; ++category)
            sum += stream->getU16();
        for(size_t i = 0; i < entries; ++i)
            sum += readEntry(*stream, known);
        benchmark::DoNotOptimize(sum);
    }
    if(stream->tell() != stream->size())
        state.SkipWithError("the reads did not end at the file's end");
    state.SetBytesProcessed(int64_t(state.iterations()) * stream->size());
}

} // namespace

BENCHMARK(BM_ThingTypeManagerReadDat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamSameReads)->Unit(benchmark::kMillisecond);
