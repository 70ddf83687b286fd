#pragma once

#include "worldreadertest.h"

#include "client/support/servermessagewriter.h"
#include "framework/net/nettest.h"

#include <client/protocol/messagemodes.h>

#include <functional>
#include <string>
#include <vector>

// Server messages through the parser, over the test world's thing types, with
// the events of g_game, of the protocol ("protocol" in Lua) and of the local
// player ("player") recorded as "name|arg|arg...": tables as {key=value,...}
// in key order with array elements unnamed, things as Item(id x count) or
// Class(id), nil as nil.
class HandlerTest : public WorldReaderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // No features but these, at the protocol version.
    static void useFeatures(const std::vector<int>& features, int protocolVersion = 1100);
    static std::vector<std::string> events() { return gameeventlog::events(); }
    static void clearEvents() { gameeventlog::clear(); }
    // The wire byte of a message mode at the current protocol version.
    static uint8_t wireMode(int mode) { return translateMessageModeToServer(static_cast<Qln::MessageMode>(mode)); }
    // A protocol version whose table writes the mode, and that byte.
    static std::pair<int, uint8_t> versionWithMode(int mode);

    // Parses a message that must fail; the error text of the parser's log line.
    std::string parseFailure(const ServerMessageWriter& w);
    // The message parsed without error, to its last byte.
    void parseClean(const ServerMessageWriter& w);

    // One message under a feature set and version, and the events it raises.
    struct Case
    {
        std::string name;
        std::vector<int> features;
        int protocolVersion;
        std::function<void(ServerMessageWriter&)> message; // the opcodes and their bodies
        std::vector<std::string> events;
    };
    // Each message is followed by a world light: the bodies must end where the light starts.
    void run(const std::vector<Case>& cases);
};
