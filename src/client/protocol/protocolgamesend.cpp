/*
 * Builds the messages the client sends to the server. newMessage puts the opcode byte first, the
 * sender appends its fields in the order the server reads them, and send takes the finished
 * message. Feature flags and the protocol version choose optional fields and widths, so a sender
 * and the session's features must agree. Three senders can return without sending: sendTalk,
 * sendBrowseField and sendOutfitExtensionStatus. The others pass on what they are given without
 * checking ranges.
 */
#include "messagemodes.h"
#include "protocolgame.h"
#include "protocolgamechecks.h"
#include "protocolversion.h"

#include <client/things/outfit.h>
#include <client/things/featureset.h>

#include <framework/core/logger.h>

// Each sender writes its opcode and fields into a new message and hands it
// to send, which frames it. Values wider than their field keep their low bytes.

namespace {

namespace opcode {
// These numbers count for the direction from client to server only. The same number can mean
// something else coming back: 160 changes the fight modes here, while the parser takes 160 as the
// player's stats.
constexpr uint8_t Logout = 20;
constexpr uint8_t Ping = 29;
constexpr uint8_t NewWalk = 69;
constexpr uint8_t AutoWalk = 100;
constexpr uint8_t EquipItem = 119;
constexpr uint8_t Move = 120;
constexpr uint8_t BuyItem = 122;
constexpr uint8_t SellItem = 123;
constexpr uint8_t RequestTrade = 125;
constexpr uint8_t InspectTrade = 126;
constexpr uint8_t UseItem = 130;
constexpr uint8_t UseItemWith = 131;
constexpr uint8_t UseOnCreature = 132;
constexpr uint8_t RotateItem = 133;
constexpr uint8_t CloseContainer = 135;
constexpr uint8_t UpContainer = 136;
constexpr uint8_t EditList = 138;
constexpr uint8_t WrapItem = 139;
constexpr uint8_t Look = 140;
constexpr uint8_t Talk = 150;
constexpr uint8_t ChangeFightModes = 160;
constexpr uint8_t ShareExperience = 168;
constexpr uint8_t RefreshContainer = 202;
constexpr uint8_t BrowseField = 203;
constexpr uint8_t ChangeOutfit = 211;
constexpr uint8_t OutfitExtensionStatus = 212;
constexpr uint8_t ApplyImbuement = 213;
constexpr uint8_t ClearImbuement = 214;
constexpr uint8_t EditVip = 222;
constexpr uint8_t BugReport = 230;
constexpr uint8_t RuleViolation = 231;
constexpr uint8_t PreyAction = 235;
constexpr uint8_t RequestItemInfo = 243;
constexpr uint8_t AnswerModalDialog = 249;
constexpr uint8_t BuyStoreOffer = 252;
constexpr uint8_t OpenTransactionHistory = 253;
} // namespace opcode

// Measured in bytes, as std::string::size counts them; a text of exactly 255 bytes still goes out.
constexpr size_t MaxTalkLength = 255;
// The one offer kind for which sendBuyStoreOffer appends a name.
constexpr int StoreOfferKindNamed = 1;
// Written as the category of each bug report on versions that have the field.
constexpr uint8_t BugReportCategory = 3;

// Creates a message that already holds its opcode, which must be the first byte. Senders call it
// after their early returns, so a refused request builds nothing.
OutputMessagePtr newMessage(uint8_t code)
{
    const auto message = stdext::make_shared_object<OutputMessage>();
    message->addU8(code);
    return message;
}

// Translates the client's direction into the numbers of the walk messages. They start at 1 for
// east and go counter-clockwise in steps of 45 degrees: north-east 2, north 3, and so on to
// south-east 8. A value outside the eight directions gives 0.
uint8_t wireDirection(Qln::Direction direction)
{
    switch(direction) {
    case Qln::North: return 3;
    case Qln::East: return 1;
    case Qln::South: return 7;
    case Qln::West: return 5;
    case Qln::NorthEast: return 2;
    case Qln::SouthEast: return 8;
    case Qln::SouthWest: return 6;
    case Qln::NorthWest: return 4;
    default: return 0;
    }
}

// Speakers face one of four sides; diagonals speak east or west.
uint8_t talkDirection(Qln::Direction direction)
{
    // Uses the same numbers as wireDirection but folds the diagonals: NorthEast gives 1 here and 2
    // there. Talk messages must use this one and walk messages the other.
    switch(direction) {
    case Qln::North: return 3;
    case Qln::East:
    case Qln::NorthEast:
    case Qln::SouthEast: return 1;
    case Qln::South: return 7;
    case Qln::West:
    case Qln::SouthWest:
    case Qln::NorthWest: return 5;
    default: return 0;
    }
}

// Tests the client's own mode number, before it is translated for the server. No mode is in both
// this list and the channel list, so a talk message carries a receiver, a channel or neither.
bool talkHasReceiver(int mode) { return mode == 5 || mode == 15 || mode == 48; }
bool talkHasChannel(int mode) { return mode == 6 || mode == 7 || mode == 8 || mode == 13; }

} // namespace

