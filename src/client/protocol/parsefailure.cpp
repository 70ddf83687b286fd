/*
 * Turns a server message that failed to parse into one log line and a hexadecimal dump appended to
 * a size-limited file. reportParseFailure drives it: it moves an older file aside, checks the room
 * left, builds the dump, opens the file and only then logs, because the line states the outcome.
 * What was done to each file is remembered until the program ends, so the move is tried and the
 * limit warned of at most once a file.
 */
#include "parsefailure.h"

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <filesystem>
#include <fstream>
#include <map>

std::string parseFailureLogLine(const ParseFailure& f, DumpOutcome dump)
{
    const char* saved = "Packet has been saved to packet.log, you can use it to find what was wrong.";
    if(dump == DumpOutcome::Full)
        saved = "Packet has not been saved: packet.log has reached its limit.";
    else if(dump == DumpOutcome::Unwritable)
        saved = "Packet has not been saved: packet.log cannot be written.";
    return stdext::format("ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x (%d), prev opcode is 0x%02x "
                          "(%d)): %s\n%s (Protocol: %i)",
                          f.messageSize, f.unread, f.lastOpcode, f.lastOpcode, f.previousOpcode, f.previousOpcode, f.error, saved,
                          f.protocolVersion);
}

std::string parseFailureDump(const ParseFailure& f, const std::string& message)
{
    std::string text = stdext::format("ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x (%d), prev opcode "
                                      "is 0x%02x (%d), proto: %i): %s\n",
                                      f.messageSize, f.unread, f.lastOpcode, f.lastOpcode, f.previousOpcode, f.previousOpcode,
                                      f.protocolVersion, f.error);
    static const char digits[] = "0123456789abcdef";
    // Each byte takes two digits and a space; the 4 covers the two breaks before the opcodes and
    // the two at the end.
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

namespace {

// What this run did to each dump file.
struct DumpFile
{
    bool rotated = false;
    bool warned = false;
};

// By the file's full path: one name in another working folder is another file.
DumpFile& dumpFileState(const std::string& file)
{
    static std::map<std::string, DumpFile> files;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(file, error);
    // Normalising makes ./packet.log and packet.log share one state; a path that cannot be
    // resolved goes by its given name.
    return files[error ? file : path.lexically_normal().string()];
}

std::uintmax_t fileSize(const std::string& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A missing file counts as empty, so that the first dump can create it.
    return error ? 0 : size;
}

// The old file's dumps are kept once, under FILE.1.
void rotateOnce(const std::string& file, DumpFile& state)
{
    if(state.rotated)
        return;
    // Set before the attempt: a failed rename is not tried again, and dumps then go onto the old
    // file.
    state.rotated = true;
    std::error_code error;
    // An empty file stays where it is, so it cannot replace dumps already under FILE.1.
    if(std::filesystem::is_regular_file(file, error) && fileSize(file) > 0)
        std::filesystem::rename(file, file + ".1", error);
}

// The first dump of a run that does not fit is told of, once.
bool fits(const std::string& file, DumpFile& state, std::uintmax_t bytes)
{
    if(fileSize(file) + bytes <= PacketLogLimit)
        return true;
    if(!state.warned)
        g_logger.warning(file + " has reached its limit of " + std::to_string(PacketLogLimit) +
                         " bytes: failures whose dump does not fit are logged without it");
    state.warned = true;
    return false;
}

} // namespace

void reportParseFailure(const ParseFailure& failure, const std::string& message, const std::string& file)
{
    DumpFile& state = dumpFileState(file);
    rotateOnce(file, state);
    // Three characters a byte: a dump that cannot fit is not even built.
    std::string dump;
    DumpOutcome outcome = DumpOutcome::Full;
    // This is a lower bound that leaves out the heading and line breaks, hence the second test on
    // the real size. A message of 1,400,000 bytes needs at least 4,200,000, over the limit of
    // 4,194,304, and stops here.
    if(fits(file, state, static_cast<std::uintmax_t>(message.size()) * 3)) {
        dump = parseFailureDump(failure, message);
        if(fits(file, state, dump.size()))
            outcome = DumpOutcome::Saved;
    }
    std::ofstream out;
    if(outcome == DumpOutcome::Saved) {
        out.open(file, std::ios::app);
        if(!out)
            outcome = DumpOutcome::Unwritable;
    }
    g_logger.error(parseFailureLogLine(failure, outcome));
    if(outcome == DumpOutcome::Saved)
        out << dump;
}
