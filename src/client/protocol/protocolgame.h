#pragma once

#include <client/things/localplayer.h>
#include <client/things/position.h>
#include <client/things/qln.h>

#include <framework/net/protocol.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Outfit;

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

    // Client opcode 10, built anew on each call (with a new XTEA key when
    // enciphered). A login that does not fit the RSA key is refused: logged,
    // and the connection is closed with nothing sent.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // The world name and a newline, unframed, before anything else.
    void sendPreLoginLine();

    // Client messages; each sends one message unless it refuses (see protocolgamesend.cpp).
    void sendLogout();
    void sendPing();
    void sendNewWalk(uint32_t walkCounter, uint32_t predictiveCancelCounter, const Position& start, uint8_t walkMode,
                     const std::vector<Qln::Direction>& directions);
    void sendAutoWalk(const std::vector<Qln::Direction>& directions);
    void sendEquipItem(int itemId, int countOrSubType);
    void sendMove(const Position& from, int thingId, int stackPos, const Position& to, int count);
    void sendBuyItem(int itemId, int subType, int amount, bool ignoreCapacity, bool buyWithBackpack);
    void sendSellItem(int itemId, int subType, int amount, bool ignoreEquipped);
    void sendRequestTrade(const Position& position, int itemId, int stackPos, uint32_t creatureId);
    void sendInspectTrade(bool counterOffer, int index);
    void sendUseItem(const Position& position, int itemId, int stackPos, int index);
    void sendUseItemWith(const Position& from, int itemId, int fromStackPos, const Position& to, int toThingId, int toStackPos);
    void sendUseOnCreature(const Position& position, int itemId, int stackPos, uint32_t creatureId);
    void sendRotateItem(const Position& position, int thingId, int stackPos);
    void sendWrapItem(const Position& position, int thingId, int stackPos);
    void sendCloseContainer(int containerId);
    void sendUpContainer(int containerId);
    void sendEditList(uint32_t id, int kind, const std::string& text);
    void sendLook(const Position& position, int thingId, int stackPos);
    void sendTalk(Qln::MessageMode mode, int channelId, const std::string& receiver, const std::string& message,
                  const Position& position, Qln::Direction direction);
    void sendChangeFightModes(Qln::FightModes fightMode, Qln::ChaseModes chaseMode, bool safeFight, Qln::PVPModes pvpMode);
    void sendShareExperience(bool active);
    void sendRefreshContainer(int containerId);
    void sendBrowseField(const Position& position);
    void sendChangeOutfit(const Outfit& outfit);
    void sendOutfitExtensionStatus(int mount, int wings, int aura, int shader, int healthBar, int manaBar);
    void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    void sendClearImbuement(uint8_t slot);
    void sendEditVip(uint32_t playerId, const std::string& description, uint32_t icon, bool notifyLogin);
    void sendBugReport(const std::string& comment);
    void sendRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                           const std::string& statement, int statementId, bool ipBanishment);
    void sendPreyAction(int slot, int action, int value);
    void sendRequestItemInfo(int itemId, int subType, int index);
    void sendAnswerModalDialog(uint32_t dialogId, int buttonId, int choiceId);
    void sendBuyStoreOffer(uint32_t offerId, int kind, const std::string& name);
    void sendOpenTransactionHistory(int pageSize);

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

    // g_game's local player, taken when the connection opened.
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }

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
    // The login packet's work; false when it was refused.
    bool trySendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // Pads the block that starts at the offset to the RSA key's size and
    // enciphers it; false (logged, disconnected) when it does not fit.
    bool sealRsaBlock(OutputMessage& message, uint32_t blockStart, const char* blockName);
    void refuseLogin(const std::string& reason);
    // Writes a count or sub-type: u16 with feature 108, else u8.
    void addCount(const OutputMessagePtr& message, int count);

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
    LocalPlayerPtr m_localPlayer;
    uint32_t m_receivedMessages = 0;
    uint32_t m_receivedBytes = 0;
    // The login's host names a WebSocket (the other connection beside TCP).
    bool m_webSocketHost = false;
};

using ProtocolGamePtr = stdext::shared_object_ptr<ProtocolGame>;
