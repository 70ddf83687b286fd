// One frame of the map view over a generated world: a draw area of 18 x 14
// tiles on 8 floors, 3 to 5 things per tile, 50 walking creatures with names
// and bars, lights on, a few static and animated texts. Measured: (a) the
// recording of both passes (the processing thread's cost), (b) the execution
// of the recorded queues into the map frame buffer and over it, as the main
// loop runs them, with the draw calls and vertices per frame; beside the
// hand-written loop drawing as many quads from one vertex buffer in one call;
// (c) both together on the main thread's CPU time, with 50, 200 and 800
// creatures (the baseline stays the 50-creature frame's quads); and the
// 50-creature frame and the hand-written one timed in turn. The goal is on
// the recording alone, timed in turn with a plain recording of the same
// items into fresh queues (plaindrawitems.h): the whole frame is mostly the
// software renderer's vertex work, which would hide the recording doubling.
// Built once per GL back end; needs a display (tests/with-display).
// Measured with g++ 12: without the tile hints ahead of the floor walk
// (prefetchAhead in mapviewpasses.cpp, which must stay inlined to be kept)
// the recording takes a fifth longer, 3.1x the plain one: over its goal.
#include "benchgoal.h"
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "framework/graphics/fontfixture.h"
#include "glbenchwindow.h"
#include "handwrittenquads.h"
#include "plaindrawitems.h"

#include <client/game/game.h>
#include <client/map/lightview.h>
#include <client/map/map.h>
#include <client/map/mapview.h>
#include <client/things/animatedtext.h>
#include <client/things/gamefeatures.h>
#include <client/things/item.h>
#include <client/things/spritemanager.h>
#include <client/things/statictext.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>

#include <chrono>
#include <ctime>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int Version = 860;
const Position Camera(1000, 1000, 7);
const Rect MapRect(0, 0, 480, 352);
const Size ScreenSize(480, 352);

enum ItemId : uint16_t { Ground = 100, Border, Wall, Torch, FirstCommon };
constexpr int CommonTypes = 8;
constexpr int SpriteCount = 16;
constexpr int CreatureSprites = 4; // one per direction

// A creature whose name is drawn in a font that the benchmark has.
class NamedCreature : public Creature
{
public:
    void setNameFont(const BitmapFontPtr& font) { m_nameCache.setFont(font); }
};

std::string spriteFile()
{
    std::vector<sprwriter::ClassicSprite> sprites;
    for(int i = 0; i < SpriteCount; ++i) {
        const uint8_t shade = uint8_t(40 + i * 12);
        const std::vector<sprwriter::Pixel> pixels(32 * 32, sprwriter::Pixel{shade, uint8_t(255 - shade), 128, 255});
        sprites.push_back({true, sprwriter::runs({{0, pixels}})});
    }
    return sprwriter::classicFile(1, sprites);
}

datwriter::Entry entry(std::vector<datwriter::Attribute> attributes, uint32_t sprite)
{
    datwriter::FrameGroup group;
    group.firstSprite = sprite;
    return datwriter::Entry{std::move(attributes), {group}};
}

std::string typeFile()
{
    using datwriter::Attribute;
    datwriter::File file;
    file.items = {
        entry({Attribute::u16(ThingAttrGround, 150)}, 1),
        entry({Attribute::flag(ThingAttrGroundBorder)}, 2),
        entry({Attribute::flag(ThingAttrOnBottom)}, 3),
        entry({Attribute::light(ThingAttrLight, 4, 206)}, 4),
    };
    for(int i = 0; i < CommonTypes; ++i)
        file.items.push_back(entry({}, uint32_t(5 + i)));
    datwriter::FrameGroup walker;
    walker.patternX = 4;
    walker.firstSprite = SpriteCount - CreatureSprites + 1;
    file.creatures = {datwriter::Entry{{}, {walker}}};
    file.effects = {entry({}, 1)};
    file.missiles = {entry({}, 1)};
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false));
}

