#pragma once

#include <client/things/position.h>

#include <framework/net/protocol.h>

#include <cstdint>
#include <optional>
#include <string>

// The connection of a game session: switches the framing options the game
// features ask for, keeps the login strings and counts what arrives.
class ProtocolGame : public Protocol
{
public:
    // Stores the login strings, then connects.
    void login(const std::string& account, const std::string& password, const std::string& host, uint16_t port,
               const std::string& characterName, const std::string& authenticatorToken, const std::string& sessionKey,
               const std::string& worldName);

    // Client opcode 50; refused (and logged) until the server enables extended opcodes.
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);
    // x and y as their low 16 bits, z as a byte.
    void addPosition(const OutputMessagePtr& message, const Position& position);
    // The script field "getLoginExtendedData"'s text, or "" without one.
    std::string getLoginExtendedData();

    // Each goes from false to true once per connection.
    void enableExtendedOpcodes() { m_extendedOpcodesEnabled = true; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    void setGameInitialized() { m_gameInitialized = true; }
    bool isGameInitialized() const { return m_gameInitialized; }
    void setMapKnown() { m_mapKnown = true; }
    bool isMapKnown() const { return m_mapKnown; }

    const std::string& getAccount() const { return m_account; }
    const std::string& getPassword() const { return m_password; }
    const std::string& getAuthenticatorToken() const { return m_authenticatorToken; }
    const std::string& getSessionKey() const { return m_sessionKey; }
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return m_worldName; }

    uint32_t getReceivedMessages() const { return m_receivedMessages; }
    // The sizes of the received messages added up (wrapping at 32 bits).
    int32_t getReceivedBytes() const { return static_cast<int32_t>(m_receivedBytes); }

    // Milliseconds since the connection last received data, -1 while it is
    // not connected; none for a transport that is not a connection (a relay
    // session, a playback).
    std::optional<int64_t> getConnectionIdleTime() const;

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& message) override;

private:
    // A first message starts with its own size; false when it disagrees.
    bool checkFirstMessageSize(const InputMessagePtr& message);

    bool m_extendedOpcodesEnabled = false;
    bool m_gameInitialized = false;
    bool m_mapKnown = false;
    bool m_firstRecv = true;
    std::string m_account;
    std::string m_password;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    std::string m_worldName;
    uint32_t m_receivedMessages = 0;
    uint32_t m_receivedBytes = 0;
    // The login's host names a WebSocket (the other connection beside TCP).
    bool m_webSocketHost = false;
};

using ProtocolGamePtr = stdext::shared_object_ptr<ProtocolGame>;
