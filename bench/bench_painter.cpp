// 10,000 sprite-sized textured quads from 50 textures, drawn through the draw
// queue and the painter into a frame buffer, beside a hand-written loop that
// draws the same quads from one vertex buffer in one call. Built once per GL
// back end; needs a display (tests/with-display runs it under Xvfb).
#include "glbenchwindow.h"

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/framebuffer.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershadersources.h>
#include <framework/graphics/shaderprogram.h>
#include <framework/graphics/textureatlas.h>

#include <benchmark/benchmark.h>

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

// The same quads (atlas texture coordinates, white) in one static buffer, one
// program and one draw call, with no state tracking.
class HandWrittenLoop
{
public:
    explicit HandWrittenLoop(Scene& s)
    {
        // One queue frame first, so that every picture lies in the atlas.
        drawQueueFrame(s);
        std::vector<float> data;
        data.reserve(size_t(quadCount) * 6 * 8);
        for(const auto& item : s.queue.items) {
            const auto& rect = static_cast<const DrawQueueItemTexturedRect&>(*item);
            bool mustDraw = false;
            const Point at = g_atlas.cacheTexture(uint64_t(rect.texture->getSerial()) + 100, rect.texture->getSize(), mustDraw);
            float vertices[12], texCoords[12];
            rectTriangles(rect.dest, vertices);
            rectTriangles(rect.src.translated(at), texCoords);
            for(int v = 0; v < 6; ++v)
                data.insert(data.end(), {vertices[2 * v], vertices[2 * v + 1], texCoords[2 * v], texCoords[2 * v + 1], 1, 1, 1, 1});
        }
        g_gl.GenBuffers(1, &m_buffer);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, m_buffer);
        g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        const auto& batch = PainterShaderSources::defaultPrograms()[Painter::DrawNewProgram];
        m_program = ShaderProgram::create("handWritten", batch.vertexSource, batch.fragmentSource, false);
        m_program->bind();
        m_program->setProjectionMatrix(Painter::projectionFor(targetSize));
        m_program->setTextureMatrix(g_atlas.getTexture(Atlas::TextureAtlas)->getMatrix());
        ShaderProgram::release();
    }

    void frame(Scene& s)
    {
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, s.target->getId());
        g_gl.Viewport(0, 0, targetSize.width(), targetSize.height());
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        m_program->bind();
        g_gl.BindBuffer(GL_ARRAY_BUFFER, m_buffer);
        const GLsizei stride = 8 * sizeof(float);
        g_gl.EnableVertexAttribArray(PainterShaderProgram::COLOR_ATTR);
        g_gl.VertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        g_gl.VertexAttribPointer(PainterShaderProgram::TEXCOORD_ATTR, 2, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(2 * sizeof(float)));
        g_gl.VertexAttribPointer(PainterShaderProgram::COLOR_ATTR, 4, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(4 * sizeof(float)));
        g_gl.DrawArrays(GL_TRIANGLES, 0, quadCount * 6);
        g_gl.DisableVertexAttribArray(PainterShaderProgram::COLOR_ATTR);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        ShaderProgram::release();
        g_gl.Finish();
    }

private:
    GLuint m_buffer = 0;
    PainterShaderProgramPtr m_program;
};

HandWrittenLoop& handWritten()
{
    static HandWrittenLoop loop(scene());
    return loop;
}

void reportFrames(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
    Scene& s = scene();
    HandWrittenLoop& loop = handWritten();
    for(auto _ : state)
        loop.frame(s);
    reportFrames(state);
    state.counters["draw_calls_per_frame"] = 1;
    state.counters["vertices_per_frame"] = quadCount * 6;
}

// Both in turn; the figure is how many times longer a queue frame takes.
void BM_FrameTimeRatio(benchmark::State& state)
{
    Scene& s = scene();
    HandWrittenLoop& loop = handWritten();
    using Clock = std::chrono::steady_clock;
    Clock::duration queued{}, direct{};
    for(auto _ : state) {
        const auto t0 = Clock::now();
        drawQueueFrame(s);
        const auto t1 = Clock::now();
        loop.frame(s);
        queued += t1 - t0;
        direct += Clock::now() - t1;
    }
    state.counters["queue_over_hand_written"] = double(queued.count()) / double(direct.count());
}

} // namespace

BENCHMARK(BM_DrawQueueFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameTimeRatio)->Unit(benchmark::kMillisecond)->UseRealTime();
