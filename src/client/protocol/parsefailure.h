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
// Logs the line, then appends the dump to the file; the log line is written
// even when the file cannot be opened.
void reportParseFailure(const ParseFailure& failure, const std::string& message, const std::string& file = "packet.log");
