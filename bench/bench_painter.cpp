// 10,000 sprite-sized textured quads from 50 textures, drawn through the draw
// queue and the painter into a frame buffer, beside a hand-written loop that
// draws the same quads from one vertex buffer in one call. Built once per GL
// back end; needs a display (tests/with-display runs it under Xvfb).
#include "glbenchwindow.h"
#include "handwrittenquads.h"

#include <framework/graphics/image.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int quadCount = 10000;
constexpr int textureCount = 50;
constexpr int spriteSide = 32;
const Size targetSize(1024, 768);

struct Scene
{
    Scene()
    {
        std::mt19937 random(7);
        for(int t = 0; t < textureCount; ++t) {
            ImagePtr image(new Image(Size(spriteSide, spriteSide)));
            for(size_t i = 0; i < image->getPixels().size(); ++i)
                image->getPixels()[i] = uint8_t(random());
            textures.emplace_back(new Texture(image));
        }
        for(int q = 0; q < quadCount; ++q) {
            const Point pos(int(random() % uint32_t(targetSize.width() - spriteSide)),
                            int(random() % uint32_t(targetSize.height() - spriteSide)));
            queue.addTexturedRect(Rect(pos, spriteSide, spriteSide), textures[size_t(q % textureCount)],
                                  Rect(0, 0, spriteSide, spriteSide));
        }
        target = FrameBuffer::create();
        target->resize(targetSize);
    }

    GlBenchWindow window{"painter bench"};
    std::vector<TexturePtr> textures;
    DrawQueue queue;
    FrameBufferPtr target;
};

Scene& scene()
{
    static Scene instance;
    return instance;
}

void drawQueueFrame(Scene& s)
{
    s.target->bind();
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    s.queue.draw();
    s.target->release();
    g_gl.Finish();
}

HandWrittenQuads& handWritten()
{
    // One queue frame first, so that every picture lies in the atlas.
    static HandWrittenQuads loop = [] {
        drawQueueFrame(scene());
        return HandWrittenQuads(scene().queue, scene().target);
    }();
    return loop;
}

void BM_DrawQueueFrame(benchmark::State& state)
{
    Scene& s = scene();
    drawQueueFrame(s);
    for(auto _ : state) {
        currentPainter->resetDrawCounters();
        drawQueueFrame(s);
    }
    reportFrames(state);
    state.counters["draw_calls_per_frame"] = currentPainter->getDrawCalls();
    state.counters["vertices_per_frame"] = currentPainter->getDrawVertices();
}

void BM_HandWrittenFrame(benchmark::State& state)
{
    HandWrittenQuads& loop = handWritten();
    for(auto _ : state)
        loop.frame();
    reportFrames(state);
    state.counters["draw_calls_per_frame"] = 1;
    state.counters["vertices_per_frame"] = quadCount * 6;
}

// Both in turn; the figure is how many times longer a queue frame takes.
void BM_FrameTimeRatio(benchmark::State& state)
{
    Scene& s = scene();
    HandWrittenQuads& loop = handWritten();
    using Clock = std::chrono::steady_clock;
    Clock::duration queued{}, direct{};
    for(auto _ : state) {
        const auto t0 = Clock::now();
        drawQueueFrame(s);
        const auto t1 = Clock::now();
        loop.frame();
        queued += t1 - t0;
        direct += Clock::now() - t1;
    }
    state.counters["queue_over_hand_written"] = double(queued.count()) / double(direct.count());
}

} // namespace

BENCHMARK(BM_DrawQueueFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameTimeRatio)->Unit(benchmark::kMillisecond)->UseRealTime();
