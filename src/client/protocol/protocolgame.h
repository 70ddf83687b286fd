#pragma once

#include "loginidentity.h"
#include "opcodetable.h"
#include "serverresponses.h"
#include "walkcounters.h"

#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/localplayer.h>
#include <client/things/outfit.h>
#include <client/things/position.h>
#include <client/things/qln.h>
#include <client/things/statictext.h>

#include <framework/lua/luaeventprobe.h>
#include <framework/net/protocol.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// The connection of a game session: switches the framing options the game
// features ask for, keeps the login strings and counts what arrives.
class ProtocolGame : public Protocol
{
public:
    // What the login announces of the client: its game's choice, handed over before the login.
    void setLoginIdentity(const LoginIdentity& identity) { m_loginIdentity = identity; }
    // Stores the login strings, then connects.
    void login(const std::string& account, const std::string& password, const std::string& host, uint16_t port,
               const std::string& characterName, const std::string& authenticatorToken, const std::string& sessionKey,
               const std::string& worldName);

    // Walks one received message command by command: each opcode is offered
    // to the script field "onOpcode" first, then handled by the dispatch
    // table. A message that cannot be parsed is logged and dumped to
    // "packet.log"; the commands before the fault keep their effects. A
    // command that moved the local player reports its new position at its end.
    void parseMessage(const InputMessagePtr& message);
    // Server opcode to handling; built once.
    static const OpcodeTable& opcodeTable();

    // Client opcode 50; refused (and logged) until the server enables extended opcodes.
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);
    // x and y as their low 16 bits, z as a byte.
    void addPosition(const OutputMessagePtr& message, const Position& position);
    // Writes a count or sub-type: u16 with feature 108, else u8.
    void addCount(const OutputMessagePtr& message, int count);
    // The script field "getLoginExtendedData"'s text, or "" without one.
    std::string getLoginExtendedData();

    // Client opcode 10, built anew on each call (with a new XTEA key when
    // enciphered). A login that does not fit the RSA key is refused: logged,
    // told to the scripts as a login error, and the attempt ends with nothing sent.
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

    // Map description readers (protocolgamemap.cpp). Each reads at the
    // message's position and leaves it after the last field it took; scripts
    // that handle an opcode themselves call the same readers.
    // The area of the centre floor z whose top-left tile is (x, y), on every floor the view covers.
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);
    // One floor, shifted diagonally by offset; returns the empty-tile run left over.
    int setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset, int skip);
    // Empties the tile and reads its things; returns the empty-tile run that ended it.
    int setTileDescription(const InputMessagePtr& msg, Position position);
    // A map thing by its marker: an item (without tooltip), a creature or a static text.
    ThingPtr readThing(const InputMessagePtr& msg);
    // The same, its leading id already read.
    ThingPtr readThingFrom(const InputMessagePtr& msg, uint16_t marker);
    // A thing named by creature id or by position and stack position; null when missing.
    ThingPtr readMappedThing(const InputMessagePtr& msg);
    // Marker 0 reads the marker first. Null when the creature is unknown or was not made.
    CreaturePtr readCreature(const InputMessagePtr& msg, int marker = 0);
    // Id 0 reads the id first; the tooltip is read only with withTooltip.
    ItemPtr readItem(const InputMessagePtr& msg, int id = 0, bool withTooltip = true);
    StaticTextPtr readStaticText(const InputMessagePtr& msg);
    Outfit readOutfit(const InputMessagePtr& msg, bool headOnly = false);
    Position readPosition(const InputMessagePtr& msg);
    // Seconds since 1970 for the item attribute that stamps its reading time.
    void setEpochClock(std::function<int64_t()> clock) { m_epochClock = std::move(clock); }

    // Where the results of the messages go; ServerResponses::ignored() until set.
    void setResponses(ServerResponses& responses) { m_responses = &responses; }

    // Each goes from false to true once per connection.
    void enableExtendedOpcodes() { m_extendedOpcodesEnabled = true; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    void setGameInitialized() { m_gameInitialized = true; }
    bool isGameInitialized() const { return m_gameInitialized; }
    void setMapKnown() { m_mapKnown = true; }
    bool isMapKnown() const { return m_mapKnown; }

    const std::string& getAccount() const { return m_account; }
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return m_worldName; }

    // The session's walk counters: the walk handlers keep them, the game sends
    // them with each walk and zeroes them when a session ends.
    static const WalkCounters& walkCounters() { return s_walkCounters; }
    static void resetWalkCounters() { s_walkCounters = {}; }

    // The session's local player, taken when the connection opened.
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
    void onError(const NetError& error) override;

