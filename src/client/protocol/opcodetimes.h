#pragma once

#include <cstdint>

// The packet statistics of one message (g_stats, kind StatsPackets, each
// opcode under its decimal text), written when the message ends. A command
// that runs a handler, a script or the game start is timed alone; commands
// that only skip their body or read nothing are timed in runs, one clock
// reading a run, the run's time shared evenly among its commands. The
// commands follow each other, so the times add up to the message's.
class OpcodeTimes
{
public:
    OpcodeTimes();
    // Ends the command under way, if any, and writes the statistics.
    ~OpcodeTimes();
    OpcodeTimes(const OpcodeTimes&) = delete;
    OpcodeTimes& operator=(const OpcodeTimes&) = delete;

    void startAlone(uint8_t opcode);
    void startInRun(uint8_t opcode)
    {
        count(opcode);
        m_run[m_runSize++] = opcode;
    }
    // After each started command.
    void end()
    {
        if(m_aloneUnderWay || m_runSize == RunLimit)
            endTimed();
    }

private:
    static constexpr int RunLimit = 256;

    void count(uint8_t opcode)
    {
        if(m_calls[opcode]++ == 0)
            m_seen[m_seenCount++] = opcode;
    }
    void endTimed();
    void closeRun(int64_t now);
    void addTime(uint8_t opcode, int64_t micros);
    void write(uint8_t opcode);

    // The clock (microseconds) when the last command ended, or the message began.
    int64_t m_mark;
    bool m_aloneUnderWay = false;
    uint8_t m_aloneOpcode = 0;
    // The opcodes of the commands of the run so far.
    uint16_t m_run[RunLimit];
    int m_runSize = 0;
    // Calls and time of each opcode not yet written, and the opcodes seen.
    uint32_t m_calls[256];
    int64_t m_micros[256];
    uint16_t m_seen[256];
    int m_seenCount = 0;
    // Whether any total went past the slow limit (only a run's share can take it there).
    bool m_pastLimit = false;
};
