#pragma once

#include <client/protocol/protocolgame.h>

// The members of a protocol that only its connection sets, for tests.
class ProtocolGameAccess
{
public:
    static LocalPlayerPtr& localPlayer(ProtocolGame& protocol) { return protocol.m_localPlayer; }
    static WalkCounters& walkCounters() { return ProtocolGame::s_walkCounters; }
    // The login secrets, which only the login packet reads.
    static const std::string& password(const ProtocolGame& protocol) { return protocol.getPassword(); }
    static const std::string& authenticatorToken(const ProtocolGame& protocol) { return protocol.getAuthenticatorToken(); }
    static const std::string& sessionKey(const ProtocolGame& protocol) { return protocol.getSessionKey(); }
};
