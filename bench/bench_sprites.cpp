// Sprite decoding from the classic and the enciphered "VKQX" file (the
// deciphering included), beside a hand decoder that reads the same bytes of
// the file in memory and writes each byte of each picture once, reading the
// classic sprites' bytes through the stream, and the cipher alone; and the
// first-use atlas building of a creature type (2 x 2 sprites, 2 layers,
// patterns 4 x 4, 8 phases: all eight phase textures), beside decoding the
// same sprites alone. Texture construction makes no GL call.
#include "benchgoal.h"
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"

#include <client/game/game.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtype.h>

#include <framework/core/xxtea.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

using sprwriter::Pixel;
using sprwriter::Run;

constexpr int SpriteCount = 1024;
constexpr size_t PictureBytes = 32 * 32 * 4;

// A sprite of a typical shape: transparent margins around rows of pixels.
std::vector<Run> spriteRuns(std::mt19937& random)
{
    std::vector<Run> runs;
    int position = 0;
    const int top = int(random() % 8), bottom = 24 + int(random() % 8);
    for(int row = top; row < bottom; ++row) {
        const int left = int(random() % 10), width = 12 + int(random() % 10);
        std::vector<Pixel> pixels(size_t(width), Pixel{uint8_t(random()), uint8_t(random()), uint8_t(random()), 255});
        runs.push_back({uint16_t(row * 32 + left - position), pixels});
        position = row * 32 + left + width;
    }
    return runs;
}

std::string classicFile()
{
    std::mt19937 random(7);
    std::vector<sprwriter::ClassicSprite> sprites;
    for(int i = 0; i < SpriteCount; ++i)
        sprites.push_back({true, sprwriter::runs(spriteRuns(random))});
    return sprwriter::classicFile(1, sprites);
}

std::string encipheredFile()
{
    std::mt19937 random(7);
    std::vector<std::string> sprites;
    for(int i = 0; i < SpriteCount; ++i)
        sprites.push_back(sprwriter::encipheredSprite(1, spriteRuns(random)));
    return sprwriter::encipheredFile(0x5EED, sprites);
}

