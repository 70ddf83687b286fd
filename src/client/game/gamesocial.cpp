/*
 * Sends the player's requests for chat, party, vips, combat modes, trade, reports, quests, store
 * and imbuing. The usual shape is to ask canPerformGameAction, drop input that cannot be used, and
 * then send a message built here or let m_protocolGame build one from the arguments. The check
 * comes first because the protocol and the local player are used after it without further tests;
 * when it fails, the call quietly does nothing. Vip edits and combat modes also change state kept
 * in Game, the same state that the process methods write when a report comes in.
 */
#include "clientmessage.h"
#include "game.h"
#include <client/things/scriptevents.h>

#include <client/map/thingplace.h>
#include <client/protocol/protocolversion.h>
#include <client/things/item.h>
#include <client/things/sessionstate.h>

namespace {

// From this protocol version on, requestTransactionHistory writes a four-byte page and a one-byte
// size. Version 1096 still gets a two-byte page and a four-byte size.
constexpr int VersionWideHistoryPage = 1097;
constexpr Qln::MessageMode SayMode = Qln::MessageMode(1);
// The channel for talk, which names none, and for talkPrivate, where the receiver does the
// addressing.
constexpr int DefaultChannel = 0;

namespace opcode {
// These codes are part of the wire protocol, so a value cannot change unless the other end changes
// with it. Requests that m_protocolGame builds by itself, such as talk or buying an item, have no
// entry here.
constexpr uint8_t InspectNpcTrade = 121;
constexpr uint8_t CloseNpcTrade = 124;
constexpr uint8_t AcceptTrade = 127;
constexpr uint8_t RejectTrade = 128;
constexpr uint8_t EditText = 137;
constexpr uint8_t RequestChannels = 151;
constexpr uint8_t JoinChannel = 152;
constexpr uint8_t LeaveChannel = 153;
constexpr uint8_t OpenPrivateChannel = 154;
constexpr uint8_t OpenRuleViolation = 155;
constexpr uint8_t CloseRuleViolation = 156;
constexpr uint8_t CancelRuleViolation = 157;
constexpr uint8_t CloseNpcChannel = 158;
constexpr uint8_t PartyInvite = 163;
constexpr uint8_t PartyJoin = 164;
constexpr uint8_t PartyRevokeInvitation = 165;
constexpr uint8_t PartyPassLeadership = 166;
constexpr uint8_t PartyLeave = 167;
constexpr uint8_t OpenOwnChannel = 170;
constexpr uint8_t InviteToOwnChannel = 171;
constexpr uint8_t ExcludeFromOwnChannel = 172;
constexpr uint8_t RequestOutfit = 210;
constexpr uint8_t CloseImbuingWindow = 215;
constexpr uint8_t AddVip = 220;
constexpr uint8_t RemoveVip = 221;
constexpr uint8_t DebugReport = 232;
constexpr uint8_t PreyRequest = 237;
constexpr uint8_t TransferCoins = 239;
constexpr uint8_t RequestQuestLog = 240;
constexpr uint8_t RequestQuestLine = 241;
constexpr uint8_t OpenStore = 250;
constexpr uint8_t RequestStoreOffers = 251;
constexpr uint8_t RequestTransactionHistory = 254;
} // namespace opcode

// Returns the message unsent, so a caller can append further fields, as transferCoins does.
OutputMessagePtr withString(uint8_t code, const std::string& text)
{
    const OutputMessagePtr message = newClientMessage(code);
    message->addString(text);
    return message;
}

// The cast keeps the bits, so an id above 2147483647 that was squeezed into an int still goes out
// as the right unsigned number: -1 is written as 4294967295.
OutputMessagePtr withU32(uint8_t code, int value)
{
    const OutputMessagePtr message = newClientMessage(code);
    message->addU32(static_cast<uint32_t>(value));
    return message;
}

// Only the low 16 bits are written: 65535 goes out whole, but 65536 would go out as 0. Callers
// have to keep channel and quest ids within 0 to 65535.
OutputMessagePtr withU16(uint8_t code, int value)
{
    const OutputMessagePtr message = newClientMessage(code);
    message->addU16(static_cast<uint16_t>(value));
    return message;
}

} // namespace

void Game::talk(const std::string& message)
{
    if(!canPerformGameAction() || message.empty())
        return;
    // talkChannel makes the same checks again, because it can also be called directly.
    talkChannel(SayMode, DefaultChannel, message);
}