struct World
{
    World()
    {
        g_game.setClientVersion(Version);
        g_game.enableFeature(18);
        // Crowds of 200 and 800 must not push items off full tiles: the world
        // stays the same whatever size ran before.
        g_game.enableFeature(feature::UnlimitedStack);
        g_things.init();
        FileStream types("/bench.dat", typeFile());
        g_things.readDat(types);
        g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/bench.spr", spriteFile()));

        std::mt19937 random(11);
        // Floor 7 has grounds; the floors above only borders and items, so that nothing covers the camera.
        for(int z = 0; z <= 7; ++z) {
            const int n = 7 - z;
            for(int ix = 0; ix < 18; ++ix) {
                for(int iy = 0; iy < 14; ++iy) {
                    const Position p(Camera.x + ix - 8 + n, Camera.y + iy - 6 + n, int16_t(z));
                    g_map.addThing(Item::create(z == 7 ? Ground : Border, 1), p);
                    if(random() % 6 == 0)
                        g_map.addThing(Item::create(Wall, 1), p);
                    const int items = 2 + int(random() % 3);
                    for(int i = 0; i < items; ++i)
                        g_map.addThing(Item::create(FirstCommon + int(random() % CommonTypes), 1), p);
                    if(random() % 40 == 0)
                        g_map.addThing(Item::create(Torch, 1), p);
                }
            }
        }

        font = fontfixture::barFont();
        setCreatureCount(50);
        for(int i = 0; i < 6; ++i) {
            const StaticTextPtr text = StaticText::create();
            text->getCachedText().setFont(font);
            text->addMessage("Speaker" + std::to_string(i), Qln::MessageSay, "hello there");
            g_map.addThing(text, Position(Camera.x - 5 + 2 * i, Camera.y - 3, Camera.z));
            auto damage = stdext::make_shared_object<AnimatedText>();
            damage->getCachedText().setFont(font);
            damage->setText(std::to_string(10 + i));
            g_map.addThing(damage, Position(Camera.x - 5 + 2 * i, Camera.y + 2, Camera.z));
        }

        view = stdext::make_shared_object<MapView>();
        view->setCameraPosition(Camera);
        view->setDrawLights(true);
        g_map.addMapView(view);
    }

    // Walking creatures 1 to count on the floor in view, ids above count removed.
    void setCreatureCount(uint32_t count)
    {
        while(creatures.size() > count) {
            g_map.removeThing(creatures.back());
            g_map.removeCreatureById(creatures.back()->getId());
            creatures.pop_back();
        }
        // The removed creatures' disappearance is posted: run it, so that they
        // leave their tiles before the next frame whatever ran before.
        g_dispatcher.poll();
        for(uint32_t id = uint32_t(creatures.size()) + 1; id <= count; ++id) {
            auto creature = stdext::make_shared_object<NamedCreature>();
            creature->setId(id);
            Outfit outfit;
            outfit.type = 1;
            creature->setOutfit(outfit);
            creature->setName("Walker " + std::to_string(id));
            creature->setNameFont(font);
            creature->setSpeed(g_map, 220);
            // The first 50 on every other row; more spread over the whole view.
            const Position to = id <= 50 ? Position(Camera.x - 6 + int(id % 13), Camera.y - 4 + int(id / 13) * 2, Camera.z)
                                         : Position(Camera.x - 7 + int(id % 15), Camera.y - 5 + int((id / 15) % 11), Camera.z);
            g_map.addCreature(creature);
            g_map.addThing(creature, to);
            creature->walk(g_map, Position(to.x - 1, to.y, to.z), to);
            creatures.push_back(creature);
        }
    }

    // Both passes into fresh queues.
    void record()
    {
        currentDrawQueue = std::make_shared<DrawQueue>();
        view->drawMapBackground(MapRect, nullptr);
        background = currentDrawQueue;
        currentDrawQueue = std::make_shared<DrawQueue>();
        view->drawMapForeground(MapRect);
        foreground = currentDrawQueue;
        currentDrawQueue = nullptr;
    }

    GlBenchWindow window{"map view bench"};
    BitmapFontPtr font;
    std::vector<CreaturePtr> creatures;
    MapViewPtr view;
    DrawQueuePtr background;
    DrawQueuePtr foreground;
};

