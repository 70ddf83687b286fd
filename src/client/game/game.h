#pragma once

#include <client/protocol/protocolgame.h>
#include <client/protocol/protocolversion.h>
#include <client/protocol/serverresponses.h>
#include <client/protocol/unjustifiedpoints.h>
#include <client/things/container.h>
#include <client/things/creature.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>

#include <framework/core/scheduledevent.h>
#include <framework/core/stats.h>
#include <framework/net/neterror.h>
#include <framework/net/packetplayer.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class Tile;
using TilePtr = stdext::shared_object_ptr<Tile>;

// Name, status, description, icon id, notify at login.
using VipRecord = std::tuple<std::string, uint32_t, std::string, int, bool>;

// The game controller: the state of one game session and its lifecycle; the
// responses of the protocol it runs.
class Game final : public ServerResponses
{
public:
    Game() = default;
    // Its protocol, which may outlive it, reports nowhere after it.
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Connects to a world; a record file records the session.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, int worldPort, const std::string& characterName,
                    const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordFile);
    // A type other than 0 makes loginWorld connect to the url instead of the world's host.
    void setLoginConnectionType(int type, const std::string& url);
    // Plays a recording from "records" as if a server sent it.
    void playRecord(const std::string& file);

    // Logouts: cancelling a login ends it as the client; a forced logout
    // ends a running game at once; a safe one asks the server to end it.
    void cancelLogin();
    void forceLogout();
    void safeLogout();

    // The answers to the connection and the login phase (gameconnection.cpp).
    void processConnectionError(const NetError& error) override;
    void processDisconnect(bool byClient) override;
    void processUpdateNeeded(const std::string& text) override;
    void processLoginError(const std::string& message) override;
    void processLoginAdvice(const std::string& message) override;
    void processLoginWait(const std::string& message, int time) override;
    void processLoginToken(bool unknown) override;
    // The login message's values, then onLogin.
    void processLogin(int serverBeat, bool canReportBugs) override;
    void processPendingGame() override;
    void processEnterGame() override;
    // Online; the fight modes go out; the pings and the watchdog start.
    void processGameStart() override;
    // The watchdog: tells the scripts when the connection stalls and when it recovers.
    void processConnectionFailing();
    void processGameEnd();
    void processPing() override;
    void processPingBack() override;
    void processNewPing(uint32_t pingId) override;
    // A classic ping, unless one is unanswered.
    void ping();
    // The next numbered ping, then the next one newPingDelay later.
    void newPing();

    // Responses to the server's messages (gameresponses.cpp): each keeps the
    // session state it names and tells the scripts through an event of g_game.
    // The dead flag is set and the local player's walk stopped.
    void processDeath(int deathType, int penalty) override;
    void processGMActions(const std::vector<uint8_t>& actions) override;
    void processPlayerHelpers(int helpers) override;
    // All four events, also when nothing changed.
    void processPlayerModes(int fightMode, int chaseMode, bool safeFight, int pvpMode) override;
    void processTextMessage(Qln::MessageMode mode, const std::string& text, const std::string& secondText) override;
    // Replaces the container open under the id: the new one's onOpen sees the
    // old one, which closes after it.
    void processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
                              bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages,
                              int containerSize, int firstIndex) override;
    void processChannelList(const std::vector<std::tuple<int, std::string>>& channels) override;
    void processOpenChannel(int channelId, const std::string& name) override;
    void processOpenPrivateChannel(const std::string& name) override;
    void processOpenOwnPrivateChannel(int channelId, const std::string& name) override;
    void processCloseChannel(int channelId) override;
    void processRuleViolationChannel(int channelId) override;
    void processRuleViolationRemove(const std::string& name) override;
    void processRuleViolationCancel(const std::string& name) override;
    void processRuleViolationLock() override;
    // Adds or overwrites the whole entry.
    void processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description,
                       int iconId, bool notifyLogin) override;
    // Only for an id already in the list.
    void processVipStateChange(uint32_t id, uint32_t status) override;
    void processTutorialHint(int hintId) override;
    void processAddAutomapFlag(const Position& position, int icon, const std::string& description) override;
    void processRemoveAutomapFlag(const Position& position, int icon, const std::string& description) override;
    // Item, name, value, and the two amounts in message order.
    void processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, int, uint64_t, uint64_t>>& items) override;
    void processPlayerGoods(uint64_t money, const std::vector<std::tuple<ItemPtr, int>>& goods) override;
    void processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items) override;
    void processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items) override;
    void processEditList(uint32_t id, int value, const std::string& text) override;
    // Quest id, name, completed.
    void processQuestLog(const std::vector<std::tuple<int, std::string, bool>>& quests) override;
    // Name, description, mission id.
    void processQuestLine(int questId, const std::vector<std::tuple<std::string, std::string, int>>& missions) override;
    // Buttons and choices are (id, text); buttonA and buttonB reach the scripts in that order.
    void processModalDialog(uint32_t id, const std::string& title, const std::string& message,
                            const std::vector<std::tuple<int, std::string>>& buttons, int buttonA, int buttonB,
                            const std::vector<std::tuple<int, std::string>>& choices, bool priority) override;
    // These two act only while a game action is possible, and only on a change;
    // the points also need feature 68.
    void processUnjustifiedPoints(const UnjustifiedPoints& points) override;
    void processOpenPvpSituations(int situations) override;
    // The open container under the id, whose table entry is emptied (the id
    // stays); null, with nothing changed, when none is open there.
    ContainerPtr detachContainer(int id);
    // Each acts on the open container under the id; nothing happens when none is open there.
    void processCloseContainer(int containerId) override;
    void processContainerAddItem(int containerId, const ItemPtr& item, int slot) override;
    void processContainerUpdateItem(int containerId, int slot, const ItemPtr& item) override;
    void processContainerRemoveItem(int containerId, int slot, const ItemPtr& lastItem) override;

    // Walking requests (gamewalking.cpp); each does nothing unless a game action is possible.
    // One step; preWalked: the caller already pre-walked it on the local player.
    void walk(Qln::Direction direction, bool preWalked = false);
    // A path from startPos; its first step is pre-walked when it can start at once.
    void autoWalk(const std::vector<Qln::Direction>& directions, const Position& startPos);
    // The server's refusals of the local player's steps; a running auto-walk tries again.
    void processWalkCancel(const LocalPlayerPtr& player, Qln::Direction direction) override;
    void processPredictiveCancelWalk(const LocalPlayerPtr& player, const Position& position, int32_t walkId,
                                     Qln::Direction direction) override;
    // At the end of its partial path a running auto-walk searches afresh from there.
    void processPlayerMove(const LocalPlayerPtr& player, const Position& newPos) override;
    void turn(Qln::Direction direction);
    // Stops following and asks the server to halt; the local player's walk stays.
    void stop();

    // Requests: items, containers and creatures (gameactions.cpp). Each does nothing unless a
    // game action is possible (findItemInContainers makes no such test).
    void look(const ThingPtr& thing, bool byCreatureId);
    // Nothing happens when the thing already stands at toPos; a count below 1 goes out as 1.
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveRaw(const Position& pos, int thingId, int stackPos, const Position& toPos, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    void use(const ThingPtr& thing);
    // Ids outside the loaded item types do nothing.
    void useInventoryItem(int itemId, int subType);
    void useWith(const ItemPtr& item, const ThingPtr& target, int subType, bool useOnMonster);
    void useWithTile(const ItemPtr& item, const TilePtr& tile, int subType);
    void useInventoryItemWith(int itemId, const ThingPtr& target, int subType);
    // The first match in the open containers, in id order; null when none.
    ItemPtr findItemInContainers(uint32_t itemId, int subType);
    // The previous container's id, else the first free one; -1 when nothing was sent.
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    void seekInContainer(int containerId, int index);
    void equipItem(const ItemPtr& item);
    void equipItemId(int itemId, int countOrSubType);
    void requestItemInfo(const ItemPtr& item, int index);
    void browseField(const Position& pos);
    // Null, or the attacked creature again, cancels; cancel true changes the local state only.
    void attack(CreaturePtr creature, bool cancel);
    // The attack ends without a message.
    void cancelAttack();
    // The server's cancel ends the attack of its sequence (0: any), unless
    // an attack without sequences still waits for its ping.
    void processCancelAttack(uint32_t sequence) override;
    // Follows a creature; null, or the followed one again, cancels.
    void follow(CreaturePtr creature);
    void cancelFollow();
    void cancelAttackAndFollow();
    // The ping an attack waits for (0: none) and the sequence of the last attack or follow.
    uint32_t getAttackPingId() const { return m_attackPingId; }
    uint32_t getAttackSeq() const { return m_attackSeq; }
    void mount(bool on);
    void setOutfitExtensions(int mount, int wings, int aura, int shader, int healthBar, int manaBar);

    // Requests: social, trade and services (gamesocial.cpp). Each does nothing unless a game
    // action is possible (debugReport only needs a protocol); empty texts do nothing.
    void talk(const std::string& message);
    void talkChannel(Qln::MessageMode mode, int channelId, const std::string& message);
    void talkPrivate(Qln::MessageMode mode, const std::string& receiver, const std::string& message);
    void openPrivateChannel(const std::string& receiver);
    void requestChannels();
    void joinChannel(int channelId);
    void leaveChannel(int channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);
    void partyInvite(int creatureId);
    void partyJoin(int creatureId);
    void partyRevokeInvitation(int creatureId);
    void partyPassLeadership(int creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    void addVip(const std::string& name);
    // Listed ids only; the local list changes at once.
    void removeVip(int playerId);
    void editVip(int playerId, const std::string& description, int icon, bool notifyLogin);
    // Each mode setter sends the four modes and raises its event when the value changes.
    void setChaseMode(Qln::ChaseModes mode);
    void setFightMode(Qln::FightModes mode);
    void setSafeFight(bool on);
    // Only with feature 50.
    void setPVPMode(Qln::PVPModes mode);
    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(const ItemPtr& item, int amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const ItemPtr& item, int amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, int index);
    void acceptTrade();
    void rejectTrade();
    void editText(uint32_t id, const std::string& text);
    void editList(uint32_t id, int kind, const std::string& text);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                             const std::string& statement, int statementId, bool ipBanishment);
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void requestQuestLog();
    void requestQuestLine(int questId);
    void answerModalDialog(uint32_t dialogId, int buttonId, int choiceId);
    void buyStoreOffer(int offerId, int kind, const std::string& name);
    void requestTransactionHistory(int page, int pageSize);
    void requestStoreOffers(const std::string& categoryName, int storeKind);
    void openStore(int storeKind);
    void transferCoins(const std::string& recipient, int amount);
    void openTransactionHistory(int pageSize);
    void preyAction(int slot, int action, int value);
    void preyRequest();
    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();

    // The walk counters the protocol keeps (see WalkCounters).
    uint32_t getWalkCounter() const { return ProtocolGame::walkCounters().steps; }
    uint32_t getPredictiveCancelCounter() const { return ProtocolGame::walkCounters().predictiveCancels; }

    // The state between sessions; features, versions and settings stay.
    void resetGameStates();
    // The shutdown step: the reset, then the protocol (disconnected) and the login address go.
    void terminate();

    bool canPerformGameAction() const;
    bool isOnline() const { return m_online; }
    bool isDead() const { return m_dead; }
    bool isLogging() const { return !m_online && m_protocolGame; }
    bool isConnectionOk() const;

    void setProtocolVersion(int version);
    int getProtocolVersion() const { return sessionProtocolVersion(); }
    void setCustomProtocolVersion(int version) { m_loginIdentity.customProtocolVersion = version; }
    int getCustomProtocolVersion() const { return m_loginIdentity.announcedProtocolVersion(sessionProtocolVersion()); }
    void setClientVersion(int version);
    int getClientVersion() const { return g_session.clientVersion; }

    bool getFeature(int feature) const;
    void enableFeature(int feature) { setFeature(feature, true); }
    void disableFeature(int feature) { setFeature(feature, false); }
    // The scripts' choice: it holds across sessions.
    void setFeature(int feature, bool enabled);
    void resetFeatures();
    // The server's change (opcode 67): it holds for its session only.
    void setServerFeature(int feature, bool enabled);

    // The code of the operating system announced to the server.
    int getOs() const { return m_loginIdentity.osCode(); }
    void setCustomOs(int os) { m_loginIdentity.customOs = os; }
    // The custom OS and version, which every protocol that logs in announces.
    const LoginIdentity& getLoginIdentity() const { return m_loginIdentity; }

    // Upper-cases the first letter of each word when feature 22 is on.
    std::string capitalizeName(const std::string& name) const;

    const ProtocolGamePtr& getProtocolGame() const { return m_protocolGame; }
    void processLoginRefused(ProtocolGame& protocol) override;
    // The own character, from loginWorld or playRecord until the next reset.
    const LocalPlayerPtr& getLocalPlayer() const { return g_session.localPlayer; }
    // The attacked and followed creatures; each change raises its event.
    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    // An attacked creature that is still on the map.
    bool isAttacking() const { return m_attackingCreature && !m_attackingCreature->isRemoved(); }
    bool isFollowing() const { return m_followingCreature && !m_followingCreature->isRemoved(); }
    // Nothing happens when the creature is already the attacked one.
    void setAttackingCreature(const CreaturePtr& creature);
    // Raises its event even when the creature is unchanged.
    void setFollowingCreature(const CreaturePtr& creature);
    // The open containers by id; an entry may be empty (see findEmptyContainerId).
    ContainerPtr getContainer(int id) const;
    // The open container a thing at a container position is in; else null.
    ContainerPtr getParentContainer(const ThingPtr& thing) const;
    const std::map<int, ContainerPtr>& getContainers() const { return m_containers; }
    // The first id without a container; the empty entries met on the way stay in the table.
    int findEmptyContainerId();
    const PacketPlayerPtr& getCamPlayer() const { return m_camPlayer; }
    int getRecivedPacketsCount() const { return m_protocolGame ? static_cast<int>(m_protocolGame->getReceivedMessages()) : 0; }
    int getRecivedPacketsSize() const { return m_protocolGame ? m_protocolGame->getReceivedBytes() : 0; }

    int getServerBeat() const { return g_session.serverBeat; }
    int64_t getPing() const { return m_ping; }
    void setPingDelay(int delay) { m_pingDelay = delay; }
    // Asks the server for another aware range (feature 30); the server answers with its own.
    void changeMapAwareRange(int xrange, int yrange);
    int getMaxPreWalkingSteps() const { return g_session.maxPreWalkingSteps; }
    void setMaxPreWalkingSteps(int steps) { g_session.maxPreWalkingSteps = steps; }
    int getFightMode() const { return m_fightMode; }
    int getChaseMode() const { return m_chaseMode; }
    int getPVPMode() const { return m_pvpMode; }
    bool isSafeFight() const { return m_safeFight; }
    int getLastWalkDir() const { return m_lastWalkDir; }
    const UnjustifiedPoints& getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    int getOpenPvpSituations() const { return m_openPvpSituations; }
    bool canReportBugs() const { return m_canReportBugs; }
    const std::vector<uint8_t>& getGMActions() const { return m_gmActions; }
    bool isGM() const { return !m_gmActions.empty(); }
    const std::map<uint32_t, VipRecord>& getVips() const { return m_vips; }
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return g_session.worldName; }
    void setVeldaCoins(int coins, int transferable) override
    {
        m_veldaCoins = coins;
        m_transferableVeldaCoins = transferable;
    }
    int getVeldaCoins() const { return m_veldaCoins; }
    int getTransferableVeldaCoins() const { return m_transferableVeldaCoins; }
    void showRealDirection(bool show) { m_showRealDirection = show; }
    bool isShowingRealDirection() const { return m_showRealDirection; }
    void ignoreServerDirection(bool ignore) { g_session.ignoreServerDirection = ignore; }
    bool isIgnoringServerDirection() const { return g_session.ignoreServerDirection; }
    void enableTileThingLuaCallback(bool enable) { g_session.tileThingLuaCallback = enable; }
    bool isTileThingLuaCallbackEnabled() const { return g_session.tileThingLuaCallback; }

