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

std::string parseFailureLogLine(const ParseFailure& failure);
// The report line and the message in hexadecimal, a new line before each of
// the two opcodes (unless it is the first byte).
std::string parseFailureDump(const ParseFailure& failure, const std::string& message);
// The most bytes the dump file grows to; a dump that would pass it is dropped.
constexpr std::uintmax_t PacketLogLimit = 4 * 1024 * 1024;

// Logs the line, then appends the dump to the file; the log line is written
// even when the file cannot be opened. The first dump of a run moves an older
// file to FILE.1; a dump that does not fit is left out, which one line a run tells.
void reportParseFailure(const ParseFailure& failure, const std::string& message, const std::string& file = "packet.log");