// Shared by the senders whose count widens with U16Counts. A count of 300 goes out whole with the
// feature; without it only the low byte is left, which is 44.
void ProtocolGame::addCount(const OutputMessagePtr& message, int count)
{
    if(g_features.has(feature::U16Counts))
        message->addU16(static_cast<uint16_t>(count));
    else
        message->addU8(static_cast<uint8_t>(count));
}

void ProtocolGame::sendLogout() { send(newMessage(opcode::Logout)); }

void ProtocolGame::sendPing() { send(newMessage(opcode::Ping)); }

// Sends the path together with both counters and the start position. The number of steps is a u16
// ahead of the steps, and an empty path is still sent, with a count of 0.
void ProtocolGame::sendNewWalk(uint32_t walkCounter, uint32_t predictiveCancelCounter, const Position& start, uint8_t walkMode,
                               const std::vector<Qln::Direction>& directions)
{
    const auto message = newMessage(opcode::NewWalk);
    message->addU32(walkCounter);
    message->addU32(predictiveCancelCounter);
    addPosition(message, start);
    message->addU8(walkMode);
    message->addU16(static_cast<uint16_t>(directions.size()));
    for(const Qln::Direction direction : directions)
        message->addU8(wireDirection(direction));
    send(message);
}

void ProtocolGame::sendAutoWalk(const std::vector<Qln::Direction>& directions)
{
    const auto message = newMessage(opcode::AutoWalk);
    // The step count is one byte here, against two in sendNewWalk, and no start position or
    // counter goes with it.
    message->addU8(static_cast<uint8_t>(directions.size()));
    for(const Qln::Direction direction : directions)
        message->addU8(wireDirection(direction));
    send(message);
}

void ProtocolGame::sendEquipItem(int itemId, int countOrSubType)
{
    const auto message = newMessage(opcode::EquipItem);
    message->addU16(static_cast<uint16_t>(itemId));
    // Takes a count or a sub type in the same field, so both follow the U16Counts width.
    addCount(message, countOrSubType);
    send(message);
}

// Writes source, thing, stack position and then the target. The count comes last because its width
// depends on the session.
void ProtocolGame::sendMove(const Position& from, int thingId, int stackPos, const Position& to, int count)
{
    const auto message = newMessage(opcode::Move);
    addPosition(message, from);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    addPosition(message, to);
    addCount(message, count);
    send(message);
}

void ProtocolGame::sendBuyItem(int itemId, int subType, int amount, bool ignoreCapacity, bool buyWithBackpack)
{
    const auto message = newMessage(opcode::BuyItem);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(subType));
    // The amount is one byte for purchases whatever the features are, unlike the amount in
    // sendSellItem.
    message->addU8(static_cast<uint8_t>(amount));
    message->addU8(ignoreCapacity ? 1 : 0);
    message->addU8(buyWithBackpack ? 1 : 0);
    send(message);
}

void ProtocolGame::sendSellItem(int itemId, int subType, int amount, bool ignoreEquipped)
{
    const auto message = newMessage(opcode::SellItem);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(subType));
    // Sales have a width flag of their own: U16GoodsAmounts, not the U16Counts that addCount looks
    // at. With it an amount of 300 fits; without it the field holds up to 255.
    if(g_features.has(feature::U16GoodsAmounts))
        message->addU16(static_cast<uint16_t>(amount));
    else
        message->addU8(static_cast<uint8_t>(amount));
    message->addU8(ignoreEquipped ? 1 : 0);
    send(message);
}

