#pragma once

// Timing of a bound function beside a hand-written lua_CFunction: both run in
// a Lua loop of callsPerLoop calls, in turn. The counters are each one's time
// per call and "ratio", the binder's time over the bare C API's.
#include <framework/lua/luainterface.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace luabench {

constexpr int callsPerLoop = 1000;

// A Lua function running `body` callsPerLoop times with the function f at
// hand, after the locals of `prelude`.
inline int makeLoop(const std::string& function, const std::string& body, const std::string& prelude = "")
{
    luaInterface.loadBuffer("local f = " + function + " local object = object " + prelude +
                                " return function() for i = 1, " + std::to_string(callsPerLoop) + " do " + body +
                                " end end",
                            "=bench");
    luaInterface.call(0, 1);
    return luaInterface.ref();
}

inline double runLoop(int loop)
{
    const auto start = std::chrono::steady_clock::now();
    luaInterface.getRef(loop);
    luaInterface.call(0, 0);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Runs both loops; answers the binder's nanoseconds per call.
inline double comparePair(benchmark::State& state, const std::string& bound, const std::string& raw,
                          const std::string& body, const std::string& prelude = "")
{
    const int boundLoop = makeLoop(bound, body, prelude);
    const int rawLoop = makeLoop(raw, body, prelude);
    double boundTime = 0;
    double rawTime = 0;
    for(auto _ : state) {
        boundTime += runLoop(boundLoop);
        rawTime += runLoop(rawLoop);
    }
    const double calls = static_cast<double>(state.iterations()) * callsPerLoop;
    state.counters["binder_ns"] = boundTime / calls;
    state.counters["capi_ns"] = rawTime / calls;
    state.counters["ratio"] = boundTime / rawTime;
    luaInterface.unref(boundLoop);
    luaInterface.unref(rawLoop);
    return boundTime / calls;
}

} // namespace luabench
