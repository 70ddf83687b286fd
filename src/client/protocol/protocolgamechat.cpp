/*
 * Turns chat messages from the server into calls on m_responses or into game events for scripts.
 * addChatOpcodes ties opcodes to the parse methods, and a parse method takes its fields off the
 * message in wire order before it hands the result on. Feature flags and the session's protocol
 * version decide which optional fields are there, so one method serves several layouts. Fields
 * without a use are still read, because the next read starts where the last one stopped. For talk
 * and text messages the order is fixed: translate the mode, read what that mode carries, then read
 * two strings.
 */
#include "messagemodes.h"
#include "namecapitalization.h"
#include "protocolgame.h"
#include "protocolversion.h"

#include <client/things/scriptevents.h>
#include <client/map/map.h>
#include <client/things/animatedtext.h>
#include <client/things/luathingcasts.h>
#include <client/things/featureset.h>

#include <framework/graphics/fontmanager.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <string>
#include <tuple>
#include <vector>

// What the server says: talk, channels, server texts with their floating
// numbers, VIP entries and map marks. The translated message mode alone
// decides which fields follow it.

namespace {

// Reading moves the message on, so readChannel can call this just to step over a name.
std::string formattedName(const InputMessagePtr& msg) { return capitalizeName(msg->getString()); }

// Ends the parse: without a known mode the number of bytes before the texts can't be told.
[[noreturn]] void throwUnknownMode(int mode) { throw stdext::exception(stdext::format("unknown message mode %d", mode)); }

// How a talk message goes on after its mode.
enum class TalkTail { Position, Channel, DiscardU32, Nothing, Unknown };

// Expects the mode after messageModeFromServer, not the byte from the wire. A mode in the wrong
// group makes parseTalk start the text at the wrong byte. Mode 7, for example, has a u16 before
// its text, mode 47 a u32 and mode 4 nothing.
TalkTail talkTail(int mode)
{
    switch(mode) {
    case 1: case 2: case 3: case 9: case 11: case 34: case 35: case 43: case 44: case 51:
        return TalkTail::Position;
    case 6: case 7: case 8: case 13:
        return TalkTail::Channel;
    case 47:
        return TalkTail::DiscardU32;
    case 4: case 10: case 12: case 14: case 48: case 49:
        return TalkTail::Nothing;
    default:
        return TalkTail::Unknown;
    }
}

// How a text message goes on after its mode: the numbers it carries.
enum class TextHead { Channel, Discarded, TwoValues, OneValue, Plain };

// Also takes the translated mode. Unlike talkTail it has no unknown result: an unlisted mode
// counts as Plain and is read as two strings with nothing before them.
TextHead textHead(int mode)
{
    switch(mode) {
    case 6:
        return TextHead::Channel;
    case 31: case 32: case 33:
        return TextHead::Discarded;
    case 21: case 22: case 25:
        return TextHead::TwoValues;
    case 23: case 24: case 26: case 27: case 41:
        return TextHead::OneValue;
    default:
        return TextHead::Plain;
    }
}

// One number from a text message with its 8-bit color, kept until the rest of the message has been
// read.
struct ShownValue
{
    uint32_t value = 0;
    uint8_t color = 0;
};

// The automap messages of the new layout that carry no mark (sub-kind 0 does).
const messagelayout::Layout& automapSubKindLayout(uint8_t kind)
{
    using namespace messagelayout;
    // The layouts are static, so they are built once and the returned reference stays valid after
    // the call.
    static const Layout none;
    static const Layout areas{u16(), repeat(4), u8(), u8(), u8(), u8(), u16(), repeat(1), u16(), u16(), repeat(1), u16()};
    static const Layout spot{u16(), u16(), u8(), u8()};
    static const Layout threeBytes{u8(), u8(), u8()};
    static const Layout entries{u16(), u8(), u8(), repeat(4), u16(), u16(), u8(), u8()};
    static const Layout records{u32(), u32(), u8(), repeat(4), u16(), u32(), u32(), u8(), u16()};
    static const Layout single{u16()};
    switch(kind) {
    case 1: return areas;
    case 2: return spot;
    case 3: case 4: return threeBytes;
    case 5: return entries;
    case 9: return records;
    case 10: return single;
    default: return none;
    }
}

} // namespace

