/*
 * Brings the game's state up to date with incoming reports and announces them to scripts. Where a
 * report changes something kept here, such as the death flag, the combat modes, a vip record or an
 * open container, the new value is stored first and the event raised after, so a handler that asks
 * the game sees the new state. Most reports carry nothing to keep and go straight to
 * raiseGameEvent. Item changes take another path: the container is looked up by its id and does
 * the work itself.
 */
#include "game.h"
#include <client/things/scriptevents.h>

#include <client/things/luathingcasts.h>
#include <client/things/sessionstate.h>

#include <framework/core/logger.h>

namespace {

} // namespace

void Game::processDeath(int deathType, int penalty)
{
    // Set before stopWalk, so the walk's handlers already see it, and set even when there is no
    // local player.
    m_dead = true;
    // A protocol made by a script while offline has no local player.
    if(const LocalPlayerPtr player = g_session.localPlayer) {
        // Compared again after stopWalk. A different number means this death belongs to a session
        // that is gone, and onDeath is not raised for it.
        const uint64_t session = m_sessionNumber;
        player->stopWalk();
        // The walk's handlers may have ended the session.
        if(session != m_sessionNumber)
            return;
    } else
        g_logger.logFunc(Fw::LogError, "no local player", "Game::processDeath");
    // Also reached without a local player: that case is logged, yet scripts still learn of the
    // death.
    raiseGameEvent("onDeath", deathType, penalty);
}

void Game::processGMActions(const std::vector<uint8_t>& actions)
{
    // Replaces the earlier list as a whole, so an empty list clears it.
    m_gmActions = actions;
    raiseGameEvent("onGMActions", actions);
}

void Game::processPlayerHelpers(int helpers) { raiseGameEvent("onPlayerHelpersUpdate", helpers); }

void Game::processPlayerModes(int fightMode, int chaseMode, bool safeFight, int pvpMode)
{
    // All four modes are stored before the first event, so a handler of onFightModeChange already
    // finds the new chase, safe-fight and pvp values. The events are raised on every call, even
    // for a value that stayed the same, whereas changeMode drops an unchanged one. Nothing is sent
    // back from here.
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeFight;
    m_pvpMode = pvpMode;
    raiseGameEvent("onFightModeChange", fightMode);
    raiseGameEvent("onChaseModeChange", chaseMode);
    raiseGameEvent("onSafeFightChange", safeFight);
    raiseGameEvent("onPVPModeChange", pvpMode);
}

void Game::processTextMessage(Qln::MessageMode mode, const std::string& text, const std::string& secondText)
{
    raiseGameEvent("onTextMessage", static_cast<int>(mode), text, secondText);
}

// Puts a new container under an id that may already be in use. The new one is filled and stored,
// then onOpen gets the previous one, or null if there was none, and only then is the previous one
// closed. A script can thus carry things over from the old container before its onClose.
void Game::processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
                                bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages,
                                int containerSize, int firstIndex)
{
    // Held until its onClose has run: the table lets go of it first.
    const ContainerPtr previous = getContainer(containerId);
    const ContainerPtr container = stdext::make_shared_object<Container>(
        containerId, capacity, name, containerItem, hasParent, isUnlocked, hasPages, containerSize, firstIndex);
    // From here on the id stands for the new container, even while the handlers of the previous
    // one's onClose are running.
    m_containers[containerId] = container;
    for(const ItemPtr& item : items)
        container->appendItem(item);
    // Done once every item is in and before onOpen, so handlers meet a complete container.
    container->updateItemsPositions();

    raiseObjectEvent(*container, "onOpen", previous);
    if(previous)
        previous->onClose();
}

// Takes a container out of the table and gives it to the caller, or returns null if the id is
// unknown or its entry is already empty. The entry stays and holds null: after id 3 is closed, key
// 3 is still in m_containers, so code that walks the table must expect null values.
ContainerPtr Game::detachContainer(int id)
{
    const auto found = m_containers.find(id);
    if(found == m_containers.end() || !found->second)
        return nullptr;
    // Copied before the entry is cleared, as the table may hold the last reference to the
    // container.
    ContainerPtr container = found->second;
    found->second = nullptr;
    return container;
}

void Game::processCloseContainer(int containerId)
{
    // The container has left the table before its onClose runs. A second close for the same id
    // gets null and does nothing.
    if(const ContainerPtr container = detachContainer(containerId))
        container->onClose();
}

void Game::processContainerAddItem(int containerId, const ItemPtr& item, int slot)
{
    // An id without an open container is ignored, here and in the update and remove calls below.
    if(const ContainerPtr container = getContainer(containerId))
        container->onAddItem(item, slot);
}

