#include "opcodetimes.h"
#include "parsefailure.h"
#include "protocolgame.h"
#include "protocolversion.h"

#include <client/things/scriptevents.h>
#include <client/things/featureset.h>

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <exception>
#include <string>
#include <utility>

namespace {

constexpr uint8_t ScriptChunkOpcode = 0;
constexpr int GameStartOpcodeAbove = 50;

// An opcode without a handler ends the message.
[[noreturn, gnu::noinline, gnu::cold]] void throwUnhandled(uint8_t opcode)
{
    throw stdext::exception(stdext::format("unhandled opcode %d", int(opcode)));
}

// Ends the reading of a message whose scripts ended the session: not a fault of the message.
class SessionEnded : public stdext::exception
{
public:
    SessionEnded() : stdext::exception("the session ended while its message was read") {}
};

// A flag set for a scope, its value before put back after.
class FlagScope
{
public:
    FlagScope(bool& flag, bool value) : m_flag(flag), m_before(std::exchange(flag, value)) {}
    ~FlagScope() { m_flag = m_before; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    const bool m_before;
};

} // namespace

void ProtocolGame::throwSessionEnded() { throw SessionEnded(); }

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
    return {sessionProtocolVersion(), [](int feature) { return g_features.has(feature); },
            [this](const InputMessagePtr& message) { readItem(message, 0, true); }};
}

// Runs the handler of an opcode whose feature is on; the parse loop below is its only caller.
[[gnu::always_inline]] inline void ProtocolGame::dispatch(uint8_t opcode, const OpcodeEntry& entry, const InputMessagePtr& message)
{
    if(entry.feature >= 0 && !g_features.has(entry.feature))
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
    throwUnhandled(opcode);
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
    // A script that reads the message itself goes on as it chooses.
    const FlagScope scripted(m_stopOnDisconnect, false);
    return callLuaField<bool>("onOpcode", int(opcode), message);
}

void ProtocolGame::reportPlayerMove(Position& noted)
{
    if(!m_localPlayer || m_localPlayer->getPosition() == noted)
        return;
    const LocalPlayerPtr player = m_localPlayer;
    noted = player->getPosition();
    m_responses->processPlayerMove(player, noted);
}

void ProtocolGame::parseMessage(const InputMessagePtr& message)
{
    // A handler or a script may drop the last other reference to this protocol.
    const ProtocolGamePtr self(this);
    int lastOpcode = -1;
    int previousOpcode = -1;
    uint32_t lastOffset = 0;
    uint32_t previousOffset = 0;
    OpcodeTimes times;
    // Asking for the script hook costs a compare while no script has run since.
    // A script under way may have set it since the last look: looked up afresh.
    LuaEventProbe& hook = m_opcodeHook;
    if(luaInterface.getBoundCallDepth() > 0)
        hook.forget();
    uint32_t hooklessOffers = 0;
    const OpcodeTable& table = opcodeTable();
    // Each command that moved the player reports it as it ends; plain ones never move it.
    Position playerPosition = localPlayerPosition();
    try {
        // A handler that ends the session ends the message with it.
        const bool disconnectedBefore = hasDisconnected();
        const FlagScope stopping(m_stopOnDisconnect, !disconnectedBefore);
        while(!message->eof() && (disconnectedBefore || !hasDisconnected())) {
            // A run of plain commands (see OpcodeTable::plainSize) is stepped
            // over in one loop: they run no handler and no script, so whether
            // the game has started and whether the hook is set hold for the
            // whole run. A command cut short by the message's end is left to
            // the reads below, to fail where they fail.
            const bool scriptsInRun = scriptsRunning();
            if(m_gameInitialized && !(scriptsInRun && hook.mayBeSet(*this))) {
                const uint8_t* const bytes = message->readPointer();
                const int64_t unread = std::min<int64_t>(message->getUnreadSize(), MessageBuffer::Capacity - message->getReadPos());
                const uint32_t runOffset = static_cast<uint32_t>(message->getReadSize());
                int64_t at = 0;
                while(at < unread) {
                    const uint8_t opcode = bytes[at];
                    const int size = table.plainSize(opcode);
                    if(size == 0 || size > unread - at || opcode == ScriptChunkOpcode || (!disconnectedBefore && hasDisconnected()))
                        break;
                    lastOffset = runOffset + static_cast<uint32_t>(at);
                    lastOpcode = opcode;
                    times.startInRun(opcode);
                    at += size;
                    hooklessOffers += scriptsInRun;
                    times.end();
                    previousOpcode = lastOpcode;
                    previousOffset = lastOffset;
                }
                message->skipBytes(static_cast<uint32_t>(at));
                if(message->eof() || (!disconnectedBefore && hasDisconnected()))
                    break;
            }
            lastOffset = static_cast<uint32_t>(message->getReadSize());
            const uint8_t opcode = message->getU8();
            lastOpcode = opcode;
            if(opcode == ScriptChunkOpcode) {
                times.startAlone(opcode);
                compileScriptChunk(message);
            } else {
                const bool startsGame = !m_gameInitialized && opcode > GameStartOpcodeAbove && !g_features.has(feature::PendingGame);
                if(startsGame) {
                    times.startAlone(opcode);
                    m_gameInitialized = true;
                    if(!goesOnAfter([this] { m_responses->processGameStart(); }))
                        break;
                }
                const OpcodeEntry& entry = table.at(opcode);
                const bool scripts = scriptsRunning();
                const bool offered = scripts && hook.mayBeSet(*this);
                if(!startsGame) {
                    const OpcodeEntry::Action action = entry.action;
                    if(offered || action == OpcodeEntry::Action::Handle || action == OpcodeEntry::Action::Unhandled)
                        times.startAlone(opcode);
                    else
                        times.startInRun(opcode);
                }
                const uint32_t bodyPosition = message->getReadPos();
                if(offered) {
                    if(!offerToScripts(opcode, message)) {
                        stopIfSessionEnded();
                        message->setReadPos(bodyPosition);
                        dispatch(opcode, entry, message);
                    }
                } else {
                    // Counted as raised: the statistics of the hook keep one call per command.
                    hooklessOffers += scripts;
                    dispatch(opcode, entry, message);
                }
            }
            reportPlayerMove(playerPosition);
            times.end();
            previousOpcode = lastOpcode;
            previousOffset = lastOffset;
        }
    } catch(const SessionEnded&) {
        // The rest of the message belongs to the session that ended.
    } catch(const std::exception& e) {
        ParseFailure failure;
        failure.messageSize = message->getMessageSize();
        failure.unread = message->getUnreadSize();
        failure.lastOpcode = lastOpcode;
        failure.previousOpcode = previousOpcode;
        failure.lastOpcodeOffset = lastOffset;
        failure.previousOpcodeOffset = previousOffset;
        failure.error = e.what();
        failure.protocolVersion = sessionProtocolVersion();
        reportParseFailure(failure, message->getBuffer());
    }
    // A command cut short or a session ended in it still moved the player.
    reportPlayerMove(playerPosition);
    if(hooklessOffers > 0)
        recordLuaCalls(LuaEventKey(luaInterface.className(*this), hook.field()).view(), hooklessOffers, 0);
}