World& world()
{
    static World instance;
    return instance;
}

// The map steps of the main loop: the background into the map frame buffer,
// its shown part onto the screen, the foreground over it.
struct Screen
{
    Screen()
    {
        map = FrameBuffer::create();
        target = FrameBuffer::create();
        target->resize(ScreenSize);
    }

    void draw(World& w)
    {
        target->bind();
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        map->resize(w.background->frameBufferSize);
        map->bind();
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        w.background->draw(0);
        map->release();
        backgroundDrawCalls = currentPainter->getDrawCalls();
        currentPainter->drawTexturedRect(w.background->frameBufferDest, map->getTexture(), w.background->frameBufferSrc);
        w.foreground->draw(0);
        target->release();
        g_gl.Finish();
    }

    uint32_t backgroundDrawCalls = 0;

    FrameBufferPtr map;
    FrameBufferPtr target;
};

Screen& screen()
{
    static Screen instance;
    return instance;
}

struct FrameFigures
{
    uint32_t drawCalls = 0;
    uint32_t vertices = 0;
    uint32_t backgroundDrawCalls = 0;
};

FrameFigures measureOneFrame()
{
    World& w = world();
    w.record();
    screen().draw(w);
    currentPainter->resetDrawCounters();
    w.record();
    screen().draw(w);
    return {currentPainter->getDrawCalls(), currentPainter->getDrawVertices(), screen().backgroundDrawCalls};
}

// As many sprite-sized quads as the map frame draws vertices, from the sprites' textures.
HandWrittenQuads& baseline()
{
    static DrawQueue quads;
    static HandWrittenQuads loop = [] {
        const FrameFigures figures = measureOneFrame();
        std::mt19937 random(5);
        std::vector<TexturePtr> textures;
        for(uint16_t id = Ground; id < FirstCommon + CommonTypes; ++id)
            textures.push_back(g_things.getThingType(id, ThingCategoryItem)->getTexture(0));
        for(uint32_t q = 0; q < figures.vertices / 6; ++q) {
            const Point pos(int(random() % uint32_t(ScreenSize.width() - 32)), int(random() % uint32_t(ScreenSize.height() - 32)));
            quads.addTexturedRect(Rect(pos, 32, 32), textures[q % textures.size()], Rect(0, 0, 32, 32));
        }
        screen().target->bind();
        quads.draw();
        screen().target->release();
        return HandWrittenQuads(quads, screen().target);
    }();
    return loop;
}

// Both passes recorded again from the map view's items, the plainest way.
struct PlainRecording
{
    // The view's items, or the error that keeps them out.
    PlainRecording()
    {
        World& w = world();
        w.record();
        w.record();
        const Light& light = g_map.getLight();
        const int intensity = std::max(int(w.view->getMinimumAmbientLight() * 255.0f), int(light.intensity));
        const PlainDrawItems::Ambient ambient{light.color, uint8_t(std::min(intensity, 255))};
        if(!backgroundItems.take(*w.background, ambient, error) || !foregroundItems.take(*w.foreground, ambient, error))
            return;
        backgroundFrame = *w.background;
        record();
        // What the plain recording holds must be what the view recorded.
        PlainDrawItems again;
        if(!again.take(*background, ambient, error) || !(again == backgroundItems) ||
           !again.take(*foreground, ambient, error) || !(again == foregroundItems)) {
            if(error.empty())
                error = "the plain recording differs from the map view's";
        }
    }

    void record()
    {
        auto queue = std::make_shared<DrawQueue>();
        backgroundFrame.copyInto(*queue);
        queue->items.reserve(backgroundItems.size());
        backgroundItems.recordInto(*queue);
        background = std::move(queue);
        queue = std::make_shared<DrawQueue>();
        queue->items.reserve(foregroundItems.size());
        foregroundItems.recordInto(*queue);
        foreground = std::move(queue);
    }

