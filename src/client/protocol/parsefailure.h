#pragma once

#include <cstdint>
#include <string>

// A server message that could not be parsed, as it is reported: a log line
// and a dump appended to "packet.log".
struct ParseFailure
{
    uint32_t messageSize = 0;
    int unread = 0;
    int lastOpcode = -1;
    int previousOpcode = -1;
    // Offsets from the message's first byte.
    uint32_t lastOpcodeOffset = 0;
    uint32_t previousOpcodeOffset = 0;
    std::string error;
    int protocolVersion = 0;
};

// What became of a failure's dump.
enum class DumpOutcome { Saved, Full, Unwritable };

// The log line, which says whether the dump was saved.
std::string parseFailureLogLine(const ParseFailure& failure, DumpOutcome dump = DumpOutcome::Saved);
// The report line and the message in hexadecimal, a new line before each of
// the two opcodes (unless it is the first byte).
std::string parseFailureDump(const ParseFailure& failure, const std::string& message);
// The most bytes the dump file grows to; a dump that would pass it is dropped.
constexpr std::uintmax_t PacketLogLimit = 4 * 1024 * 1024;

// Appends the dump to the file and logs the line, which tells whether the
// dump was saved; the line is logged even when the file cannot be opened. The
// first dump of a run moves an older file to FILE.1; a dump that does not fit
// is left out, which one warning a run tells as well.
void reportParseFailure(const ParseFailure& failure, const std::string& message, const std::string& file = "packet.log");
