/*
 * Holds the hooks through which the host program lends the Lua engine its script files and call
 * statistics. The hooks sit in atomics that start as null: asking for a source before one is
 * installed throws, while timing and recording quietly do nothing.
 */
#include "luahost.h"
#include "luaexception.h"

#include <atomic>

namespace {

constinit std::atomic<LuaScriptSource*> scriptSource{nullptr};
constinit std::atomic<int64_t (*)()> statsClock{nullptr};
constinit std::atomic<void (*)(std::string_view, int64_t)> statsRecord{nullptr};
constinit std::atomic<void (*)(std::string_view, uint32_t, int64_t)> statsRecordCalls{nullptr};

} // namespace

void setLuaScriptSource(LuaScriptSource* source) { scriptSource.store(source); }

LuaScriptSource& luaScriptSource()
{
    LuaScriptSource* source = scriptSource.load();
    if(!source)
        throw LuaException("no script source installed", 0);
    return *source;
}

void setLuaCallStats(LuaCallStats stats)
{
    // The recorders go null before the clock changes, so a timer that sees the new clock no longer
    // finds the old recorder.
    statsRecord.store(nullptr);
    statsRecordCalls.store(nullptr);
    statsClock.store(stats.now);
    statsRecordCalls.store(stats.recordCalls);
    statsRecord.store(stats.record);
}

void recordLuaCalls(std::string_view name, uint32_t calls, int64_t micros)
{
    if(calls == 0)
        return;
    if(const auto recordCalls = statsRecordCalls.load()) {
        recordCalls(name, calls, micros);
        return;
    }
    const auto record = statsRecord.load();
    if(!record)
        return;
    // Keeps both count and total: 3 calls in 90 micros become 90, 0 and 0.
    for(uint32_t i = 0; i < calls; ++i)
        record(name, i == 0 ? micros : 0);
}

LuaCallTimer::LuaCallTimer(std::string_view name) : m_name(name)
{
    if(const auto now = statsClock.load())
        m_start = now();
}

LuaCallTimer::~LuaCallTimer()
{
    const auto now = statsClock.load();
    const auto record = statsRecord.load();
    if(now && record)
        record(m_name, now() - m_start);
}