void Game::talkChannel(Qln::MessageMode mode, int channelId, const std::string& message)
{
    if(!canPerformGameAction() || message.empty())
        return;
    // Position and direction are read at the moment of sending, so the message carries where the
    // player stands now. The local player is used without a null test, which relies on the check
    // above.
    m_protocolGame->sendTalk(mode, channelId, "", message, g_session.localPlayer->getPosition(), g_session.localPlayer->getDirection());
}

void Game::talkPrivate(Qln::MessageMode mode, const std::string& receiver, const std::string& message)
{
    // A private message needs both a receiver and a text; if either is empty, nothing is sent.
    if(!canPerformGameAction() || receiver.empty() || message.empty())
        return;
    m_protocolGame->sendTalk(mode, DefaultChannel, receiver, message, g_session.localPlayer->getPosition(),
                             g_session.localPlayer->getDirection());
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if(!canPerformGameAction() || receiver.empty())
        return;
    m_protocolGame->send(withString(opcode::OpenPrivateChannel, receiver));
}

void Game::requestChannels()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::RequestChannels);
}

void Game::joinChannel(int channelId)
{
    if(canPerformGameAction())
        m_protocolGame->send(withU16(opcode::JoinChannel, channelId));
}

void Game::leaveChannel(int channelId)
{
    if(canPerformGameAction())
        m_protocolGame->send(withU16(opcode::LeaveChannel, channelId));
}

void Game::closeNpcChannel()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::CloseNpcChannel);
}

void Game::openOwnChannel()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::OpenOwnChannel);
}

void Game::inviteToOwnChannel(const std::string& name)
{
    if(canPerformGameAction() && !name.empty())
        m_protocolGame->send(withString(opcode::InviteToOwnChannel, name));
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if(canPerformGameAction() && !name.empty())
        m_protocolGame->send(withString(opcode::ExcludeFromOwnChannel, name));
}

void Game::partyInvite(int creatureId)
{
    // Creature ids are ints here and become unsigned in withU32, as in the other party calls that
    // name a creature.
    if(canPerformGameAction())
        m_protocolGame->send(withU32(opcode::PartyInvite, creatureId));
}

void Game::partyJoin(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->send(withU32(opcode::PartyJoin, creatureId));
}

void Game::partyRevokeInvitation(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->send(withU32(opcode::PartyRevokeInvitation, creatureId));
}

void Game::partyPassLeadership(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->send(withU32(opcode::PartyPassLeadership, creatureId));
}

void Game::partyLeave()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::PartyLeave);
}

void Game::partyShareExperience(bool active)
{
    if(canPerformGameAction())
        m_protocolGame->sendShareExperience(active);
}

void Game::requestOutfit()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::RequestOutfit);
}

void Game::changeOutfit(const Outfit& outfit)
{
    if(canPerformGameAction())
        m_protocolGame->sendChangeOutfit(outfit);
}

void Game::addVip(const std::string& name)
{
    if(canPerformGameAction() && !name.empty())
        m_protocolGame->send(withString(opcode::AddVip, name));
}

void Game::removeVip(int playerId)
{
    // The erase stands behind the check, so the local record is dropped only when the message can
    // follow. For an id that is not in the list erase returns 0 and nothing is sent, so removing
    // the same vip twice sends one message.
    if(!canPerformGameAction() || m_vips.erase(playerId) == 0)
        return;
    m_protocolGame->send(withU32(opcode::RemoveVip, playerId));
}

// Changes the description, icon and login notice of a known vip and leaves name and status alone.
// An unknown id is ignored, and no script event is raised.
void Game::editVip(int playerId, const std::string& description, int icon, bool notifyLogin)
{
    if(!canPerformGameAction())
        return;
    const auto vip = m_vips.find(playerId);
    if(vip == m_vips.end())
        return;
    // Indexes 2 to 4 follow the field order in which processVipAdd fills the record; a change to
    // that order has to be made in both places.
    std::get<2>(vip->second) = description;
    std::get<3>(vip->second) = icon;
    std::get<4>(vip->second) = notifyLogin;
    // The record above is updated with or without this feature, which decides only whether the
    // edit is also sent.
    if(g_features.has(feature::VipDetails))
        m_protocolGame->sendEditVip(static_cast<uint32_t>(playerId), description, static_cast<uint32_t>(icon), notifyLogin);
}

