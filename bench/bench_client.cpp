// The client started on the example data package under the display given (run
// under tests/with-display): time to the first frame and shutdown time with a
// "test.lua" that exits at the first frame, and the frame rate reached with
// maxFps 100 over two seconds. The example world's game beside the example
// without its game modules: start-up to the first frame with the recorded
// game's map, on a data set of about 40,000 thing types, and the frame time
// with pacing off; the peak resident memory of the recorded game, on the
// example's thing types and on the 40,000, with what holds it at the end.
#include "../tests/e2e/clientprocess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const firstFrameScript = R"(
local function check()
  if g_app.getFps() > 0 then
    print("first frame at " .. g_clock.realMicros())
    g_app.exit()
  else
    g_dispatcher.scheduleEvent("bench", check, 1)
  end
end
g_dispatcher.scheduleEvent("bench", check, 1)
)";

const char* const pacingScript = R"(
local samples, sum, low, high = 0, 0, 1e9, 0
local function sample()
  local fps = g_app.getFps()
  samples = samples + 1
  sum = sum + fps
  if fps < low then low = fps end
  if fps > high then high = fps end
  if samples == 8 then
    print(string.format("fps mean %.1f low %d high %d", sum / samples, low, high))
    if beforeExit then beforeExit() end
    g_app.exit()
  else
    g_dispatcher.scheduleEvent("bench", sample, 250)
  end
end
g_dispatcher.scheduleEvent("bench", sample, 1250)
)";

// Under "--test" the example's game waits for the script to start it.
const char* const gameFirstFrameScript = R"(
local function drawn()
  print("first frame at " .. g_clock.realMicros())
  g_app.exit()
end
local onGameStart = g_game.onGameStart
g_game.onGameStart = function(...)
  onGameStart(...)
  -- The processing thread records the map's frame after this event.
  g_dispatcher.scheduleEvent("bench", function() g_dispatcher.scheduleEvent("bench", drawn, 1) end, 1)
end
ExampleLogin.start()
)";

// The pacing script with pacing off, the example's game started when there.
const std::string unpacedScript = std::string("g_app.setMaxFps(0)\nif ExampleLogin then ExampleLogin.start() end\n") + pacingScript;

// The same, printing at the end the resident memory by kind of mapping: the
// heap, other anonymous memory (where the software renderer keeps textures)
// and mapped files (code, mostly).
const std::string memoryScript = R"(
function beforeExit()
  local kib = {heap = 0, anon = 0, files = 0}
  local kind = "anon"
  for line in io.lines("/proc/self/smaps") do
    local name = line:match("^%x+%-%x+ %S+ %S+ %S+ %S+%s*(.*)$")
    if name then
      kind = name == "[heap]" and "heap" or (name:sub(1, 1) == "/" and "files" or "anon")
    else
      local rss = line:match("^Rss:%s+(%d+) kB")
      if rss then kib[kind] = kib[kind] + tonumber(rss) end
    end
  end
  print(string.format("resident heap %d anon %d files %d", kib.heap, kib.anon, kib.files))
end
)" + unpacedScript;

enum class Modules
{
    All,
    WithoutGame,
};