private:
    friend class GameStateAccess; // tests

    // A refusal of loginWorld and playRecord, before anything changes.
    void checkCanStartSession() const;
    // The connection's error as the scripts get it: during the login, an
    // answer that is not the game's protocol says so.
    NetError loginErrorInWords(const NetError& error) const;
    // A message of the opcode alone, through the protocol when there is one.
    void sendBareMessage(uint8_t opcode);
    // A game action is still possible in the session numbered so: the
    // operation that asked may go on after a script event it raised.
    bool canStillAct(uint64_t session) const { return session == m_sessionNumber && canPerformGameAction(); }
    // Below protocol 963 the sequence counts; from 963 it is the target's id.
    void advanceAttackSeq(const CreaturePtr& target);
    // Opcode 161 or 162: the target's id (0 for none), with feature 32 the sequence.
    void sendCreatureRequest(uint8_t opcode, const CreaturePtr& target);
    // Sends the four modes and raises the setter's event.
    template<class T>
    void changeMode(T& member, T value, const char* event);
    // Cancels what the member held before it takes the next event.
    static void replaceEvent(ScheduledEventPtr& member, const ScheduledEventPtr& next);

    PacketPlayerPtr m_camPlayer;
    CreaturePtr m_followingCreature;
    // The attacked creature, the sequence of the last attack or follow and
    // the ping an attack waits for (0: none).
    CreaturePtr m_attackingCreature;
    uint32_t m_attackSeq = 0;
    uint32_t m_attackPingId = 0;
    ProtocolGamePtr m_protocolGame;
    LoginIdentity m_loginIdentity;
    uint8_t m_loginConnectionType = 0;
    std::string m_loginConnectionUrl;
    std::map<int, ContainerPtr> m_containers;
    std::map<uint32_t, VipRecord> m_vips;
    bool m_online = false;
    // The session's logout went to the server: its close is the normal end.
    bool m_logoutSent = false;
    // Each reset starts the next session's number.
    uint64_t m_sessionNumber = 0;
    bool m_dead = false;
    int64_t m_ping = -1;
    uint32_t m_pingsSent = 0;
    uint32_t m_pingsReceived = 0;
    Timer m_pingTimer;
    std::map<uint32_t, Timer> m_newPings;
    int m_pingDelay = 1000;
    int m_newPingDelay = 250;
    int m_fightMode = 2;
    int m_chaseMode = 0;
    int m_pvpMode = 0;
    int m_lastWalkDir = 0;
    UnjustifiedPoints m_unjustifiedPoints;
    int m_openPvpSituations = 0;
    bool m_safeFight = true;
    bool m_canReportBugs = false;
    std::vector<uint8_t> m_gmActions;
    std::string m_characterName;
    ScheduledEventPtr m_pingEvent;
    ScheduledEventPtr m_newPingEvent;
    ScheduledEventPtr m_checkConnectionEvent;
    bool m_connectionFailWarned = false;
    int m_veldaCoins = 0;
    int m_transferableVeldaCoins = 0;
    bool m_showRealDirection = false;
    // The new ping's number: one counter for the whole run, incremented before each use.
    static uint32_t s_newPingNumber;
};

extern Game g_game;