// Common part of the four mode setters. The member is one of the game's own mode fields, taken by
// reference. The value must have exactly the member's type or T cannot be deduced, which is why
// the setters cast their enums to int. Callers must have passed canPerformGameAction, since
// m_protocolGame is used here without a test.
template<class T>
void Game::changeMode(T& member, T value, const char* event)
{
    // Choosing the mode that is already set neither sends a message nor raises an event.
    if(member == value)
        return;
    // Has to come before the send, because the message carries all four modes and reads them from
    // the members. If fight mode is 1 and chase mode goes from 0 to 1, the message holds 1 and 1
    // together with the unchanged safe-fight and pvp values.
    member = value;
    m_protocolGame->sendChangeFightModes(Qln::FightModes(m_fightMode), Qln::ChaseModes(m_chaseMode), m_safeFight,
                                         Qln::PVPModes(m_pvpMode));
    // Raised last, so a handler that sets another mode in turn sends its message after this one,
    // with both changes in it.
    raiseGameEvent(event, value);
}

void Game::setChaseMode(Qln::ChaseModes mode)
{
    if(canPerformGameAction())
        changeMode(m_chaseMode, static_cast<int>(mode), "onChaseModeChange");
}

void Game::setFightMode(Qln::FightModes mode)
{
    if(canPerformGameAction())
        changeMode(m_fightMode, static_cast<int>(mode), "onFightModeChange");
}

void Game::setSafeFight(bool on)
{
    if(canPerformGameAction())
        changeMode(m_safeFight, on, "onSafeFightChange");
}

void Game::setPVPMode(Qln::PVPModes mode)
{
    // Without the feature the stored mode stays as it is too, so it cannot drift from what was
    // sent.
    if(canPerformGameAction() && g_features.has(feature::PvpMode))
        changeMode(m_pvpMode, static_cast<int>(mode), "onPVPModeChange");
}

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if(!canPerformGameAction() || !item)
        return;
    const OutputMessagePtr message = newClientMessage(opcode::InspectNpcTrade);
    // The id goes before the count. How the count is written is left to addCount of the protocol
    // object.
    message->addU16(static_cast<uint16_t>(item->getId()));
    m_protocolGame->addCount(message, item->getCount());
    m_protocolGame->send(message);
}

void Game::buyItem(const ItemPtr& item, int amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if(!canPerformGameAction() || !item)
        return;
    // getCountOrSubType helps to describe which item is meant, while amount is how many of it to
    // buy. sellItem keeps the two apart in the same way.
    m_protocolGame->sendBuyItem(static_cast<int>(item->getId()), item->getCountOrSubType(), amount, ignoreCapacity,
                                buyWithBackpack);
}

void Game::sellItem(const ItemPtr& item, int amount, bool ignoreEquipped)
{
    if(!canPerformGameAction() || !item)
        return;
    m_protocolGame->sendSellItem(static_cast<int>(item->getId()), item->getCountOrSubType(), amount, ignoreEquipped);
}

void Game::closeNpcTrade()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::CloseNpcTrade);
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    // Both are needed: the item gives its position, id and place in the stack, the creature gives
    // the id of the trade partner.
    if(!canPerformGameAction() || !item || !creature)
        return;
    m_protocolGame->sendRequestTrade(item->getPosition(), static_cast<int>(item->getId()), thingplace::stackPosOf(*item),
                                     creature->getId());
}

void Game::inspectTrade(bool counterOffer, int index)
{
    if(canPerformGameAction())
        m_protocolGame->sendInspectTrade(counterOffer, index);
}

void Game::acceptTrade()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::AcceptTrade);
}

void Game::rejectTrade()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::RejectTrade);
}

void Game::editText(uint32_t id, const std::string& text)
{
    // Empty text passes, unlike in talk, where it stops the call.
    if(!canPerformGameAction())
        return;
    const OutputMessagePtr message = newClientMessage(opcode::EditText);
    message->addU32(id);
    message->addString(text);
    m_protocolGame->send(message);
}

void Game::editList(uint32_t id, int kind, const std::string& text)
{
    if(canPerformGameAction())
        m_protocolGame->sendEditList(id, kind, text);
}

void Game::openRuleViolation(const std::string& reporter)
{
    if(canPerformGameAction())
        m_protocolGame->send(withString(opcode::OpenRuleViolation, reporter));
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if(canPerformGameAction())
        m_protocolGame->send(withString(opcode::CloseRuleViolation, reporter));
}

void Game::cancelRuleViolation()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::CancelRuleViolation);
}

