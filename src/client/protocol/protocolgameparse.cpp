#include "parsefailure.h"
#include "protocolgame.h"

#include <client/things/scriptevents.h>
#include <client/things/sessionstate.h>

#include <framework/core/stats.h>
#include <framework/stdext/format.h>

#include <array>
#include <exception>
#include <string>

namespace {

constexpr uint8_t ScriptChunkOpcode = 0;
constexpr int GameStartOpcodeAbove = 50;

// The statistics keep a view of the name: the texts live for the whole run.
const std::array<std::string, 256>& opcodeNames()
{
    static const std::array<std::string, 256> names = [] {
        std::array<std::string, 256> texts;
        for(size_t i = 0; i < texts.size(); ++i)
            texts[i] = std::to_string(i);
        return texts;
    }();
    return names;
}

} // namespace

const OpcodeTable& ProtocolGame::opcodeTable()
{
    static const OpcodeTable table = [] {
        OpcodeTable rows;
        // Each group of handlers adds its rows here.
        addLoginPhaseOpcodes(rows);
        addWorldOpcodes(rows);
        addCreatureOpcodes(rows);
        addWalkingOpcodes(rows);
        addPlayerOpcodes(rows);
        addContainerOpcodes(rows);
        addControlOpcodes(rows);
        addServiceOpcodes(rows);
        addChatOpcodes(rows);
        return rows;
    }();
    return table;
}

messagelayout::Context ProtocolGame::layoutContext()
{
    // A skipped item is read as the handlers read one, and dropped.
    return {g_session.protocolVersion, [](int feature) { return g_session.hasFeature(feature); },
            [this](const InputMessagePtr& message) { readItem(message, 0, true); }};
}

void ProtocolGame::dispatch(uint8_t opcode, const InputMessagePtr& message)
{
    const OpcodeEntry& entry = opcodeTable().at(opcode);
    if(entry.feature >= 0 && !g_session.hasFeature(entry.feature))
        return;
    switch(entry.action) {
    case OpcodeEntry::Action::Handle:
        (this->*entry.handler)(message);
        return;
    case OpcodeEntry::Action::Discard:
        messagelayout::skip(message, entry.body, layoutContext());
        return;
    case OpcodeEntry::Action::ReadNothing:
        return;
    case OpcodeEntry::Action::Unhandled:
        break;
    }
    throw stdext::exception(stdext::format("unhandled opcode %d", int(opcode)));
}

void ProtocolGame::compileScriptChunk(const InputMessagePtr& message)
{
    const std::string text = message->getString();
    const std::string name = message->getString();
    if(!scriptsRunning())
        throw stdext::exception("no script engine to compile the server's chunk");
    // Source only, never run: the server's text is compiled and dropped.
    luaInterface.loadBuffer(text, name);
    luaInterface.pop();
}

bool ProtocolGame::offerToScripts(uint8_t opcode, const InputMessagePtr& message)
{
    if(!scriptsRunning())
        return false;
    return callLuaField<bool>("onOpcode", int(opcode), message);
}

void ProtocolGame::parseMessage(const InputMessagePtr& message)
{
    // A handler or a script may drop the last other reference to this protocol.
    const ProtocolGamePtr self(this);
    int lastOpcode = -1;
    int previousOpcode = -1;
    uint32_t lastOffset = 0;
    uint32_t previousOffset = 0;
    try {
        // A handler that ends the session ends the message with it.
        const bool disconnectedBefore = hasDisconnected();
        while(!message->eof() && (disconnectedBefore || !hasDisconnected())) {
            lastOffset = static_cast<uint32_t>(message->getReadSize());
            const uint8_t opcode = message->getU8();
            lastOpcode = opcode;
            StatsScopeTimer timer(StatsPackets, opcodeNames()[opcode]);
            if(opcode == ScriptChunkOpcode)
                compileScriptChunk(message);
            else {
                if(!g_session.hasFeature(feature::PendingGame) && !m_gameInitialized && opcode > GameStartOpcodeAbove) {
                    m_gameInitialized = true;
                    if(!goesOnAfter([this] { m_responses->processGameStart(); }))
                        break;
                }
                const uint32_t bodyPosition = message->getReadPos();
                if(!offerToScripts(opcode, message)) {
                    message->setReadPos(bodyPosition);
                    dispatch(opcode, message);
                }
            }
            previousOpcode = lastOpcode;
            previousOffset = lastOffset;
        }
    } catch(const std::exception& e) {
        ParseFailure failure;
        failure.messageSize = message->getMessageSize();
        failure.unread = message->getUnreadSize();
        failure.lastOpcode = lastOpcode;
        failure.previousOpcode = previousOpcode;
        failure.lastOpcodeOffset = lastOffset;
        failure.previousOpcodeOffset = previousOffset;
        failure.error = e.what();
        failure.protocolVersion = g_session.protocolVersion;
        reportParseFailure(failure, message->getBuffer());
    }
}
