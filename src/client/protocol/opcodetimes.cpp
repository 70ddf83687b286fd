#include "opcodetimes.h"

#include <framework/core/clock.h>
#include <framework/core/stats.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Above this a command's own record is kept in the slow list; totals written
// together stay at or below it, so they never make a slow record of their own.
constexpr int64_t SlowMicros = 1000;

int64_t nowMicros() { return programNanos() / 1000; }

// The statistics keep a view of the name: the texts live for the whole run.
const std::string& opcodeName(uint8_t opcode)
{
    static const std::array<std::string, 256> names = [] {
        std::array<std::string, 256> texts;
        for(size_t i = 0; i < texts.size(); ++i)
            texts[i] = std::to_string(i);
        return texts;
    }();
    return names[opcode];
}

} // namespace

OpcodeTimes::OpcodeTimes() : m_mark(nowMicros())
{
    std::memset(m_calls, 0, sizeof(m_calls));
    std::memset(m_micros, 0, sizeof(m_micros));
}

OpcodeTimes::~OpcodeTimes()
{
    if(m_aloneUnderWay)
        endTimed();
    if(m_runSize > 0)
        closeRun(nowMicros());
    for(int i = 0; i < m_seenCount; ++i)
        write(m_seen[i]);
}

void OpcodeTimes::startAlone(uint8_t opcode)
{
    if(m_runSize > 0)
        closeRun(nowMicros());
    m_aloneUnderWay = true;
    m_aloneOpcode = opcode;
}

void OpcodeTimes::endTimed()
{
    if(!m_aloneUnderWay) {
        closeRun(nowMicros());
        return;
    }
    m_aloneUnderWay = false;
    const int64_t now = nowMicros();
    const int64_t micros = now - m_mark;
    m_mark = now;
    if(micros > SlowMicros) {
        // Its own record, kept in the slow list.
        g_stats.add(StatsPackets, opcodeName(m_aloneOpcode), {}, micros);
        return;
    }
    count(m_aloneOpcode);
    addTime(m_aloneOpcode, micros);
}

void OpcodeTimes::closeRun(int64_t now)
{
    // The first (span % size) commands take one microsecond more.
    const int64_t span = now - m_mark;
    const int64_t share = span / m_runSize;
    const int64_t longer = span % m_runSize;
    if(share > 0) {
        for(int k = 0; k < m_runSize; ++k)
            addTime(m_run[k], share + (k < longer ? 1 : 0));
    } else if(longer > 0) {
        for(int k = 0; k < longer; ++k)
            addTime(m_run[k], 1);
        // Adding nothing only matters to a total already past the limit.
        for(int k = int(longer); m_pastLimit && k < m_runSize; ++k) {
            if(m_micros[m_run[k]] > SlowMicros)
                addTime(m_run[k], 0);
        }
    }
    m_runSize = 0;
    m_mark = now;
}

void OpcodeTimes::addTime(uint8_t opcode, int64_t micros)
{
    if(m_micros[opcode] + micros > SlowMicros) {
        // The calls so far go out with their time; this one starts the next total.
        const bool counted = m_calls[opcode] > 0;
        if(counted)
            --m_calls[opcode];
        write(opcode);
        if(counted)
            m_calls[opcode] = 1;
    }
    m_micros[opcode] += micros;
    m_pastLimit |= m_micros[opcode] > SlowMicros;
}

void OpcodeTimes::write(uint8_t opcode)
{
    if(m_calls[opcode] > 0)
        g_stats.addCalls(StatsPackets, opcodeName(opcode), m_calls[opcode], m_micros[opcode]);
    m_calls[opcode] = 0;
    m_micros[opcode] = 0;
}
