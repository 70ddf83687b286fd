#pragma once

#include "unjustifiedpoints.h"

#include <client/things/container.h>
#include <client/things/item.h>
#include <client/things/localplayer.h>
#include <client/things/position.h>
#include <client/things/qln.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

struct NetError;
class ProtocolGame;

// What the game protocol reports of the server's messages and of its
// connection: every result, without a default. The game controller
// implements it for the protocol it runs; every other protocol reports to
// ignored(), which drops them.
class ServerResponses
{
public:
    // The responses of a protocol with no game behind it.
    static ServerResponses& ignored();

    // The connection and the login phase.
    virtual void processConnectionError(const NetError&) = 0;
    virtual void processDisconnect(bool byClient) = 0;
    virtual void processUpdateNeeded(const std::string&) = 0;
    virtual void processLoginError(const std::string&) = 0;
    virtual void processLoginAdvice(const std::string&) = 0;
    virtual void processLoginWait(const std::string&, int time) = 0;
    virtual void processLoginToken(bool unknown) = 0;
    // The login packet was refused, after processLoginError: the session on
    // the protocol ends; any other protocol only disconnects.
    virtual void processLoginRefused(ProtocolGame& protocol) = 0;
    virtual void processLogin(int serverBeat, bool canReportBugs) = 0;
    virtual void processPendingGame() = 0;
    virtual void processEnterGame() = 0;
    virtual void processGameStart() = 0;
    virtual void processPing() = 0;
    virtual void processPingBack() = 0;
    virtual void processNewPing(uint32_t) = 0;

    // The own character.
    virtual void processDeath(int deathType, int penalty) = 0;
    virtual void processGMActions(const std::vector<uint8_t>&) = 0;
    virtual void processPlayerHelpers(int) = 0;
    virtual void processPlayerModes(int fightMode, int chaseMode, bool safeFight, int pvpMode) = 0;
    virtual void processUnjustifiedPoints(const UnjustifiedPoints&) = 0;
    virtual void processOpenPvpSituations(int) = 0;
    virtual void processTutorialHint(int) = 0;
    // The server moved the player: its position once the command or the
    // event that moved it is done.
    virtual void processPlayerMove(const LocalPlayerPtr& player, const Position& newPos) = 0;
    // The server refused the player's step: its predicted steps go, a
    // running auto-walk may try again.
    virtual void processWalkCancel(const LocalPlayerPtr& player, Qln::Direction direction) = 0;
    // The server refused the player's predicted step to the position, with
    // the walk id it gives (0: the client numbers it).
    virtual void processPredictiveCancelWalk(const LocalPlayerPtr& player, const Position& position, int32_t walkId,
                                             Qln::Direction direction) = 0;
    // The server ended the attack of the sequence (0: any, and always
    // without attack sequences).
    virtual void processCancelAttack(uint32_t sequence) = 0;
    virtual void setVeldaCoins(int coins, int transferable) = 0;

    // Talk, channels, VIPs and map marks.
    virtual void processTextMessage(Qln::MessageMode, const std::string& text, const std::string& secondText) = 0;
    virtual void processChannelList(const std::vector<std::tuple<int, std::string>>&) = 0;
    virtual void processOpenChannel(int channelId, const std::string& name) = 0;
    virtual void processOpenPrivateChannel(const std::string&) = 0;
    virtual void processOpenOwnPrivateChannel(int channelId, const std::string& name) = 0;
    virtual void processCloseChannel(int) = 0;
    virtual void processRuleViolationChannel(int) = 0;
    virtual void processRuleViolationRemove(const std::string&) = 0;
    virtual void processRuleViolationCancel(const std::string&) = 0;
    virtual void processRuleViolationLock() = 0;
    virtual void processVipAdd(uint32_t id, const std::string& name, uint32_t status,
                               const std::string& description, int iconId, bool notifyLogin) = 0;
    virtual void processVipStateChange(uint32_t id, uint32_t status) = 0;
    virtual void processAddAutomapFlag(const Position&, int icon, const std::string& description) = 0;
    virtual void processRemoveAutomapFlag(const Position&, int icon, const std::string& description) = 0;

    // Containers, trade, edit lists.
    virtual void processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name,
                                      int capacity, bool hasParent, const std::vector<ItemPtr>& items,
                                      bool isUnlocked, bool hasPages, int containerSize, int firstIndex) = 0;
    virtual void processCloseContainer(int containerId) = 0;
    virtual void processContainerAddItem(int containerId, const ItemPtr& item, int slot) = 0;
    virtual void processContainerUpdateItem(int containerId, int slot, const ItemPtr& item) = 0;
    virtual void processContainerRemoveItem(int containerId, int slot, const ItemPtr& lastItem) = 0;
    virtual void processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, int, uint64_t, uint64_t>>&) = 0;
    virtual void processPlayerGoods(uint64_t money, const std::vector<std::tuple<ItemPtr, int>>&) = 0;
    virtual void processOwnTrade(const std::string& name, const std::vector<ItemPtr>&) = 0;
    virtual void processCounterTrade(const std::string& name, const std::vector<ItemPtr>&) = 0;
    virtual void processEditList(uint32_t id, int value, const std::string& text) = 0;

    // Quests and dialogs.
    virtual void processQuestLog(const std::vector<std::tuple<int, std::string, bool>>&) = 0;
    virtual void processQuestLine(int questId, const std::vector<std::tuple<std::string, std::string, int>>&) = 0;
    virtual void processModalDialog(uint32_t id, const std::string& title, const std::string& message,
                                    const std::vector<std::tuple<int, std::string>>& buttons, int buttonA,
                                    int buttonB, const std::vector<std::tuple<int, std::string>>& choices,
                                    bool priority) = 0;


protected:
    ServerResponses() = default;
    ServerResponses(const ServerResponses&) = default;
    ServerResponses& operator=(const ServerResponses&) = default;
    ~ServerResponses() = default;
};
