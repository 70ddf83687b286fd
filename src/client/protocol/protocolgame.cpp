#include "protocolgame.h"

#include <client/things/scriptevents.h>
#include <client/things/sessionstate.h>

#include <framework/core/logger.h>
#include <framework/net/neterror.h>
#include <framework/stdext/format.h>

namespace {
constexpr uint8_t ExtendedOpcode = 50;
} // namespace

void ProtocolGame::login(const std::string& account, const std::string& password, const std::string& host, uint16_t port,
                         const std::string& characterName, const std::string& authenticatorToken, const std::string& sessionKey,
                         const std::string& worldName)
{
    m_account = account;
    m_password = password;
    m_characterName = characterName;
    m_authenticatorToken = authenticatorToken;
    m_sessionKey = sessionKey;
    m_worldName = worldName;
    m_webSocketHost = host.starts_with("ws://") || host.starts_with("wss://");
    connect(host, port);
}

void ProtocolGame::onConnect()
{
    m_firstRecv = true;
    // Its handlers may end the login.
    if(!goesOnAfter([this] { raiseObjectEvent(*this, "onConnect"); }))
        return;
    m_localPlayer = g_session.localPlayer;
    // A login that cannot be built (a string over the limit) ends here, not
    // in the I/O handler that called us.
    try {
        if(g_features.has(feature::PreLoginLine))
            sendPreLoginLine();
        if(g_features.has(feature::BigPackets))
            enableBigPackets();
        if(g_features.has(feature::Checksum))
            enableChecksum();
        // With the challenge, the login packet waits for the server's opcode 31.
        if(!g_features.has(feature::LoginChallenge) && !trySendLoginPacket(0, 0))
            return;
    } catch(const std::exception& e) {
        refuseLogin(e.what());
        return;
    }
    recv();
}

void ProtocolGame::onRecv(const InputMessagePtr& message)
{
    // A handler or a script may make the game drop this protocol.
    const ProtocolGamePtr self(this);
    ++m_receivedMessages;
    m_receivedBytes += message->getMessageSize();
    if(m_firstRecv) {
        m_firstRecv = false;
        if(!checkFirstMessageSize(message))
            return;
    }
    parseMessage(message);
    recv();
}

void ProtocolGame::onError(const NetError& error)
{
    // The game may drop its reference to this protocol.
    const ProtocolGamePtr self(this);
    // The server closing the connection is the session's end, which the
    // disconnect line reports; a fault of the transport is logged first.
    if(error.value != neterror::EndOfFile)
        logTransportError(error);
    m_responses->processConnectionError(error);
}

bool ProtocolGame::checkFirstMessageSize(const InputMessagePtr& message)
{
    if(!g_features.has(feature::MessageSizeCheck))
        return true;
    const int64_t size = g_features.has(feature::BigPackets) ? int64_t(message->getU32()) : int64_t(message->getU16());
    if(size == message->getUnreadSize())
        return true;
    // Reading stops here; the connection watchdog reports the silence.
    g_logger.logFunc(Fw::LogError, "invalid message size", "ProtocolGame::onRecv");
    return false;
}

void ProtocolGame::sendExtendedOpcode(uint8_t opcode, const std::string& buffer)
{
    if(!m_extendedOpcodesEnabled) {
        g_logger.error(stdext::format("Unable to send extended opcode %d, extended opcodes are not enabled on this server.", int(opcode)));
        return;
    }
    const auto message = stdext::make_shared_object<OutputMessage>();
    message->addU8(ExtendedOpcode);
    message->addU8(opcode);
    message->addString(buffer);
    send(message);
}

void ProtocolGame::addPosition(const OutputMessagePtr& message, const Position& position)
{
    message->addU16(static_cast<uint16_t>(position.x));
    message->addU16(static_cast<uint16_t>(position.y));
    message->addU8(static_cast<uint8_t>(position.z));
}

std::string ProtocolGame::getLoginExtendedData()
{
    const int results = callLuaField("getLoginExtendedData");
    if(results <= 0)
        return {};
    std::string data = luaInterface.popString();
    luaInterface.pop(results - 1);
    return data;
}

std::optional<int64_t> ProtocolGame::getConnectionIdleTime() const
{
    if(!getConnection() && !m_webSocketHost)
        return std::nullopt;
    return getIdleMillis();
}