void ProtocolGame::addChatOpcodes(OpcodeTable& table)
{
    table.handle(170, &ProtocolGame::parseTalk);
    table.handle(171, &ProtocolGame::parseChannelList);
    table.handle(172, &ProtocolGame::parseOpenChannel);
    table.handle(173, &ProtocolGame::parseOpenPrivateChannel);
    table.handle(175, &ProtocolGame::parseRuleViolationRemove);
    table.handle(176, &ProtocolGame::parseRuleViolationCancel);
    table.handle(178, &ProtocolGame::parseOpenOwnPrivateChannel);
    table.handle(180, &ProtocolGame::parseTextMessage);
    table.handle(210, &ProtocolGame::parseVipAdd);
    table.handle(221, &ProtocolGame::parseAutomapFlag);
    table.handle(243, &ProtocolGame::parseChannelEvent);
}

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    // Without the feature the statement stays 0, which also rules out the extra byte after the
    // name.
    const uint32_t statement = g_features.has(feature::TalkStatementIds) ? msg->getU32() : 0;
    const std::string name = formattedName(msg);
    // The byte depends on the statement read above: at version 1241 with the new layout, statement
    // 5 has it and statement 0 does not.
    if(statement != 0 && g_features.has(feature::NewLayout) && sessionProtocolVersion() > 1240)
        msg->getU8();
    uint32_t level = 0;
    if(g_features.has(feature::TalkSpeakerLevel))
        level = g_features.has(feature::U32Level) ? msg->getU32() : msg->getU16();
    // The translation has to come first, since talkTail's case numbers are translated modes.
    const Qln::MessageMode mode = messageModeFromServer(msg->getU8());
    int channelId = 0;
    Position position;
    // Modes that carry no channel or position leave channelId at 0 and position at its default,
    // and onTalk gets them like that.
    switch(talkTail(mode)) {
    case TalkTail::Position:
        position = readPosition(msg);
        break;
    case TalkTail::Channel:
        channelId = msg->getU16();
        break;
    case TalkTail::DiscardU32:
        msg->getU32();
        break;
    case TalkTail::Nothing:
        break;
    // Thrown before the texts are read, so no onTalk is raised for such a mode.
    case TalkTail::Unknown:
        throwUnknownMode(mode);
    }
    const std::string text = msg->getString();
    const std::string secondText = msg->getString();
    raiseGameEvent("onTalk", name, level, int(mode), text, channelId, position, secondText);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<int, std::string>> channels;
    for(uint8_t i = 0; i < count; ++i) {
        // The id is read in its own statement because C++ does not fix the order in which call
        // arguments are evaluated. Two reads inside emplace_back could swap id and name.
        const uint16_t id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    m_responses->processChannelList(channels);
}

// Shared by the two handlers that open a channel with an id. It also steps over the member lists,
// so the message is left just behind the whole record.
std::tuple<int, std::string> ProtocolGame::readChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    std::string name = msg->getString();
    if(g_features.has(feature::ChannelMemberLists)) {
        // The joined, then the invited players: read and dropped.
        for(int list = 0; list < 2; ++list) {
            // Both lists bring their own count; an empty one still takes its two bytes.
            const uint16_t count = msg->getU16();
            for(uint16_t i = 0; i < count; ++i)
                formattedName(msg);
        }
    }
    return {channelId, std::move(name)};
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const auto [channelId, name] = readChannel(msg);
    m_responses->processOpenChannel(channelId, name);
}