void load(const std::string& bytes) { g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/bench.spr", bytes)); }

void decodeAll(benchmark::State& state)
{
    for(int id = 1; id <= SpriteCount; ++id)
        benchmark::DoNotOptimize(g_sprites.getSpriteImage(id));
    state.SetBytesProcessed(state.bytes_processed() + int64_t(SpriteCount * PictureBytes));
}

void BM_DecodeClassic(benchmark::State& state)
{
    load(classicFile());
    for(auto _ : state)
        decodeAll(state);
    g_sprites.unload();
}
BENCHMARK(BM_DecodeClassic);

void BM_DecodeEnciphered(benchmark::State& state)
{
    const std::string file = encipheredFile();
    for(auto _ : state) {
        // A fresh copy of the still enciphered sprites each time.
        state.PauseTiming();
        load(file);
        state.ResumeTiming();
        decodeAll(state);
    }
    g_sprites.unload();
}
BENCHMARK(BM_DecodeEnciphered);

// The baseline: the file in memory decoded by a reader that knows only the
// classic layout, each byte of the picture written once: each gap cleared and
// each run copied (memset and memcpy), then the rest after the last run cleared.
uint16_t u16At(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void decodeByHand(const uint8_t* file, uint32_t id, uint8_t* picture)
{
    uint32_t address;
    std::memcpy(&address, file + 8 + (id - 1) * 4, 4);
    const uint8_t* at = file + address + 3; // past the colour key
    const uint8_t* const end = at + 2 + u16At(at);
    at += 2;
    size_t position = 0;
    while(end - at >= 4) {
        const size_t gap = 4 * size_t(u16At(at));
        const size_t run = 4 * size_t(u16At(at + 2));
        at += 4;
        if(position + gap + run > PictureBytes || size_t(end - at) < run)
            break;
        std::memset(picture + position, 0, gap);
        std::memcpy(picture + position + gap, at, run);
        position += gap + run;
        at += run;
    }
    std::memset(picture + position, 0, PictureBytes - position);
}

void BM_DecodeClassicByHand(benchmark::State& state)
{
    const std::string file = classicFile();
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    std::vector<uint8_t> picture(PictureBytes);
    for(auto _ : state) {
        for(uint32_t id = 1; id <= SpriteCount; ++id) {
            decodeByHand(bytes, id, picture.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(state.bytes_processed() + int64_t(SpriteCount * PictureBytes));
    }
}
BENCHMARK(BM_DecodeClassicByHand);
// The decoder writes whole blocks where the plain one makes two calls a run:
// it reads about 0.43x; a decoder a quarter slower, or one that clears each
// picture before writing it, misses.
VK_BENCH_GOAL("BM_DecodeClassic", "BM_DecodeClassicByHand", 0.55);

// Each classic sprite's bytes read through the stream as loaded, not decoded.
void BM_ReadClassicBytes(benchmark::State& state)
{
    const auto stream = stdext::make_shared_object<FileStream>("/bench.spr", classicFile());
    std::vector<uint8_t> bytes(UINT16_MAX);
    for(auto _ : state) {
        for(uint32_t id = 1; id <= SpriteCount; ++id) {
            stream->seek(8 + (id - 1) * 4); // past the signature and the count
            stream->seek(stream->getU32() + 3);
            const uint16_t size = stream->getU16();
            stream->read(bytes.data(), size, 1);
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_ReadClassicBytes);
VK_BENCH_RATIO("BM_DecodeClassic", "BM_ReadClassicBytes");

// The cipher alone over the enciphered sprites' words (its cost does not depend on the bytes).
void BM_DecipherAlone(benchmark::State& state)
{
    std::mt19937 random(7);
    std::vector<std::vector<uint32_t>> words;
    for(int i = 0; i < SpriteCount; ++i)
        words.emplace_back(sprwriter::encipheredSprite(1, spriteRuns(random)).size() / 4);
    for(auto _ : state) {
        for(uint32_t id = 1; id <= SpriteCount; ++id)
            xxteaDecrypt(words[id - 1].data(), words[id - 1].size(), dataFileKey(0x5EEDu + id));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecipherAlone);
VK_BENCH_RATIO("BM_DecodeEnciphered", "BM_DecipherAlone");

ThingTypePtr creatureType()
{
    g_game.setClientVersion(860);
    datwriter::Entry entry;
    datwriter::FrameGroup& group = entry.groups.front();
    group.width = group.height = 2;
    group.layers = 2;
    group.patternX = group.patternY = 4;
    group.phases = 8;
    auto stream = stdext::make_shared_object<FileStream>(
        "bench.dat", datwriter::entryBytes(entry, datwriter::Layout::of(860, true, false, false), true));
    auto type = stdext::make_shared_object<ThingType>();
    type->unserialize(1, ThingCategoryCreature, *stream);
    return type;
}

void BM_CreatureAtlasFirstUse(benchmark::State& state)
{
    load(classicFile());
    const ThingTypePtr type = creatureType();
    for(auto _ : state) {
        type->releaseTextures();
        for(int phase = 0; phase < type->getAnimationPhases(); ++phase)
            benchmark::DoNotOptimize(type->getTexture(phase));
    }
    g_sprites.unload();
}
BENCHMARK(BM_CreatureAtlasFirstUse)->Unit(benchmark::kMillisecond);

// The baseline: the creature's sprites decoded, nothing assembled.
void BM_CreatureSpritesDecodeOnly(benchmark::State& state)
{
    load(classicFile());
    const ThingTypePtr type = creatureType();
    for(auto _ : state) {
        for(uint32_t id : type->spriteIds())
            benchmark::DoNotOptimize(g_sprites.getSpriteImage(int(id)));
    }
    g_sprites.unload();
}
BENCHMARK(BM_CreatureSpritesDecodeOnly)->Unit(benchmark::kMillisecond);

} // namespace
