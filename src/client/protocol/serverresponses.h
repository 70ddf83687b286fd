#pragma once

#include "unjustifiedpoints.h"

#include <client/things/container.h>
#include <client/things/item.h>
#include <client/things/position.h>
#include <client/things/qln.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

struct NetError;
class ProtocolGame;

// What the game protocol reports of the server's messages and of its
// connection. The game controller implements it for the protocol it runs;
// every other protocol reports to ignored(), which does nothing.
class ServerResponses
{
public:
    // The responses that do nothing: a protocol with no game behind it.
    static ServerResponses& ignored();

    // The connection and the login phase.
    virtual void processConnectionError(const NetError&) {}
    virtual void processDisconnect(bool /*byClient*/) {}
    virtual void processUpdateNeeded(const std::string&) {}
    virtual void processLoginError(const std::string&) {}
    virtual void processLoginAdvice(const std::string&) {}
    virtual void processLoginWait(const std::string&, int /*time*/) {}
    virtual void processLoginToken(bool /*unknown*/) {}
    virtual void processLogin(int /*serverBeat*/, bool /*canReportBugs*/) {}
    virtual void processPendingGame() {}
    virtual void processEnterGame() {}
    virtual void processGameStart() {}
    virtual void processPing() {}
    virtual void processPingBack() {}
    virtual void processNewPing(uint32_t) {}

    // The own character.
    virtual void processDeath(int /*deathType*/, int /*penalty*/) {}
    virtual void processGMActions(const std::vector<uint8_t>&) {}
    virtual void processPlayerHelpers(int) {}
    virtual void processPlayerModes(int /*fightMode*/, int /*chaseMode*/, bool /*safeFight*/, int /*pvpMode*/) {}
    virtual void processUnjustifiedPoints(const UnjustifiedPoints&) {}
    virtual void processOpenPvpSituations(int) {}
    virtual void processTutorialHint(int) {}
    // The server ended the attack.
    virtual void cancelAttack() {}
    virtual void setVeldaCoins(int /*coins*/, int /*transferable*/) {}

    // Talk, channels, VIPs and map marks.
    virtual void processTextMessage(Qln::MessageMode, const std::string& /*text*/, const std::string& /*secondText*/) {}
    virtual void processChannelList(const std::vector<std::tuple<int, std::string>>&) {}
    virtual void processOpenChannel(int /*channelId*/, const std::string& /*name*/) {}
    virtual void processOpenPrivateChannel(const std::string&) {}
    virtual void processOpenOwnPrivateChannel(int /*channelId*/, const std::string& /*name*/) {}
    virtual void processCloseChannel(int) {}
    virtual void processRuleViolationChannel(int) {}
    virtual void processRuleViolationRemove(const std::string&) {}
    virtual void processRuleViolationCancel(const std::string&) {}
    virtual void processRuleViolationLock() {}
    virtual void processVipAdd(uint32_t /*id*/, const std::string& /*name*/, uint32_t /*status*/,
                               const std::string& /*description*/, int /*iconId*/, bool /*notifyLogin*/)
    {
    }
    virtual void processVipStateChange(uint32_t /*id*/, uint32_t /*status*/) {}
    virtual void processAddAutomapFlag(const Position&, int /*icon*/, const std::string& /*description*/) {}
    virtual void processRemoveAutomapFlag(const Position&, int /*icon*/, const std::string& /*description*/) {}

    // Containers, trade, edit lists.
    virtual void processOpenContainer(int /*containerId*/, const ItemPtr& /*containerItem*/, const std::string& /*name*/,
                                      int /*capacity*/, bool /*hasParent*/, const std::vector<ItemPtr>& /*items*/,
                                      bool /*isUnlocked*/, bool /*hasPages*/, int /*containerSize*/, int /*firstIndex*/)
    {
    }
    virtual void processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, int, uint64_t, uint64_t>>&) {}
    virtual void processPlayerGoods(uint64_t /*money*/, const std::vector<std::tuple<ItemPtr, int>>&) {}
    virtual void processOwnTrade(const std::string& /*name*/, const std::vector<ItemPtr>&) {}
    virtual void processCounterTrade(const std::string& /*name*/, const std::vector<ItemPtr>&) {}
    virtual void processEditList(uint32_t /*id*/, int /*value*/, const std::string& /*text*/) {}

    // Quests and dialogs.
    virtual void processQuestLog(const std::vector<std::tuple<int, std::string, bool>>&) {}
    virtual void processQuestLine(int /*questId*/, const std::vector<std::tuple<std::string, std::string, int>>&) {}
    virtual void processModalDialog(uint32_t /*id*/, const std::string& /*title*/, const std::string& /*message*/,
                                    const std::vector<std::tuple<int, std::string>>& /*buttons*/, int /*buttonA*/,
                                    int /*buttonB*/, const std::vector<std::tuple<int, std::string>>& /*choices*/,
                                    bool /*priority*/)
    {
    }

    // What the protocol asks of the game it reports to: the container open
    // under an id (null when none), the same taken out of the table (its id
    // stays), and whether a protocol is the one the session runs on.
    virtual ContainerPtr getContainer(int /*id*/) const { return nullptr; }
    virtual ContainerPtr detachContainer(int /*id*/) { return nullptr; }
    virtual bool isSessionProtocol(const ProtocolGame&) const { return false; }

protected:
    ServerResponses() = default;
    ServerResponses(const ServerResponses&) = default;
    ServerResponses& operator=(const ServerResponses&) = default;
    ~ServerResponses() = default;
};