    // The frame-buffer placement that the background pass writes beside its items.
    struct FrameBufferPlacement
    {
        FrameBufferPlacement& operator=(const DrawQueue& queue)
        {
            size = queue.frameBufferSize;
            dest = queue.frameBufferDest;
            src = queue.frameBufferSrc;
            scaling = queue.scaling;
            return *this;
        }
        void copyInto(DrawQueue& queue) const
        {
            queue.hasFrameBuffer = true;
            queue.frameBufferSize = size;
            queue.frameBufferDest = dest;
            queue.frameBufferSrc = src;
            queue.scaling = scaling;
        }
        Size size;
        Rect dest;
        Rect src;
        float scaling = 1.0f;
    };

    std::string error;
    PlainDrawItems backgroundItems;
    PlainDrawItems foregroundItems;
    FrameBufferPlacement backgroundFrame;
    DrawQueuePtr background;
    DrawQueuePtr foreground;
};

PlainRecording& plainRecording()
{
    static PlainRecording instance;
    return instance;
}

void BM_PlainRecording(benchmark::State& state)
{
    PlainRecording& plain = plainRecording();
    if(!plain.error.empty()) {
        state.SkipWithError(plain.error.c_str());
        return;
    }
    for(auto _ : state)
        plain.record();
    reportFrames(state);
    state.counters["items_per_frame"] = double(plain.backgroundItems.size() + plain.foregroundItems.size());
}

void BM_RecordPasses(benchmark::State& state)
{
    World& w = world();
    for(auto _ : state)
        w.record();
    reportFrames(state);
    state.counters["background_items"] = double(w.background->size());
    state.counters["foreground_items"] = double(w.foreground->size());
}

void BM_RecordPassesWithTileRebuild(benchmark::State& state)
{
    World& w = world();
    for(auto _ : state) {
        w.view->requestVisibleTilesCacheUpdate();
        w.record();
    }
    reportFrames(state);
}

void BM_ExecuteQueues(benchmark::State& state)
{
    const FrameFigures figures = measureOneFrame();
    World& w = world();
    for(auto _ : state)
        screen().draw(w);
    reportFrames(state);
    state.counters["draw_calls_per_frame"] = figures.drawCalls;
    state.counters["background_draw_calls"] = figures.backgroundDrawCalls;
    state.counters["vertices_per_frame"] = figures.vertices;
}

void BM_HandWrittenFrame(benchmark::State& state)
{
    HandWrittenQuads& loop = baseline();
    for(auto _ : state)
        loop.frame();
    reportFrames(state);
    state.counters["draw_calls_per_frame"] = 1;
    state.counters["vertices_per_frame"] = loop.vertices();
}

double threadCpuMillis()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Page faults of the calling thread so far: a count that does not move with load.
double threadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt);
}

// The goal's pair in turn on the thread's clock: each iteration the map
// view's two passes, then the plain recording of the same items.
void BM_RecordPassesInTurn(benchmark::State& state)
{
    World& w = world();
    PlainRecording& plain = plainRecording();
    if(!plain.error.empty()) {
        state.SkipWithError(plain.error.c_str());
        return;
    }
    double recorded = 0, direct = 0;
    for(auto _ : state) {
        const double t0 = threadCpuMillis();
        w.record();
        const double t1 = threadCpuMillis();
        plain.record();
        recorded += t1 - t0;
        direct += threadCpuMillis() - t1;
    }
    const double n = double(state.iterations());
    state.counters["record_cpu_us"] = 1e3 * recorded / n;
    state.counters["plain_cpu_us"] = 1e3 * direct / n;
    state.counters["ratio"] = direct > 0 ? recorded / direct : 0.0;
    state.counters["items_per_frame"] = double(w.background->size() + w.foreground->size());
}