// The creature id names the trade partner and keeps its full 32 bits, while the item is found by
// position, id and stack position.
void ProtocolGame::sendRequestTrade(const Position& position, int itemId, int stackPos, uint32_t creatureId)
{
    const auto message = newMessage(opcode::RequestTrade);
    addPosition(message, position);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(stackPos));
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, int index)
{
    const auto message = newMessage(opcode::InspectTrade);
    // The flag picks the side of the trade and the index an item within it.
    message->addU8(counterOffer ? 1 : 0);
    message->addU8(static_cast<uint8_t>(index));
    send(message);
}

void ProtocolGame::sendUseItem(const Position& position, int itemId, int stackPos, int index)
{
    const auto message = newMessage(opcode::UseItem);
    addPosition(message, position);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(stackPos));
    message->addU8(static_cast<uint8_t>(index));
    send(message);
}

// Names the used item and its target in the same form: position, thing id, stack position. The
// used item comes first, and swapping the groups would use the target on the item.
void ProtocolGame::sendUseItemWith(const Position& from, int itemId, int fromStackPos, const Position& to, int toThingId,
                                   int toStackPos)
{
    const auto message = newMessage(opcode::UseItemWith);
    addPosition(message, from);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(fromStackPos));
    addPosition(message, to);
    message->addU16(static_cast<uint16_t>(toThingId));
    message->addU8(static_cast<uint8_t>(toStackPos));
    send(message);
}

void ProtocolGame::sendUseOnCreature(const Position& position, int itemId, int stackPos, uint32_t creatureId)
{
    const auto message = newMessage(opcode::UseOnCreature);
    addPosition(message, position);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(stackPos));
    // The target is named by creature id alone, so no position for it is sent; this is where the
    // message differs from sendUseItemWith.
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendRotateItem(const Position& position, int thingId, int stackPos)
{
    const auto message = newMessage(opcode::RotateItem);
    addPosition(message, position);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    send(message);
}

// Has the same fields as sendRotateItem; only the opcode tells the server which of the two is
// wanted.
void ProtocolGame::sendWrapItem(const Position& position, int thingId, int stackPos)
{
    const auto message = newMessage(opcode::WrapItem);
    addPosition(message, position);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    send(message);
}

void ProtocolGame::sendCloseContainer(int containerId)
{
    const auto message = newMessage(opcode::CloseContainer);
    message->addU8(static_cast<uint8_t>(containerId));
    send(message);
}

// Has the same single field as sendCloseContainer, so the opcode alone separates going up from
// closing.
void ProtocolGame::sendUpContainer(int containerId)
{
    const auto message = newMessage(opcode::UpContainer);
    message->addU8(static_cast<uint8_t>(containerId));
    send(message);
}

void ProtocolGame::sendEditList(uint32_t id, int kind, const std::string& text)
{
    const auto message = newMessage(opcode::EditList);
    // The kind goes before the id on the wire, the reverse of the parameter order.
    message->addU8(static_cast<uint8_t>(kind));
    message->addU32(id);
    message->addString(text);
    send(message);
}

void ProtocolGame::sendLook(const Position& position, int thingId, int stackPos)
{
    const auto message = newMessage(opcode::Look);
    addPosition(message, position);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    send(message);
}

// Sends a line of speech in a layout that depends on its mode. Exactly one of the receiver,
// channel or plain forms is written, and parameters the mode does not use are ignored.
void ProtocolGame::sendTalk(Qln::MessageMode mode, int channelId, const std::string& receiver, const std::string& text,
                            const Position& position, Qln::Direction direction)
{
    // Empty text is dropped without a log entry, since there is nothing to say.
    if(text.empty())
        return;
    // Longer text is refused as a whole, not cut: 255 bytes pass, 256 are logged and nothing is
    // sent.
    if(text.size() > MaxTalkLength) {
        g_logger.logFunc(Fw::LogError, "message too large", "ProtocolGame::sendTalk");
        return;
    }
    const auto message = newMessage(opcode::Talk);
    message->addU8(translateMessageModeToServer(mode));
    // The address field stands between the mode and the text. The server decides from the mode
    // whether to expect it, so a mode missing from these lists would have its text read from the
    // wrong place.
    if(talkHasReceiver(mode))
        message->addString(receiver);
    else if(talkHasChannel(mode))
        message->addU16(static_cast<uint16_t>(channelId));
    message->addString(text);
    // Only servers with the new walking expect the speaker's position and facing; on others these
    // would be extra bytes at the end.
    if(g_features.has(feature::NewWalking)) {
        addPosition(message, position);
        message->addU8(talkDirection(direction));
    }
    send(message);
}