private:
    friend class ProtocolGameAccess; // tests

    const std::string& getPassword() const { return m_password; }
    const std::string& getAuthenticatorToken() const { return m_authenticatorToken; }
    const std::string& getSessionKey() const { return m_sessionKey; }

    // The parser's steps (protocolgameparse.cpp).
    void dispatch(uint8_t opcode, const OpcodeEntry& entry, const InputMessagePtr& message);
    void compileScriptChunk(const InputMessagePtr& message);
    // True when a script took the command.
    bool offerToScripts(uint8_t opcode, const InputMessagePtr& message);
    // Reports the local player's position when it left the noted one, and notes it.
    void reportPlayerMove(Position& noted);
    messagelayout::Context layoutContext();

    // The login phase, pings and the small commands (protocolgameparselogin.cpp).
    static void addLoginPhaseOpcodes(OpcodeTable& table);
    void parsePendingGameOrLogin(const InputMessagePtr& message);
    void parseLogin(const InputMessagePtr& message);
    void parseEnterGame(const InputMessagePtr& message);
    void parseUpdateNeeded(const InputMessagePtr& message);
    void parseLoginError(const InputMessagePtr& message);
    void parseLoginAdvice(const InputMessagePtr& message);
    void parseLoginWait(const InputMessagePtr& message);
    void parseLoginToken(const InputMessagePtr& message);
    // Opcodes 29 and 30 swap roles with feature 24.
    void parsePing29(const InputMessagePtr& message);
    void parsePing30(const InputMessagePtr& message);
    void parseChallenge(const InputMessagePtr& message);
    void parseNewPing(const InputMessagePtr& message);
    void parseWalkId(const InputMessagePtr& message);
    void parseWorldLight(const InputMessagePtr& message);
    void parseRemoveInventoryItem(const InputMessagePtr& message);
    void parsePlayerState(const InputMessagePtr& message);
    void parseWalkWait(const InputMessagePtr& message);

    // The server's refusals of steps and attacks (protocolgameparsewalk.cpp).
    static void addWalkingOpcodes(OpcodeTable& table);
    void parseWalkCancel(const InputMessagePtr& message);
    void parsePredictiveCancelWalk(const InputMessagePtr& message);
    void parseCancelWalk(const InputMessagePtr& message);
    // The server ends the attack; stale and early ones are ignored.
    void parseCancelAttack(const InputMessagePtr& message);

    // The own character and the session rows that go to the responses (protocolgameplayer.cpp).
    static void addPlayerOpcodes(OpcodeTable& table);
    void parseGMActions(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    void parsePlayerBasicData(const InputMessagePtr& msg);
    // Every field is read before the first setter runs.
    void parsePlayerStats(const InputMessagePtr& msg);
    // Each skill applies as it is read.
    void parsePlayerSkills(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parsePlayerModes(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    void parseUnjustifiedPoints(const InputMessagePtr& msg);
    void parseOpenPvpSituations(const InputMessagePtr& msg);
    void parseVipState(const InputMessagePtr& msg);
    // Opcode 212: the VIP groups with feature 89, else a VIP going offline.
    void parseVipGroupsOrLogout(const InputMessagePtr& msg);
    // Read past: nothing of the groups is kept.
    void parseVipGroups(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);

    // Containers, inventory, trade and the edit windows (protocolgamecontainers.cpp).
    static void addContainerOpcodes(OpcodeTable& table);
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void skipMessage158(const InputMessagePtr& msg);

    // The login packet's work; false when it was refused.
    bool trySendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // One warning that names the secrets an unenciphered login sends.
    void warnCleartextLogin() const;
    // Pads the block that starts at the offset to the RSA key's size and
    // enciphers it; false (logged, disconnected) when it does not fit.
    bool sealRsaBlock(OutputMessage& message, uint32_t blockStart, const char* blockName);
    void refuseLogin(const std::string& reason);
    // Runs a step that raises script events; false when its handlers ended this connection.
    template<class Step>
    bool goesOnAfter(Step&& step)
    {
        const bool disconnectedBefore = hasDisconnected();
        step();
        return disconnectedBefore || !hasDisconnected();
    }

    // Once a script has ended the session inside a message, nothing more of
    // it applies: each step of the parser that may run a script is followed
    // by this, which ends the message while parseMessage reads one that
    // began connected.
    void stopIfSessionEnded() const
    {
        if(m_stopOnDisconnect && hasDisconnected()) [[unlikely]]
            throwSessionEnded();
    }
    [[noreturn]] static void throwSessionEnded();

    // A first message starts with its own size; false when it disagrees.
    bool checkFirstMessageSize(const InputMessagePtr& message);

    // World and creature updates (protocolgameworld.cpp, protocolgamecreatures.cpp).
    static void addWorldOpcodes(OpcodeTable& table);
    static void addCreatureOpcodes(OpcodeTable& table);
    // Opcode 105: one tile at a position.
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseMapDescription(const InputMessagePtr& msg);
    void parseFloorDescription(const InputMessagePtr& msg);
    void parseMapMoveNorth(const InputMessagePtr& msg);
    void parseMapMoveEast(const InputMessagePtr& msg);
    void parseMapMoveSouth(const InputMessagePtr& msg);
    void parseMapMoveWest(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseAnimatedTextEx(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    void parseCreatureShader(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);
    void parseCreatureStar(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    // Talk, channels, server texts, VIPs and map marks (protocolgamechat.cpp).
    static void addChatOpcodes(OpcodeTable& table);
    void parseTalk(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseVipAdd(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    // Channel id and name, then (with feature 11) the member lists, read and dropped.
    std::tuple<int, std::string> readChannel(const InputMessagePtr& msg);

    // Feature switches, the aware range, extended opcodes, creature marks (protocolgamecontrol.cpp).
    static void addControlOpcodes(OpcodeTable& table);
    void parseFeatures(const InputMessagePtr& msg);
    void parseChangeMapAwareRange(const InputMessagePtr& msg);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseServerTime(const InputMessagePtr& msg);
    void parseProgressBar(const InputMessagePtr& msg);
    void parseCreaturesMark(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);

    // Store, prey, imbuements, outfit window, quests, dialogs (protocolgameservices.cpp).
    static void addServiceOpcodes(OpcodeTable& table);
    void parseStoreCategories(const InputMessagePtr& msg);
    void parseStoreOffers(const InputMessagePtr& msg);
    void parseStoreTransactionHistory(const InputMessagePtr& msg);
    void parseStorePurchase(const InputMessagePtr& msg);
    void parseCoinBalance(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);
    void parsePreyFreeRolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    void parsePreyPrices(const InputMessagePtr& msg);
    void parsePreyData(const InputMessagePtr& msg);
    void parseImbuementWindow(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    void parseKillTracker(const InputMessagePtr& msg);
    void parseCyclopediaNewDetails(const InputMessagePtr& msg);
    // An offer's kind byte and what follows it; kind 0's string becomes the icon.
    void readStoreOfferKind(const InputMessagePtr& msg, std::string& icon);

    // The centre one floor up (dz -1) or down (1), and the floors that come into view.
    void changeFloor(const InputMessagePtr& msg, int dz);
    // The old centre of a map move or floor change: from the message with feature 31, else the map's.
    Position readMoveCentre(const InputMessagePtr& msg);
    // Centres the view; a player the centring pulls onto the centre is reported as moved.
    void centreViewAt(const Position& centre);
    // The local player's position, or the invalid one without a local player.
    Position localPlayerPosition() const;
    // Moves the player to pos while the map is not yet known; centres the map on pos.
    void placeLocalPlayer(const Position& pos, const Position& old);
    void postMapKnownEvents(const char* traceName);
    void raiseTeleport(const Position& newPos, const Position& oldPos);
    // Stack positions of one tile carry at most 256 things.
    static constexpr int MaxTileThings = 256;

    static WalkCounters s_walkCounters;
    ServerResponses* m_responses = &ServerResponses::ignored();
    std::function<int64_t()> m_epochClock;
    bool m_extendedOpcodesEnabled = false;
    bool m_gameInitialized = false;
    bool m_stopOnDisconnect = false; // see stopIfSessionEnded
    // Whether scripts handle opcodes: kept from message to message while no script runs.
    LuaEventProbe m_opcodeHook{"onOpcode"};
    bool m_mapKnown = false;
    bool m_firstRecv = true;
    std::string m_account;
    std::string m_password;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    std::string m_worldName;
    LoginIdentity m_loginIdentity;
    LocalPlayerPtr m_localPlayer;
    uint32_t m_receivedMessages = 0;
    uint32_t m_receivedBytes = 0;
    // The login's host names a WebSocket (the other connection beside TCP).
    bool m_webSocketHost = false;
};

using ProtocolGamePtr = stdext::shared_object_ptr<ProtocolGame>;