// What the main thread spends on a frame: recording and executing.
void BM_MainThreadFrame(benchmark::State& state)
{
    World& w = world();
    measureOneFrame();
    w.setCreatureCount(uint32_t(state.range(0)));
    double recorded = 0, executed = 0, recordFaults = 0, executeFaults = 0;
    for(auto _ : state) {
        const double f0 = threadMinorFaults();
        const double t0 = threadCpuMillis();
        w.record();
        const double t1 = threadCpuMillis();
        const double f1 = threadMinorFaults();
        screen().draw(w);
        executed += threadCpuMillis() - t1;
        recorded += t1 - t0;
        executeFaults += threadMinorFaults() - f1;
        recordFaults += f1 - f0;
    }
    // The two halves on the thread's clock: recording here comes after a
    // frame's fill, with the caches the renderer left.
    state.counters["record_cpu_ms"] = recorded / double(state.iterations());
    state.counters["execute_cpu_ms"] = executed / double(state.iterations());
    state.counters["record_faults"] = recordFaults / double(state.iterations());
    state.counters["execute_faults"] = executeFaults / double(state.iterations());
    reportFrames(state);
    state.counters["items_per_frame"] = double(w.background->size() + w.foreground->size());
    w.setCreatureCount(50);
}

// The goal's pair in turn on the thread's clock: each iteration one map-view
// frame as BM_MainThreadFrame/50 runs it, then one hand-written frame, so that
// drift between two separate runs cannot move their ratio.
void BM_MainThreadFrameInTurn(benchmark::State& state)
{
    World& w = world();
    HandWrittenQuads& loop = baseline();
    measureOneFrame();
    double frames = 0, direct = 0;
    for(auto _ : state) {
        const double t0 = threadCpuMillis();
        w.record();
        screen().draw(w);
        const double t1 = threadCpuMillis();
        loop.frame();
        frames += t1 - t0;
        direct += threadCpuMillis() - t1;
    }
    const double n = double(state.iterations());
    state.counters["frame_cpu_ms"] = frames / n;
    state.counters["hand_written_cpu_ms"] = direct / n;
    state.counters["ratio"] = direct > 0 ? frames / direct : 0.0;
    state.counters["items_per_frame"] = double(w.background->size() + w.foreground->size());
}

// Execution and baseline in turn, with the recording beside them; the ratios
// are how many times longer the queues take than the hand-written loop.
void BM_FrameTimeRatio(benchmark::State& state)
{
    World& w = world();
    HandWrittenQuads& loop = baseline();
    using Clock = std::chrono::steady_clock;
    Clock::duration recorded{}, executed{}, direct{};
    for(auto _ : state) {
        const auto t0 = Clock::now();
        w.record();
        const auto t1 = Clock::now();
        screen().draw(w);
        const auto t2 = Clock::now();
        loop.frame();
        recorded += t1 - t0;
        executed += t2 - t1;
        direct += Clock::now() - t2;
    }
    state.counters["execution_over_hand_written"] = double(executed.count()) / double(direct.count());
    state.counters["recording_over_hand_written"] = double(recorded.count()) / double(direct.count());
}

} // namespace

BENCHMARK(BM_RecordPasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordPassesWithTileRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordPassesInTurn)->Unit(benchmark::kMillisecond);
VK_BENCH_REPORTED_GOAL("BM_RecordPassesInTurn", "ratio", "BM_PlainRecording in turn (time: whole iteration)", 3.0,
                       benchgoal::CpuTime);
BENCHMARK(BM_ExecuteQueues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two frames an iteration, each fill-bound in wall time: a fixed count, or
// the wall-time cap would stop it at ten.
BENCHMARK(BM_MainThreadFrameInTurn)->Unit(benchmark::kMillisecond)->Iterations(50);
// The whole frame, beside the recording's goal, mostly the renderer's vertex
// work: a draw call per item (3.7x) moves it past the goal, a draw call per
// ten items (1.6x) does not.
VK_BENCH_REPORTED_GOAL("BM_MainThreadFrameInTurn/iterations:50", "ratio", "BM_HandWrittenFrame in turn (time: whole iteration)",
                       2.0, benchgoal::CpuTime);
BENCHMARK(BM_MainThreadFrame)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
VK_BENCH_RATIO("BM_MainThreadFrame/50", "BM_HandWrittenFrame/real_time", benchgoal::CpuTime);
BENCHMARK(BM_FrameTimeRatio)->Unit(benchmark::kMillisecond)->UseRealTime();
