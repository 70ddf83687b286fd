#include "parsefailure.h"

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <fstream>

std::string parseFailureLogLine(const ParseFailure& f)
{
    return stdext::format("ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x (%d), prev opcode is 0x%02x "
                          "(%d)): %s\nPacket has been saved to packet.log, you can use it to find what was wrong. (Protocol: %i)",
                          f.messageSize, f.unread, f.lastOpcode, f.lastOpcode, f.previousOpcode, f.previousOpcode, f.error,
                          f.protocolVersion);
}

std::string parseFailureDump(const ParseFailure& f, const std::string& message)
{
    std::string text = stdext::format("ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x (%d), prev opcode "
                                      "is 0x%02x (%d), proto: %i): %s\n",
                                      f.messageSize, f.unread, f.lastOpcode, f.lastOpcode, f.previousOpcode, f.previousOpcode,
                                      f.protocolVersion, f.error);
    static const char digits[] = "0123456789abcdef";
    text.reserve(text.size() + message.size() * 3 + 4);
    for(size_t i = 0; i < message.size(); ++i) {
        if(i != 0 && i == f.previousOpcodeOffset)
            text += '\n';
        if(i != 0 && i == f.lastOpcodeOffset)
            text += '\n';
        const auto byte = static_cast<unsigned char>(message[i]);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
        text += ' ';
    }
    text += "\n\n";
    return text;
}

void reportParseFailure(const ParseFailure& failure, const std::string& message, const std::string& file)
{
    g_logger.error(parseFailureLogLine(failure));
    std::ofstream out(file, std::ios::app);
    if(!out)
        return;
    out << parseFailureDump(failure, message);
}
