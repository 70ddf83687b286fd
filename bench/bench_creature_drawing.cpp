// Recording one frame of 100 creatures (two-layer outfits with addons, a third
// of them mounted, names, health and mana bars) into a draw queue, beside as
// many plain textured rectangles recorded with DrawQueue::addTexturedRect;
// items are the queued draw items, so the ratio is per item.
#include "benchgoal.h"
#include "client/things/outfitworld.h"
#include "framework/graphics/fontfixture.h"

#include <client/things/creature.h>
#include <client/things/thingtypemanager.h>

#include <framework/graphics/drawqueue.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int creatureCount = 100;
const Rect mapArea(0, 0, 800, 600);

class NamedCreature : public Creature
{
public:
    void useFont(const BitmapFontPtr& font) { m_nameCache.setFont(font); }
};

struct World
{
    World()
    {
        outfitworld::load();
        const BitmapFontPtr font = fontfixture::barFont();
        for(int i = 0; i < creatureCount; ++i) {
            auto creature = stdext::make_shared_object<NamedCreature>();
            Outfit outfit;
            outfit.type = outfitworld::Body;
            outfit.addons = 3;
            outfit.head = i % 133, outfit.body = (i * 7) % 133, outfit.legs = (i * 11) % 133, outfit.feet = (i * 13) % 133;
            if(i % 3 == 0)
                outfit.mount = outfitworld::Mount;
            creature->setOutfit(outfit);
            creature->useFont(font);
            creature->setName("creature " + std::to_string(i));
            creature->setManaPercent(uint8_t(i % 101));
            creature->setDirection(Qln::Direction(i % 4));
            creatures.push_back(creature);
        }
        // Build the phase atlases before timing.
        record();
    }

    Point place(int i) const { return Point(32 * (i % 25), 32 * (i / 25) + 40); }

    void record()
    {
        currentDrawQueue = std::make_shared<DrawQueue>();
        for(int i = 0; i < creatureCount; ++i)
            creatures[size_t(i)]->draw(place(i), true, nullptr);
        for(int i = 0; i < creatureCount; ++i)
            creatures[size_t(i)]->drawInformation(place(i) + Point(16, -8), false, mapArea,
                                                  Creature::DrawBars | Creature::DrawManaBar | Creature::DrawNames);
    }

    std::vector<stdext::shared_object_ptr<NamedCreature>> creatures;
};

World& world()
{
    static World instance;
    return instance;
}

void BM_RecordCreatures(benchmark::State& state)
{
    World& w = world();
    size_t items = 0;
    for(auto _ : state) {
        w.record();
        items = currentDrawQueue->size();
        benchmark::DoNotOptimize(currentDrawQueue.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items));
    state.counters["items_per_creature"] = double(items) / creatureCount;
}

void BM_PlainTexturedRects(benchmark::State& state)
{
    World& w = world();
    const TexturePtr texture = rawCreatureType(outfitworld::Body)->getTexture(0);
    for(auto _ : state) {
        currentDrawQueue = std::make_shared<DrawQueue>();
        for(int i = 0; i < creatureCount; ++i)
            currentDrawQueue->addTexturedRect(Rect(w.place(i), 32, 32), texture, Rect(0, 0, 32, 32));
        benchmark::DoNotOptimize(currentDrawQueue.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * creatureCount);
}

} // namespace

BENCHMARK(BM_RecordCreatures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTexturedRects)->Unit(benchmark::kMicrosecond);
VK_BENCH_GOAL("BM_RecordCreatures", "BM_PlainTexturedRects", 1.5);
