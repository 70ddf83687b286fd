// Recording one frame of 100 creatures (two-layer outfits with addons, a third
// of them mounted, names, health and mana bars) into a draw queue, beside as
// many plain textured rectangles recorded with DrawQueue::addTexturedRect;
// items are the queued draw items, so the ratio is per item. And the same
// frame against the very items it queues, queued again by hand from a copy
// of their fields, timed in turn.
#include "benchgoal.h"
#include "client/things/outfitworld.h"
#include "framework/graphics/fontfixture.h"

#include <client/map/map.h>
#include <client/things/creature.h>
#include <client/things/thingtypemanager.h>

#include <client/things/drawqueueitemoutfit.h>

#include <framework/graphics/drawqueue.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

namespace {

// Sizes the world and the plain baseline alike, and divides the items_per_creature counter. With
// 25 creatures to a row, 100 of them fill four rows.
constexpr int creatureCount = 100;
const Rect mapArea(0, 0, 800, 600);

// Opens the inherited name cache to the benchmark, so that the names are laid out with the
// fixture's font.
class NamedCreature : public Creature
{
public:
    void useFont(const BitmapFontPtr& font) { m_nameCache.setFont(font); }
};

struct World
{
    // The outfits must be loaded before a creature is given one, and the creatures must all exist
    // before the closing record(), which indexes them up to creatureCount.
    World()
    {
        outfitworld::load();
        const BitmapFontPtr font = fontfixture::barFont();
        for(int i = 0; i < creatureCount; ++i) {
            auto creature = stdext::make_shared_object<NamedCreature>();
            Outfit outfit;
            outfit.type = outfitworld::Body;
            outfit.addons = 3;
            // The different multipliers spread the four colours, each kept within 0 to 132:
            // creature 20 gets head 20, body 7, legs 87 and feet 127.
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

    // Top left corner of creature i's square in a grid 25 wide, 40 pixels down: creature 27 stands
    // at (64, 72). The 25 columns of 32 pixels span the 800 of mapArea.
    Point place(int i) const { return Point(32 * (i % 25), 32 * (i / 25) + 40); }

    // Leaves the finished frame in the global currentDrawQueue, where the callers read its size.
    // The queue is new on each call, so that size counts one frame and does not grow from pass to
    // pass.
    void record()
    {
        currentDrawQueue = std::make_shared<DrawQueue>();
        for(int i = 0; i < creatureCount; ++i)
            creatures[size_t(i)]->draw(place(i), true, nullptr);
        // A second loop, so that bars and names are queued after the bodies of all creatures and
        // not between them.
        for(int i = 0; i < creatureCount; ++i)
            creatures[size_t(i)]->drawInformation(g_map, place(i) + Point(16, -8), false, mapArea,
                                                  Creature::DrawBars | Creature::DrawManaBar | Creature::DrawNames);
    }

    std::vector<stdext::shared_object_ptr<NamedCreature>> creatures;
};

// Builds the world on the first call and shares it afterwards. The benchmarks call it ahead of
// their timed loops, which keeps loading and the first recording out of the measured time.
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
    // The last frame's item count stands for every frame, since the same creatures are recorded in
    // the same places each time.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items));
    state.counters["items_per_creature"] = double(items) / creatureCount;
}

void BM_PlainTexturedRects(benchmark::State& state)
{
    World& w = world();
    // Fetched once before the loop, so that only the queueing is timed.
    const TexturePtr texture = rawCreatureType(outfitworld::Body)->getTexture(0);
    for(auto _ : state) {
        currentDrawQueue = std::make_shared<DrawQueue>();
        for(int i = 0; i < creatureCount; ++i)
            currentDrawQueue->addTexturedRect(Rect(w.place(i), 32, 32), texture, Rect(0, 0, 32, 32));
        benchmark::DoNotOptimize(currentDrawQueue.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * creatureCount);
}

// The fields of one queued item, enough to queue it again by hand.
struct OutfitFields
{
    // handItems fills these structs by position, so the order of the fields matters there. The
    // queue items' constructors take the texture ahead of src, unlike the order here.
    Rect dest, src;
    TexturePtr texture;
    Point offset;
    uint32_t colors;
    Color color;
    bool centered;
};
struct RectFields
{
    Rect dest, src;
    TexturePtr texture;
    Color color;
};
struct FillFields
{
    Rect dest;
    Color color;
};
struct TextFields
{
    Point pos;
    TexturePtr texture;
    uint64_t key;
    Color color;
    bool shadow;
    std::string shader;
};
using HandItem = std::variant<OutfitFields, RectFields, FillFields, TextFields>;

// The items of the recorded frame; none when one is of a kind not listed above.
std::vector<HandItem> handItems(const DrawQueue& queue)
{
    std::vector<HandItem> items;
    for(const DrawQueueItemPtr& item : queue.items) {
        // A subclass of DrawQueueItemTexturedRect would pass the cast too, and copying it as a
        // plain rectangle would lose whatever it adds. The typeid test accepts the exact class
        // only and lets others go on to the later branches.
        if(const auto* outfit = dynamic_cast<const DrawQueueItemOutfit*>(item.get()))
            items.push_back(OutfitFields{outfit->dest, outfit->src, outfit->texture, outfit->offset, outfit->colors,
                                         outfit->color, outfit->centered});
        else if(const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(item.get());
                rect && typeid(*rect) == typeid(DrawQueueItemTexturedRect))
            items.push_back(RectFields{rect->dest, rect->src, rect->texture, rect->color});
        else if(const auto* fill = dynamic_cast<const DrawQueueItemFilledRect*>(item.get()))
            items.push_back(FillFields{fill->dest, fill->color});
        else if(const auto* text = dynamic_cast<const DrawQueueItemText*>(item.get()))
            items.push_back(TextFields{text->pos, text->texture, text->key, text->color, text->shadow, text->shader});
        else
            return {};
    }
    return items;
}

// Appends the items in list order to the queue it is given and leaves currentDrawQueue alone.
// get_if gives null for the alternatives a variant does not hold, so exactly one branch runs per
// item.
void queueByHand(DrawQueue& queue, const std::vector<HandItem>& items)
{
    for(const HandItem& item : items) {
        if(const auto* outfit = std::get_if<OutfitFields>(&item))
            queue.emplace<DrawQueueItemOutfit>(outfit->dest, outfit->texture, outfit->src, outfit->offset, outfit->colors,
                                               outfit->color, outfit->centered);
        else if(const auto* rect = std::get_if<RectFields>(&item))
            queue.emplace<DrawQueueItemTexturedRect>(rect->dest, rect->texture, rect->src, rect->color);
        else if(const auto* fill = std::get_if<FillFields>(&item))
            queue.emplace<DrawQueueItemFilledRect>(fill->dest, fill->color);
        else if(const auto* text = std::get_if<TextFields>(&item))
            queue.emplace<DrawQueueItemText>(text->pos, text->texture, text->key, text->color, text->shadow, text->shader);
    }
}

// The frame and its items queued by hand, in batches timed apart, so that
// load on the machine weighs on both alike: "ratio" is the frame's time over
// the hand queue's.
void BM_RecordCreaturesAndByHandInTurn(benchmark::State& state)
{
    constexpr int Batch = 4;
    using Clock = std::chrono::steady_clock;
    World& w = world();
    const std::vector<HandItem> items = handItems(*currentDrawQueue);
    if(items.empty()) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed.
        state.SkipWithError("the frame queued an item the hand queue does not know");
        return;
    }
    // Both sums run over all iterations. The benchmark's own time cannot tell the halves apart, as
    // it covers both.
    Clock::duration recordTime{};
    Clock::duration handTime{};
    for(auto _ : state) {
        const auto start = Clock::now();
        for(int i = 0; i < Batch; ++i) {
            w.record();
            benchmark::DoNotOptimize(currentDrawQueue.get());
        }
        // One reading ends the recording half and starts the hand half, so no time falls between
        // them.
        const auto recorded = Clock::now();
        for(int i = 0; i < Batch; ++i) {
            // Made and freed within the timed half, as record() also makes a queue and lets go of
            // the previous one in its own.
            auto queue = std::make_shared<DrawQueue>();
            queueByHand(*queue, items);
            benchmark::DoNotOptimize(queue.get());
        }
        // The clock is read before either sum is updated, which keeps the bookkeeping out of both
        // halves.
        handTime += Clock::now() - recorded;
        recordTime += recorded - start;
    }
    // Each iteration runs either half Batch times: 1000 iterations make 4000 runs, so 40 ms of
    // recording in total reports as 10 us.
    const double runs = double(state.iterations()) * Batch;
    state.counters["items"] = double(items.size());
    state.counters["record_us"] = std::chrono::duration<double, std::micro>(recordTime).count() / runs;
    state.counters["hand_us"] = std::chrono::duration<double, std::micro>(handTime).count() / runs;
    // The number of runs cancels out, so the raw sums suffice. A hand time of zero gives 0 in
    // place of a division by zero.
    state.counters["ratio"] = handTime.count() > 0 ? double(recordTime.count()) / double(handTime.count()) : 0.0;
}

} // namespace

BENCHMARK(BM_RecordCreatures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTexturedRects)->Unit(benchmark::kMicrosecond);
// The time shown for this one covers a whole iteration, four recordings and four hand queues; the
// cost of one is in the counters.
BENCHMARK(BM_RecordCreaturesAndByHandInTurn)->Unit(benchmark::kMicrosecond);
VK_BENCH_RATIO("BM_RecordCreatures", "BM_PlainTexturedRects");
// The benchmark and counter names are plain strings here and must follow any renaming of the
// function or of the "ratio" counter.
VK_BENCH_REPORTED_GOAL("BM_RecordCreaturesAndByHandInTurn", "ratio", "its own items queued by hand (in the run)", 2.0);