void ProtocolGame::sendChangeFightModes(Qln::FightModes fightMode, Qln::ChaseModes chaseMode, bool safeFight, Qln::PVPModes pvpMode)
{
    const auto message = newMessage(opcode::ChangeFightModes);
    message->addU8(static_cast<uint8_t>(fightMode));
    message->addU8(static_cast<uint8_t>(chaseMode));
    message->addU8(safeFight ? 1 : 0);
    // The same flag guards the fourth mode in parsePlayerModes, so both directions agree on
    // whether it exists.
    if(g_features.has(feature::PvpMode))
        message->addU8(static_cast<uint8_t>(pvpMode));
    send(message);
}

void ProtocolGame::sendShareExperience(bool active)
{
    const auto message = newMessage(opcode::ShareExperience);
    message->addU8(active ? 1 : 0);
    // Versions below 910 expect a second byte, which is always written as 0; 910 itself does not
    // get it.
    if(sessionProtocolVersion() < 910)
        message->addU8(0);
    send(message);
}

void ProtocolGame::sendRefreshContainer(int containerId)
{
    const auto message = newMessage(opcode::RefreshContainer);
    message->addU8(static_cast<uint8_t>(containerId));
    send(message);
}

void ProtocolGame::sendBrowseField(const Position& position)
{
    // Without the feature the request is dropped silently, so callers need no check of their own.
    if(!g_features.has(feature::BrowseField))
        return;
    const auto message = newMessage(opcode::BrowseField);
    addPosition(message, position);
    send(message);
}

// Writes the outfit part by part, where each optional part has its own feature flag. The order is
// fixed: colours, addons, mount, wings and aura, shader, bars. A new part has to go where the
// server reads it, not simply at the end.
void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const auto message = newMessage(opcode::ChangeOutfit);
    // A leading 0 byte is needed from version 1220 on with NewLayout; without it the look type
    // would be read one byte off.
    if(g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1220)
        message->addU8(0);
    if(g_features.has(feature::U16LookType))
        message->addU16(static_cast<uint16_t>(outfit.type));
    else
        message->addU8(static_cast<uint8_t>(outfit.type));
    message->addU8(static_cast<uint8_t>(outfit.head));
    message->addU8(static_cast<uint8_t>(outfit.body));
    message->addU8(static_cast<uint8_t>(outfit.legs));
    message->addU8(static_cast<uint8_t>(outfit.feet));
    if(g_features.has(feature::Addons))
        message->addU8(static_cast<uint8_t>(outfit.addons));
    if(g_features.has(feature::Mounts))
        message->addU16(static_cast<uint16_t>(outfit.mount));
    if(g_features.has(feature::WingsAndAura)) {
        message->addU16(static_cast<uint16_t>(outfit.wings));
        message->addU16(static_cast<uint16_t>(outfit.aura));
    }
    // The shader goes as a name here, while sendOutfitExtensionStatus sends a single byte for it.
    if(g_features.has(feature::Shader))
        message->addString(outfit.shader);
    if(g_features.has(feature::HealthBars)) {
        message->addU16(static_cast<uint16_t>(outfit.healthBar));
        message->addU16(static_cast<uint16_t>(outfit.manaBar));
    }
    send(message);
}

void ProtocolGame::sendOutfitExtensionStatus(int mount, int wings, int aura, int shader, int healthBar, int manaBar)
{
    const bool mounts = g_features.has(feature::Mounts);
    const bool wingsAndAura = g_features.has(feature::WingsAndAura);
    const bool shaders = g_features.has(feature::Shader);
    const bool bars = g_features.has(feature::HealthBars);
    // With none of the four features the message would be a bare opcode, so it is logged as
    // unsupported and not sent.
    if(!mounts && !wingsAndAura && !shaders && !bars) {
        g_logger.error("ProtocolGame::sendOutfitExtensionStatus does not support the current protocol.");
        return;
    }
    const auto message = newMessage(opcode::OutfitExtensionStatus);
    // Each feature adds its own bytes, so the length varies: with Mounts alone the message is the
    // opcode and one byte, with all four it is the opcode and six.
    if(mounts)
        message->addU8(static_cast<uint8_t>(mount));
    if(wingsAndAura) {
        message->addU8(static_cast<uint8_t>(wings));
        message->addU8(static_cast<uint8_t>(aura));
    }
    if(shaders)
        message->addU8(static_cast<uint8_t>(shader));
    if(bars) {
        message->addU8(static_cast<uint8_t>(healthBar));
        message->addU8(static_cast<uint8_t>(manaBar));
    }
    send(message);
}