void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const auto [channelId, name] = readChannel(msg);
    m_responses->processOpenOwnPrivateChannel(channelId, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg) { m_responses->processOpenPrivateChannel(formattedName(msg)); }

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg) { m_responses->processRuleViolationRemove(msg->getString()); }

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg) { m_responses->processRuleViolationCancel(msg->getString()); }

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const Qln::MessageMode mode = messageModeFromServer(msg->getU8());
    // Checked here because textHead would file an unlisted mode under Plain and the parse would go
    // on.
    if(mode == Qln::MessageInvalid)
        throwUnknownMode(mode);
    Position position;
    std::vector<ShownValue> values;
    std::string fontName;
    const TextHead head = textHead(mode);
    switch(head) {
    // The u16 has to be taken off for both heads, but its value goes nowhere: processTextMessage
    // gets the mode and the two texts.
    case TextHead::Channel:
    case TextHead::Discarded:
        msg->getU16();
        break;
    case TextHead::TwoValues:
    case TextHead::OneValue:
        position = readPosition(msg);
        // The position comes once, then a u32 and a u8 per value. Mode 21 runs this twice for 10
        // bytes, mode 23 once for 5.
        for(int i = head == TextHead::TwoValues ? 2 : 1; i > 0; --i) {
            ShownValue shown;
            shown.value = msg->getU32();
            shown.color = msg->getU8();
            values.push_back(shown);
        }
        // One font name follows the last value and serves both of them.
        if(g_features.has(feature::AnimatedTextFont))
            fontName = msg->getString();
        break;
    case TextHead::Plain:
        break;
    }
    const std::string text = msg->getString();
    const std::string secondText = msg->getString();

    // Runs after both texts are read, so nothing is put on the map while the message is still
    // being parsed. For heads without numbers the list is empty and position stays unused.
    for(const ShownValue& shown : values) {
        // A zero gets no floating text: the values 0 and 25 show a single "25".
        if(shown.value == 0)
            continue;
        const AnimatedTextPtr animatedText = stdext::make_shared_object<AnimatedText>();
        animatedText->setColor(Color::from8bit(shown.color));
        animatedText->setText(stdext::to_string(shown.value));
        // With no font name the text keeps the font it was created with.
        if(!fontName.empty())
            animatedText->getCachedText().setFont(g_fonts.getFont(fontName));
        g_map.addThing(animatedText, position, -1);
    }
    m_responses->processTextMessage(mode, text, secondText);
}

// Without VipDetails the entry is passed on with an empty description, icon 0 and notifyLogin
// false.
void ProtocolGame::parseVipAdd(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string name = formattedName(msg);
    std::string description;
    uint32_t icon = 0;
    bool notifyLogin = false;
    if(g_features.has(feature::VipDetails)) {
        description = msg->getString();
        icon = msg->getU32();
        notifyLogin = msg->getU8() != 0;
    }
    const uint8_t status = msg->getU8();
    if(g_features.has(feature::NewLayout)) {
        // A count and then one byte per group, read and dropped; three groups take four bytes.
        const uint8_t groups = msg->getU8();
        for(uint8_t i = 0; i < groups; ++i)
            msg->getU8();
    }
    m_responses->processVipAdd(id, name, status, description, static_cast<int>(icon), notifyLogin);
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    if(g_features.has(feature::NewLayout)) {
        const uint8_t kind = msg->getU8();
        // These kinds have no position, icon or description to read, so their fields are skipped
        // by layout and the handler ends. Kind 10, for example, skips one u16.
        if(kind != 0) {
            messagelayout::skip(msg, automapSubKindLayout(kind), layoutContext());
            return;
        }
    }
    const Position position = readPosition(msg);
    const int icon = msg->getU8();
    const std::string description = msg->getString();
    // The order of the operands matters: the byte is read only if the feature is on. Otherwise
    // remove is false and the mark is added.
    const bool remove = g_features.has(feature::AutomapRemoveFlag) && msg->getU8() != 0;
    if(remove)
        m_responses->processRemoveAutomapFlag(position, icon, description);
    else
        m_responses->processAddAutomapFlag(position, icon, description);
}

// The event type is passed to scripts as the number from the wire, without translation or range
// check.
void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    const std::string name = formattedName(msg);
    const uint8_t eventType = msg->getU8();
    raiseGameEvent("onChannelEvent", int(channelId), name, int(eventType));
}