void Game::reportBug(const std::string& comment)
{
    if(canPerformGameAction())
        m_protocolGame->sendBugReport(comment);
}

void Game::reportRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                               const std::string& statement, int statementId, bool ipBanishment)
{
    if(canPerformGameAction())
        m_protocolGame->sendRuleViolation(target, reason, action, comment, statement, statementId, ipBanishment);
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    // Also while dead or offline: a report of what went wrong.
    if(!m_protocolGame)
        return;
    // The four strings are written in the order given, empty or not, so the message has the same
    // four fields each time.
    const OutputMessagePtr message = newClientMessage(opcode::DebugReport);
    message->addString(a);
    message->addString(b);
    message->addString(c);
    message->addString(d);
    m_protocolGame->send(message);
}

void Game::requestQuestLog()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::RequestQuestLog);
}

void Game::requestQuestLine(int questId)
{
    if(canPerformGameAction())
        m_protocolGame->send(withU16(opcode::RequestQuestLine, questId));
}

void Game::answerModalDialog(uint32_t dialogId, int buttonId, int choiceId)
{
    if(canPerformGameAction())
        m_protocolGame->sendAnswerModalDialog(dialogId, buttonId, choiceId);
}

void Game::buyStoreOffer(int offerId, int kind, const std::string& name)
{
    if(canPerformGameAction())
        m_protocolGame->sendBuyStoreOffer(static_cast<uint32_t>(offerId), kind, name);
}

void Game::requestTransactionHistory(int page, int pageSize)
{
    if(!canPerformGameAction())
        return;
    const OutputMessagePtr message = newClientMessage(opcode::RequestTransactionHistory);
    if(sessionProtocolVersion() >= VersionWideHistoryPage) {
        // In this form the page may be large but the size has a single byte, so pageSize must stay
        // within 0 to 255: 20 goes out as 20, 300 would go out as 44.
        message->addU32(static_cast<uint32_t>(page));
        message->addU8(static_cast<uint8_t>(pageSize));
    } else {
        // Here the widths are the other way round: the page must fit in two bytes and the size has
        // four. In both forms the page comes first.
        message->addU16(static_cast<uint16_t>(page));
        message->addU32(static_cast<uint32_t>(pageSize));
    }
    m_protocolGame->send(message);
}

void Game::requestStoreOffers(const std::string& categoryName, int storeKind)
{
    if(!canPerformGameAction())
        return;
    const OutputMessagePtr message = newClientMessage(opcode::RequestStoreOffers);
    // The kind is an extra byte ahead of the category name. It may be written only with the
    // feature, since a reader that does not expect it would take it for the start of the name.
    if(g_features.has(feature::StoreKind))
        message->addU8(static_cast<uint8_t>(storeKind));
    message->addString(categoryName);
    m_protocolGame->send(message);
}

void Game::openStore(int storeKind)
{
    if(!canPerformGameAction())
        return;
    const OutputMessagePtr message = newClientMessage(opcode::OpenStore);
    // Without the feature storeKind has no effect and no field follows the opcode.
    if(g_features.has(feature::StoreKind))
        message->addU8(static_cast<uint8_t>(storeKind));
    m_protocolGame->send(message);
}

void Game::transferCoins(const std::string& recipient, int amount)
{
    if(!canPerformGameAction())
        return;
    // The recipient is already in the message when the amount is added. The amount has two bytes,
    // so it must lie within 0 to 65535.
    const OutputMessagePtr message = withString(opcode::TransferCoins, recipient);
    message->addU16(static_cast<uint16_t>(amount));
    m_protocolGame->send(message);
}

void Game::openTransactionHistory(int pageSize)
{
    if(canPerformGameAction())
        m_protocolGame->sendOpenTransactionHistory(pageSize);
}

void Game::preyAction(int slot, int action, int value)
{
    if(canPerformGameAction())
        m_protocolGame->sendPreyAction(slot, action, value);
}

void Game::preyRequest()
{
    if(canPerformGameAction())
        sendBareMessage(opcode::PreyRequest);
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    if(canPerformGameAction())
        m_protocolGame->sendApplyImbuement(slot, imbuementId, protection);
}

void Game::clearImbuement(uint8_t slot)
{
    if(canPerformGameAction())
        m_protocolGame->sendClearImbuement(slot);
}

void Game::closeImbuingWindow()
{
    // Carries no slot, unlike the apply and clear calls, which each name the one they work on.
    if(canPerformGameAction())
        sendBareMessage(opcode::CloseImbuingWindow);
}