void Game::processContainerUpdateItem(int containerId, int slot, const ItemPtr& item)
{
    if(const ContainerPtr container = getContainer(containerId))
        container->onUpdateItem(slot, item);
}

void Game::processContainerRemoveItem(int containerId, int slot, const ItemPtr& lastItem)
{
    if(const ContainerPtr container = getContainer(containerId))
        container->onRemoveItem(slot, lastItem);
}

void Game::processChannelList(const std::vector<std::tuple<int, std::string>>& channels)
{
    raiseGameEvent("onChannelList", channels);
}

void Game::processOpenChannel(int channelId, const std::string& name) { raiseGameEvent("onOpenChannel", channelId, name); }

void Game::processOpenPrivateChannel(const std::string& name) { raiseGameEvent("onOpenPrivateChannel", name); }

void Game::processOpenOwnPrivateChannel(int channelId, const std::string& name)
{
    raiseGameEvent("onOpenOwnPrivateChannel", channelId, name);
}

void Game::processCloseChannel(int channelId) { raiseGameEvent("onCloseChannel", channelId); }

void Game::processRuleViolationChannel(int channelId) { raiseGameEvent("onRuleViolationChannel", channelId); }

void Game::processRuleViolationRemove(const std::string& name) { raiseGameEvent("onRuleViolationRemove", name); }

void Game::processRuleViolationCancel(const std::string& name) { raiseGameEvent("onRuleViolationCancel", name); }

void Game::processRuleViolationLock() { raiseGameEvent("onRuleViolationLock"); }

void Game::processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description,
                         int iconId, bool notifyLogin)
{
    // An id already in the map has its whole record replaced. The field order matters to the code
    // that reaches in by index: 0 name, 1 status, 2 description, 3 icon, 4 login notice.
    m_vips[id] = VipRecord{name, status, description, iconId, notifyLogin};
    raiseGameEvent("onAddVip", id, name, status, description, iconId, notifyLogin);
}

void Game::processVipStateChange(uint32_t id, uint32_t status)
{
    const auto found = m_vips.find(id);
    // A status for an id that was never added creates no record and raises no event.
    if(found == m_vips.end())
        return;
    std::get<1>(found->second) = status;
    raiseGameEvent("onVipStateChange", id, status);
}

void Game::processTutorialHint(int hintId) { raiseGameEvent("onTutorialHint", hintId); }

void Game::processAddAutomapFlag(const Position& position, int icon, const std::string& description)
{
    raiseGameEvent("onAddAutomapFlag", position, icon, description);
}

void Game::processRemoveAutomapFlag(const Position& position, int icon, const std::string& description)
{
    raiseGameEvent("onRemoveAutomapFlag", position, icon, description);
}

void Game::processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, int, uint64_t, uint64_t>>& items)
{
    raiseGameEvent("onOpenNpcTrade", items);
}

void Game::processPlayerGoods(uint64_t money, const std::vector<std::tuple<ItemPtr, int>>& goods)
{
    raiseGameEvent("onPlayerGoods", money, goods);
}

void Game::processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items)
{
    raiseGameEvent("onOwnTrade", name, items);
}

void Game::processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items)
{
    raiseGameEvent("onCounterTrade", name, items);
}

void Game::processEditList(uint32_t id, int value, const std::string& text) { raiseGameEvent("onEditList", id, value, text); }

void Game::processQuestLog(const std::vector<std::tuple<int, std::string, bool>>& quests)
{
    raiseGameEvent("onQuestLog", quests);
}

void Game::processQuestLine(int questId, const std::vector<std::tuple<std::string, std::string, int>>& missions)
{
    raiseGameEvent("onQuestLine", questId, missions);
}

void Game::processModalDialog(uint32_t id, const std::string& title, const std::string& message,
                              const std::vector<std::tuple<int, std::string>>& buttons, int buttonA, int buttonB,
                              const std::vector<std::tuple<int, std::string>>& choices, bool priority)
{
    raiseGameEvent("onModalDialog", id, title, message, buttons, buttonA, buttonB, choices, priority);
}

void Game::processUnjustifiedPoints(const UnjustifiedPoints& points)
{
    // The comparison with the stored points makes the event mean a real change; a repeated report
    // ends here.
    if(!canPerformGameAction() || !g_features.has(feature::UnjustifiedPoints) || points == m_unjustifiedPoints)
        return;
    m_unjustifiedPoints = points;
    raiseGameEvent("onUnjustifiedPointsChange", points);
}

void Game::processOpenPvpSituations(int situations)
{
    // With 2 stored, a report of 2 ends here, while a report of 3 is stored and raised. No feature
    // is asked for, unlike with the points above.
    if(!canPerformGameAction() || situations == m_openPvpSituations)
        return;
    m_openPvpSituations = situations;
    raiseGameEvent("onOpenPvpSituationsChange", situations);
}
