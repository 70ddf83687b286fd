// Parsing a large markup document, in MB/s; the baseline only splits the same
// text into lines, the least any line-based reader has to do.
#include <framework/markup/vkmldocument.h>

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

// A style-sheet-like document: thousands of nodes, two levels deep, with
// values, lists, quoted texts, comments and blocks.
const std::string& largeDocument()
{
    // The static is filled on the first call only, so the benchmarks share one text and pay for
    // building it once. Each of the 2000 rounds appends a blank line last, which ends the node and
    // leaves the text closing with a newline.
    static const std::string text = [] {
        std::string s;
        for(int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            s += "// widget " + n + "\n";
            s += "Widget" + n + " < UIWidget\n";
            s += "  id: widget" + n + "\n";
            s += "  size: 120 " + n + "\n";
            s += "  color: #ffaa00ff\n";
            s += "  text: \"Widget number " + n + "\"\n";
            s += "  anchors: [top, left, \"right, bottom\"]\n";
            s += "  $hover\n";
            s += "    opacity: 0.5\n";
            s += "    image-clip: 0 20 40 20\n";
            s += "  @onClick: |\n";
            s += "    modules.game.select(" + n + ")\n";
            s += "    return true\n";
            s += "\n";
        }
        return s;
    }();
    return text;
}

void BM_ParseVKML(benchmark::State& state)
{
    // Fetched ahead of the loop, which keeps the building of the text out of the measured time.
    const std::string& text = largeDocument();
    for(auto _ : state) {
        VKMLDocumentPtr doc = VKMLDocument::parse(text, "bench.vkml");
        // Keeps the otherwise unused parse from being optimised away. The document is released at
        // the end of each round, so its destruction is timed too.
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseVKML);

void BM_EmitVKML(benchmark::State& state)
{
    VKMLDocumentPtr doc = VKMLDocument::parse(largeDocument(), "bench.vkml");
    size_t bytes = 0;
    for(auto _ : state) {
        const std::string text = doc->emit();
        // The emitted text need not be as long as the source, so the rate counts the bytes really
        // produced.
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EmitVKML);

void BM_BaselineSplitLines(benchmark::State& state)
{
    // The view stays valid because the static string behind it is never destroyed during a run.
    const std::string_view text = largeDocument();
    for(auto _ : state) {
        size_t lines = 0;
        for(size_t pos = 0; pos < text.size();) {
            size_t end = text.find('\n', pos);
            if(end == std::string_view::npos)
                end = text.size();
            // Each line is copied into its own string, so the baseline includes that copy and not
            // just the search.
            std::string line(text.substr(pos, end - pos));
            benchmark::DoNotOptimize(line.data());
            ++lines;
            // Steps over the newline. For "a\nb" the ends are 1 and 3, pos goes 0, 2, 4, and the
            // loop stops after two lines; a final newline adds no empty line.
            pos = end + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BaselineSplitLines);

} // namespace