struct DataDir
{
    explicit DataDir(const std::string& testScript, Modules modules = Modules::All, int thingTypes = 0)
    {
        path = fs::temp_directory_path() / ("vk_bench_client_" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::copy(VK_EXAMPLE_DATA, path, fs::copy_options::recursive);
        fs::create_directories(path / "xdg");
        // The example's settings start empty, so it runs at maxFps 100.
        std::ofstream(path / "test.lua") << testScript;
        if(modules == Modules::WithoutGame) {
            fs::remove_all(path / "modules" / "example_login");
            fs::remove_all(path / "modules" / "example_game");
        }
        // The large data set replaces the example's thing types and sprites.
        if(thingTypes > 0) {
            const std::string command = std::string("'") + VK_EXAMPLE_WORLD_TOOL + "' '" + VK_EXAMPLE_THINGS + "' '" +
                                        (path / "data/things/772/Velda").string() + "' --types " + std::to_string(thingTypes);
            if(std::system(command.c_str()) != 0)
                throw std::runtime_error("cannot make the large data set");
        }
    }
    ~DataDir() { fs::remove_all(path); }
    ClientProcess start(const std::string& program) const
    {
        return ClientProcess(program, path, {"--test"}, {{"XDG_DATA_HOME", (path / "xdg").string()}});
    }
    fs::path path;
};

double number(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::stod(match[1]) : -1;
}

void startupAndShutdownOn(benchmark::State& state, const std::string& program, const DataDir& data)
{
    double firstFrame = 0, shutdown = 0;
    for(auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ClientProcess client = data.start(program);
        if(client.wait() != 0) {
            state.SkipWithError(client.output().c_str());
            return;
        }
        const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The program clock starts when the process loads.
        const double atFirstFrame = number(client.output(), "first frame at ([0-9]+)") / 1000.0;
        firstFrame += atFirstFrame;
        shutdown += total - atFirstFrame;
    }
    state.counters["first_frame_ms"] = benchmark::Counter(firstFrame, benchmark::Counter::kAvgIterations);
    state.counters["shutdown_ms"] = benchmark::Counter(shutdown, benchmark::Counter::kAvgIterations);
}

void startupAndShutdown(benchmark::State& state, const std::string& program)
{
    startupAndShutdownOn(state, program, DataDir(firstFrameScript));
}

// To the first frame of the recorded game's map, on about 40,000 thing
// types; the exit comes while the sprite preload may still read.
void gameStartup(benchmark::State& state, const std::string& program)
{
    startupAndShutdownOn(state, program, DataDir(gameFirstFrameScript, Modules::All, 40000));
}

// Baseline: the example without its game modules, to its first frame.
void gameStartupBaseline(benchmark::State& state, const std::string& program)
{
    startupAndShutdownOn(state, program, DataDir(firstFrameScript, Modules::WithoutGame));
}

void unpacedFrames(benchmark::State& state, const std::string& program, Modules modules)
{
    DataDir data(unpacedScript, modules);
    for(auto _ : state) {
        ClientProcess client = data.start(program);
        if(client.wait() != 0) {
            state.SkipWithError(client.output().c_str());
            return;
        }
        const double fps = number(client.output(), "fps mean ([0-9.]+)");
        state.counters["fps_mean"] = fps;
        state.counters["frame_ms"] = fps > 0 ? 1000.0 / fps : -1;
    }
}

// The example world's recorded game, pacing off.
void gameFrames(benchmark::State& state, const std::string& program) { unpacedFrames(state, program, Modules::All); }

// Baseline: the example without its game modules, pacing off.
void gameFramesBaseline(benchmark::State& state, const std::string& program)
{
    unpacedFrames(state, program, Modules::WithoutGame);
}

struct ClientMemory
{
    double peakKib = -1;
    // Resident at the end, by kind of mapping.
    double heapKib = -1;
    double anonKib = -1;
    double filesKib = -1;
};

// One client run's memory, peakKib -1 when it failed: run from a child process
// of its own, whose only child is the client.
ClientMemory clientMemory(const DataDir& data, const std::string& program)
{
    int pipeEnds[2];
    if(pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if(child == 0) {
        close(pipeEnds[0]);
        ClientMemory memory;
        {
            ClientProcess client = data.start(program);
            rusage usage{};
            if(client.wait() == 0 && getrusage(RUSAGE_CHILDREN, &usage) == 0) {
                memory.peakKib = double(usage.ru_maxrss);
                const std::string output = client.output();
                memory.heapKib = number(output, "resident heap ([0-9]+)");
                memory.anonKib = number(output, "resident heap [0-9]+ anon ([0-9]+)");
                memory.filesKib = number(output, "resident heap [0-9]+ anon [0-9]+ files ([0-9]+)");
            }
        }
        const bool written = write(pipeEnds[1], &memory, sizeof(memory)) == ssize_t(sizeof(memory));
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    ClientMemory memory;
    if(child < 0 || read(pipeEnds[0], &memory, sizeof(memory)) != ssize_t(sizeof(memory)))
        memory = {};
    close(pipeEnds[0]);
    if(child > 0)
        waitpid(child, nullptr, 0);
    return memory;
}

// The recorded game for the pacing script's time, pacing off: the peak
// resident set, and at the end what holds it.
void peakMemory(benchmark::State& state, const std::string& program, int thingTypes)
{
    DataDir data(memoryScript, Modules::All, thingTypes);
    for(auto _ : state) {
        const ClientMemory memory = clientMemory(data, program);
        if(memory.peakKib < 0) {
            state.SkipWithError("the client run failed");
            return;
        }
        state.counters["peak_rss_mib"] = memory.peakKib / 1024.0;
        state.counters["heap_mib"] = memory.heapKib / 1024.0;
        state.counters["anon_mib"] = memory.anonKib / 1024.0;
        state.counters["files_mib"] = memory.filesKib / 1024.0;
    }
}

void peakMemoryExample(benchmark::State& state, const std::string& program) { peakMemory(state, program, 0); }
void peakMemoryLarge(benchmark::State& state, const std::string& program) { peakMemory(state, program, 40000); }

void framePacing(benchmark::State& state, const std::string& program)
{
    DataDir data(pacingScript);
    for(auto _ : state) {
        ClientProcess client = data.start(program);
        if(client.wait() != 0) {
            state.SkipWithError(client.output().c_str());
            return;
        }
        const std::string output = client.output();
        state.counters["fps_mean"] = number(output, "fps mean ([0-9.]+)");
        state.counters["fps_low"] = number(output, "low ([0-9]+)");
        state.counters["fps_high"] = number(output, "high ([0-9]+)");
    }
}

} // namespace

BENCHMARK_CAPTURE(startupAndShutdown, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(startupAndShutdown, quillon_dx, VK_BENCH_CLIENT_DIR "/quillon_dx")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(framePacing, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(framePacing, quillon_dx, VK_BENCH_CLIENT_DIR "/quillon_dx")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(gameStartup, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(gameStartupBaseline, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(gameStartup, quillon_dx, VK_BENCH_CLIENT_DIR "/quillon_dx")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(gameStartupBaseline, quillon_dx, VK_BENCH_CLIENT_DIR "/quillon_dx")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(gameFrames, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(gameFramesBaseline, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(gameFrames, quillon_dx, VK_BENCH_CLIENT_DIR "/quillon_dx")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(gameFramesBaseline, quillon_dx, VK_BENCH_CLIENT_DIR "/quillon_dx")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(peakMemoryExample, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(peakMemoryLarge, morvith, VK_BENCH_CLIENT_DIR "/morvith")->Unit(benchmark::kMillisecond)->Iterations(1);
