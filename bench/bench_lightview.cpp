// The light map's texel pass for a 30 x 20 tile map with 300 lights, beside
// the same formulas over flat arrays (no records, first-light entries or lit
// points); the pass at the largest draw dimension the map view allows (the
// worst frame); and the whole light view draw with its upload into a frame
// buffer. Built once per GL back end; needs a display (tests/with-display
// runs it under Xvfb).
#include "client/support/sprwriter.h"
#include "glbenchwindow.h"

#include <client/map/lightview.h>
#include <client/things/spritemanager.h>

#include <framework/core/filestream.h>
#include <framework/graphics/framebuffer.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/painter.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int S = 32;
constexpr int lightCount = 300;

// A frame's lights as two floors add them: the lower floor's half, then the
// upper floor's grounds shade half of the tiles, then the upper floor's half
// with a few tile lights among them.
struct Frame
{
    explicit Frame(const Size& size) : size(size)
    {
        std::mt19937 random(11);
        const auto at = [&] {
            return Point(int(random() % uint32_t(size.width() * S)), int(random() % uint32_t(size.height() * S)));
        };
        shades.resize(size_t(size.width() * size.height()));
        for(int i = 0; i < lightCount; ++i) {
            if(i == lightCount / 2) {
                for(size_t t = 0; t < shades.size(); t += 2)
                    shades[t].firstLight = uint64_t(lights.size());
            }
            const bool tile = i % 60 == 59;
            lights.push_back(Light{at(), uint8_t(random() % 216), uint8_t(tile ? random() % 256 : 1 + random() % 8), tile});
        }
    }

    Size size;
    std::vector<Light> lights;
    std::vector<TileShade> shades;
};

const Color ambient(0.2f, 0.2f, 0.2f, 1.0f);

void BM_TexelPass(benchmark::State& state)
{
    const Frame frame(Size(int(state.range(0)), int(state.range(1))));
    std::vector<uint8_t> pixels(frame.shades.size() * 4);
    std::vector<Point> lit;
    for(auto _ : state) {
        lit.clear();
        LightTexels::compute(frame.size, ambient, frame.lights, frame.shades, S, pixels.data(), lit);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["tiles"] = double(frame.shades.size());
}

// The formulas alone: every light over every tile, from flat arrays.
void BM_FlatArraysBaseline(benchmark::State& state)
{
    const Frame frame(Size(int(state.range(0)), int(state.range(1))));
    const size_t n = frame.lights.size();
    std::vector<int> x(n), y(n), r(n), g(n), b(n), intensity(n);
    std::vector<bool> tile(n);
    for(size_t i = 0; i < n; ++i) {
        const Light& l = frame.lights[i];
        const LightTexels::Rgb c = LightTexels::paletteColor(l.color);
        x[i] = l.pos.x, y[i] = l.pos.y, r[i] = c.r, g[i] = c.g, b[i] = c.b, intensity[i] = l.intensity, tile[i] = l.tile;
    }
    const int width = frame.size.width(), height = frame.size.height();
    std::vector<uint8_t> pixels(size_t(width * height) * 4);
    for(auto _ : state) {
        for(int tx = 0; tx < width; ++tx) {
            for(int ty = 0; ty < height; ++ty) {
                uint8_t* texel = &pixels[size_t(tx + ty * width) * 4];
                texel[0] = texel[1] = texel[2] = 51;
                texel[3] = 255;
                const int cx = tx * S + S / 2, cy = ty * S + S / 2;
                for(size_t i = 0; i < n; ++i) {
                    const int dx = cx - x[i], dy = cy - y[i];
                    float p;
                    if(tile[i]) {
                        p = float(std::max(intensity[i] * 0.004, 0.5) - double(std::abs(dx) + std::abs(dy)) / S);
                        if(p < 0.02f)
                            continue;
                    } else {
                        p = float(intensity[i]) * 0.2f - std::sqrt(float(dx * dx + dy * dy)) / float(S) * 0.2f;
                        if(p < 0.01f)
                            continue;
                        p = std::min(p, 1.0f);
                    }
                    texel[0] = std::max(texel[0], uint8_t(std::min(int(float(r[i]) * p), 255)));
                    texel[1] = std::max(texel[1], uint8_t(std::min(int(float(g[i]) * p), 255)));
                    texel[2] = std::max(texel[2], uint8_t(std::min(int(float(b[i]) * p), 255)));
                }
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["tiles"] = double(width * height);
}

struct Scene
{
    Scene() { g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/none.spr", sprwriter::classicFile(1, {}))); }

    GlBenchWindow window{"light view bench"};
};

Scene& scene()
{
    static Scene instance;
    return instance;
}

// A new light view of the frame each time, as the map view makes one per frame,
// drawn over the map frame buffer.
void BM_DrawWithUpload(benchmark::State& state)
{
    scene();
    const Frame frame(Size(int(state.range(0)), int(state.range(1))));
    const Size pixels(frame.size.width() * S, frame.size.height() * S);
    const FrameBufferPtr target = FrameBuffer::create();
    target->resize(pixels);
    const TexturePtr texture = stdext::make_shared_object<Texture>(frame.size);
    const Rect area(Point(0, 0), pixels);
    for(auto _ : state) {
        LightView view(texture, frame.size, area, area, 215, 51);
        for(const Light& light : frame.lights)
            view.addLightSource(light.pos, light.color, light.intensity, light.tile);
        target->bind();
        view.draw();
        target->release();
        g_gl.Finish();
    }
}

} // namespace

// 30 x 20 tiles; the largest draw dimension: 513 visible rows (the map widget's
// largest zoom) at the 15 : 11 aspect ratio, 699 x 513, plus 3 each way.
BENCHMARK(BM_TexelPass)->Args({30, 20})->Args({702, 516})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatArraysBaseline)->Args({30, 20})->Args({702, 516})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawWithUpload)->Args({30, 20})->Args({18, 14})->Unit(benchmark::kMicrosecond);
