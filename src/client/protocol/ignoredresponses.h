/*
 * Gives a protocol a ServerResponses object to report to when nobody wants the results. Nearly all
 * handlers have empty bodies, so a call returns at once and leaves no trace. The exceptions are
 * the refused login and the two walk refusals, which are declared without a body because they act
 * on the protocol or player passed to them. The class adds no fields, so the order of calls makes
 * no difference to the empty handlers.
 */
#pragma once

#include "serverresponses.h"

// Responses that drop every result: a refused login packet only disconnects
// its protocol.
class IgnoredResponses : public ServerResponses
{
public:
    // The parameters of the empty bodies stay unnamed, which avoids unused-parameter warnings, and
    // override makes the compiler reject a signature that no longer matches the base.
    void processConnectionError(const NetError&) override {}
    void processDisconnect(bool) override {}
    void processUpdateNeeded(const std::string&) override {}
    // When the client itself refuses a login, ProtocolGame::refuseLogin logs the reason before it
    // calls this, so the text is not lost by being dropped here.
    void processLoginError(const std::string&) override {}
    void processLoginAdvice(const std::string&) override {}
    void processLoginWait(const std::string&, int) override {}
    void processLoginToken(bool) override {}
    // refuseLogin calls this last, right after processLoginError, and holds its own reference to
    // the protocol meanwhile, so the other references may be dropped during the call.
    void processLoginRefused(ProtocolGame& protocol) override;
    void processLogin(int, bool) override {}
    void processPendingGame() override {}
    void processEnterGame() override {}
    void processGameStart() override {}
    // Neither this nor the next two handlers sends a reply.
    void processPing() override {}
    void processPingBack() override {}
    void processNewPing(uint32_t) override {}
    void processDeath(int, int) override {}
    void processGMActions(const std::vector<uint8_t>&) override {}
    void processPlayerHelpers(int) override {}
    void processPlayerModes(int, int, bool, int) override {}
    void processUnjustifiedPoints(const UnjustifiedPoints&) override {}
    void processOpenPvpSituations(int) override {}
    void processTutorialHint(int) override {}
    void processPlayerMove(const LocalPlayerPtr&, const Position&) override {}
    // With no game behind the protocol no auto-walk runs: a refusal only cancels.
    void processWalkCancel(const LocalPlayerPtr& player, Qln::Direction direction) override;
    // Not empty for the same reason as processWalkCancel: the player comes with the call, so its
    // walk can be cancelled without a game.
    void processPredictiveCancelWalk(const LocalPlayerPtr& player, const Position& position, int32_t walkId,
                                     Qln::Direction direction) override;
    void processCancelAttack(uint32_t) override {}
    void setVeldaCoins(int, int) override {}
    void processTextMessage(Qln::MessageMode, const std::string&, const std::string&) override {}
    void processChannelList(const std::vector<std::tuple<int, std::string>>&) override {}
    void processOpenChannel(int, const std::string&) override {}
    void processOpenPrivateChannel(const std::string&) override {}
    void processOpenOwnPrivateChannel(int, const std::string&) override {}
    void processCloseChannel(int) override {}
    void processRuleViolationChannel(int) override {}
    void processRuleViolationRemove(const std::string&) override {}
    void processRuleViolationCancel(const std::string&) override {}
    void processRuleViolationLock() override {}
    void processVipAdd(uint32_t, const std::string&, uint32_t, const std::string&, int, bool) override {}
    void processVipStateChange(uint32_t, uint32_t) override {}
    void processAddAutomapFlag(const Position&, int, const std::string&) override {}
    void processRemoveAutomapFlag(const Position&, int, const std::string&) override {}
    // The items arrive by reference and are not stored, so nothing here prolongs their life.
    void processOpenContainer(int, const ItemPtr&, const std::string&, int, bool, const std::vector<ItemPtr>&, bool, bool,
                              int, int) override
    {
    }
    void processCloseContainer(int) override {}
    void processContainerAddItem(int, const ItemPtr&, int) override {}
    void processContainerUpdateItem(int, int, const ItemPtr&) override {}
    void processContainerRemoveItem(int, int, const ItemPtr&) override {}
    void processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, int, uint64_t, uint64_t>>&) override {}
    void processPlayerGoods(uint64_t, const std::vector<std::tuple<ItemPtr, int>>&) override {}
    void processOwnTrade(const std::string&, const std::vector<ItemPtr>&) override {}
    void processCounterTrade(const std::string&, const std::vector<ItemPtr>&) override {}
    void processEditList(uint32_t, int, const std::string&) override {}
    void processQuestLog(const std::vector<std::tuple<int, std::string, bool>>&) override {}
    void processQuestLine(int, const std::vector<std::tuple<std::string, std::string, int>>&) override {}
    void processModalDialog(uint32_t, const std::string&, const std::string&,
                            const std::vector<std::tuple<int, std::string>>&, int, int,
                            const std::vector<std::tuple<int, std::string>>&, bool) override
    {
    }
};