void ProtocolGame::sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protection)
{
    // Slot and id name the imbuement to apply; sendClearImbuement needs the slot alone.
    const auto message = newMessage(opcode::ApplyImbuement);
    message->addU8(slot);
    message->addU32(imbuementId);
    message->addU8(protection ? 1 : 0);
    send(message);
}

void ProtocolGame::sendClearImbuement(uint8_t slot)
{
    const auto message = newMessage(opcode::ClearImbuement);
    message->addU8(slot);
    send(message);
}

void ProtocolGame::sendEditVip(uint32_t playerId, const std::string& description, uint32_t icon, bool notifyLogin)
{
    const auto message = newMessage(opcode::EditVip);
    message->addU32(playerId);
    message->addString(description);
    // The icon keeps its full 32 bits, unlike most small values in these messages.
    message->addU32(icon);
    message->addU8(notifyLogin ? 1 : 0);
    send(message);
}

void ProtocolGame::sendBugReport(const std::string& comment)
{
    const auto message = newMessage(opcode::BugReport);
    // The category byte exists above version 1000 only; at exactly 1000 the comment follows the
    // opcode directly.
    if(sessionProtocolVersion() > 1000)
        message->addU8(BugReportCategory);
    message->addString(comment);
    send(message);
}

void ProtocolGame::sendRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                                     const std::string& statement, int statementId, bool ipBanishment)
{
    const auto message = newMessage(opcode::RuleViolation);
    message->addString(target);
    message->addU8(static_cast<uint8_t>(reason));
    message->addU8(static_cast<uint8_t>(action));
    message->addString(comment);
    message->addString(statement);
    // The statement id takes two bytes, while reason and action take one each.
    message->addU16(static_cast<uint16_t>(statementId));
    message->addU8(ipBanishment ? 1 : 0);
    send(message);
}

void ProtocolGame::sendPreyAction(int slot, int action, int value)
{
    const auto message = newMessage(opcode::PreyAction);
    message->addU8(static_cast<uint8_t>(slot));
    message->addU8(static_cast<uint8_t>(action));
    // The action decides whether and how wide the value is sent: one byte for 2 and 5, two bytes
    // for 4. For other actions the value is ignored and the message ends after the action byte.
    if(action == 2 || action == 5)
        message->addU8(static_cast<uint8_t>(value));
    else if(action == 4)
        message->addU16(static_cast<uint16_t>(value));
    send(message);
}

void ProtocolGame::sendRequestItemInfo(int itemId, int subType, int index)
{
    const auto message = newMessage(opcode::RequestItemInfo);
    // The sub type goes before the item id, the reverse of the parameter order.
    message->addU8(static_cast<uint8_t>(subType));
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(index));
    send(message);
}

void ProtocolGame::sendAnswerModalDialog(uint32_t dialogId, int buttonId, int choiceId)
{
    const auto message = newMessage(opcode::AnswerModalDialog);
    // The dialog id is the one parseModalDialog received; button and choice ids are single bytes
    // there as well.
    message->addU32(dialogId);
    message->addU8(static_cast<uint8_t>(buttonId));
    message->addU8(static_cast<uint8_t>(choiceId));
    send(message);
}

void ProtocolGame::sendBuyStoreOffer(uint32_t offerId, int kind, const std::string& name)
{
    const auto message = newMessage(opcode::BuyStoreOffer);
    message->addU32(offerId);
    message->addU8(static_cast<uint8_t>(kind));
    // The name is sent for kind 1 alone. For other kinds a name given by the caller is ignored and
    // the message ends after the kind.
    if(kind == StoreOfferKindNamed)
        message->addString(name);
    send(message);
}

void ProtocolGame::sendOpenTransactionHistory(int pageSize)
{
    const auto message = newMessage(opcode::OpenTransactionHistory);
    message->addU8(static_cast<uint8_t>(pageSize));
    send(message);
}
