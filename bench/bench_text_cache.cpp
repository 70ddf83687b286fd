// One frame of text drawing without GL: 1,000 texts of 40 characters are
// queued on a fresh draw queue and then laid out where the cache has not laid
// them out yet, first with texts never seen before, then with the same texts
// every frame. Reports texts per second and layouts per frame.
#include "framework/graphics/drawqueue.h"
#include "framework/graphics/textrendercache.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int textsPerFrame = 1000;
constexpr int textLength = 40;

BitmapFontPtr benchFont()
{
    const BitmapFontPtr font(new BitmapFont("bench"));
    font->glyphHeight = 14;
    font->glyphSpacing = Size(1, 0);
    for(int glyph = 32; glyph < 256; ++glyph)
        font->glyphsSize[glyph] = Size(4 + glyph % 5, 14);
    font->placeGlyphs(Point(0, 0), 256, Size(16, 16));
    font->texture = TexturePtr(new Texture(Size(256, 256)));
    return font;
}

// Forty printable characters that differ for every number below 26^8.
std::string textOf(uint64_t number)
{
    std::string text = "the quick brown fox jumps over the dog ";
    text.resize(textLength, '.');
    for(int i = 0; i < 8; ++i) {
        text[size_t(i) * 5] = char('a' + number % 26);
        number /= 26;
    }
    return text;
}

// Records the texts, then lays out what the queue refers to as the main thread would.
void drawFrame(const BitmapFontPtr& font, const std::vector<std::string>& texts)
{
    DrawQueue queue;
    const Rect rect(0, 0, 400, 16);
    for(const std::string& text : texts)
        queue.addText(font, text, rect, Fw::AlignCenter, Color::white, false, "");
    for(const auto& item : queue.items)
        if(const TextLayoutPtr entry = TextRenderCache::find(static_cast<const DrawQueueItemText&>(*item).key))
            entry->layout();
    benchmark::DoNotOptimize(queue.items.data());
}

void report(benchmark::State& state, uint64_t layoutsBefore)
{
    state.counters["texts_per_second"] =
        benchmark::Counter(double(state.iterations()) * textsPerFrame, benchmark::Counter::kIsRate);
    state.counters["layouts_per_frame"] = double(TextLayout::layoutCount() - layoutsBefore) / double(state.iterations());
}

void BM_TextFrame_newTexts(benchmark::State& state)
{
    const BitmapFontPtr font = benchFont();
    uint64_t serial = 0;
    std::vector<std::string> texts(textsPerFrame);
    const uint64_t layoutsBefore = TextLayout::layoutCount();
    for(auto _ : state) {
        state.PauseTiming();
        TextRenderCache::clear();
        for(std::string& text : texts)
            text = textOf(serial++);
        state.ResumeTiming();
        drawFrame(font, texts);
    }
    report(state, layoutsBefore);
    TextRenderCache::clear();
}

void BM_TextFrame_cachedTexts(benchmark::State& state)
{
    const BitmapFontPtr font = benchFont();
    std::vector<std::string> texts;
    for(int i = 0; i < textsPerFrame; ++i)
        texts.push_back(textOf(uint64_t(i)));
    drawFrame(font, texts);
    const uint64_t layoutsBefore = TextLayout::layoutCount();
    for(auto _ : state)
        drawFrame(font, texts);
    report(state, layoutsBefore);
    TextRenderCache::clear();
}

} // namespace

BENCHMARK(BM_TextFrame_newTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFrame_cachedTexts)->Unit(benchmark::kMillisecond);
