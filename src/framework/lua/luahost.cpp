#include "luahost.h"
#include "luaexception.h"

#include <atomic>

namespace {

constinit std::atomic<LuaScriptSource*> scriptSource{nullptr};
constinit std::atomic<int64_t (*)()> statsClock{nullptr};
constinit std::atomic<void (*)(std::string_view, int64_t)> statsRecord{nullptr};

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
    statsRecord.store(nullptr);
    statsClock.store(stats.now);
    statsRecord.store(stats.record);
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
