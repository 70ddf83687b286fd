/*
 * Fills the opcode table with the login-phase commands and holds the handlers that decode them.
 * Each row either names a handler or describes a body to be skipped, and the parse loop reaches
 * both through dispatch. A handler reads its fields in the order they arrive, then passes them to
 * the responses object, the local player or the map, or answers the server. Features and the
 * protocol version decide which fields are present, so a wrong condition shifts the reads that
 * follow it in the message.
 */
#include "protocolgame.h"
#include "protocolgamechecks.h"
#include "protocolversion.h"

#include <client/things/scriptevents.h>
#include <client/map/map.h>
#include <client/things/sessionstate.h>
#include <client/things/speedformula.h>

#include <framework/core/logger.h>

#include <optional>

namespace {

using protocolchecks::logNoLocalPlayer;

} // namespace

// Called once, while opcodeTable builds its static table, so the rows outlive a change of version
// or feature. Such conditions belong in a row or a handler, where they are tested per message, not
// in an if here.
void ProtocolGame::addLoginPhaseOpcodes(OpcodeTable& table)
{
    using namespace messagelayout;
    table.handle(10, &ProtocolGame::parsePendingGameOrLogin);
    table.handle(15, &ProtocolGame::parseEnterGame);
    table.handle(17, &ProtocolGame::parseUpdateNeeded);
    table.handle(20, &ProtocolGame::parseLoginError);
    table.handle(21, &ProtocolGame::parseLoginAdvice);
    table.handle(22, &ProtocolGame::parseLoginWait);
    table.handle(23, &ProtocolGame::parseLogin);
    table.handle(24, &ProtocolGame::parseLoginToken);
    table.handle(29, &ProtocolGame::parsePing29);
    table.handle(30, &ProtocolGame::parsePing30);
    table.handle(31, &ProtocolGame::parseChallenge);
    table.handle(64, &ProtocolGame::parseNewPing);
    // With the feature off, dispatch returns without reading a body, and the next byte is taken as
    // an opcode.
    table.handle(71, &ProtocolGame::parseWalkId, feature::NewWalking);
    table.handle(121, &ProtocolGame::parseRemoveInventoryItem);
    table.handle(130, &ProtocolGame::parseWorldLight);
    table.handle(162, &ProtocolGame::parsePlayerState);
    table.handle(182, &ProtocolGame::parseWalkWait);

    // Bodies the client reads past.
    table.discard(25, {u8(), u8()});
    table.discard(41, {u16(), repeat(2), u16(), u32(), u16()});
    // The second byte is taken only from protocol 1220 on, by the version layoutContext reports
    // when the message is skipped.
    table.discard(42, {u8(), fromProtocol(1220, u8())});
    table.discard(99, {u32(), u8()});
    table.discard(152, {u32(), u8()});
    table.readNothing(154);
    table.discard(157, {u32()});
    table.discard(168, {u8()});
    table.discard(169, {u8(), u8(), string()});
    table.readNothing(187);
    table.discard(197, {u8(), u8()});
    table.discard(204, {u8(), u32()});
    table.discard(205, {u16(), repeat(2), u16(), u32()});
    table.discard(206, {u16()});
    table.discard(208, {u8(), u16()});
    table.discard(218, {u16()});
    table.discard(222, {u8()});
    table.discard(225, {u32(), u8()});
    table.discard(228, {u8()});
    table.discard(242, {u8()});
}

// Opcode 10 has two meanings: with PendingGame on it has no body to read, otherwise it carries the
// same body as opcode 23.
void ProtocolGame::parsePendingGameOrLogin(const InputMessagePtr& message)
{
    if(g_features.has(feature::PendingGame))
        m_responses->processPendingGame();
    else
        parseLogin(message);
}

void ProtocolGame::parseLogin(const InputMessagePtr& message)
{
    const uint32_t playerId = message->getU32();
    const int serverBeat = message->getU16();
    // Held back until the whole body is read and a local player is found, so a failed read leaves
    // the global formula as it was.
    std::optional<SpeedFormula> formula;
    if(g_features.has(feature::SpeedFormula)) {
        formula.emplace();
        formula->a = message->getDouble();
        formula->b = message->getDouble();
        formula->c = message->getDouble();
    }
    const bool canReportBugs = message->getU8() != 0;
    const int protocolVersion = sessionProtocolVersion();
    // The two version bytes add up: protocol 1053 has neither, 1055 has one and 1060 has both.
    // Their values are dropped.
    if(protocolVersion >= 1054)
        message->getU8();
    if(protocolVersion >= 1058)
        message->getU8();
    if(g_features.has(feature::StoreInit)) {
        const std::string url = message->getString();
        const int packages = message->getU16();
        // Listeners run in mid-body, before the new player id and speed formula are applied. If
        // goesOnAfter returns false, the remaining fields stay unread and nothing is applied.
        if(!goesOnAfter([&] { raiseGameEvent("onStoreInit", url, packages); }))
            return;
    }
    if(g_features.has(feature::NewLayout)) {
        message->getU8();
        if(protocolVersion >= 1215)
            message->getU8();
    }
    // Nothing applies without a local player (a script's protocol while the game is offline).
    if(!m_localPlayer) {
        logNoLocalPlayer("ProtocolGame::parseLogin");
        return;
    }
    // The id and formula are set first, so processLogin already works with the new values.
    m_localPlayer->setId(playerId);
    if(formula)
        g_speedFormula = *formula;
    m_responses->processLogin(serverBeat, canReportBugs);
}

// Opcode 15 is not above GameStartOpcodeAbove, so the parse loop does not start the game for it.
// The start happens here unless an earlier command has already done it.
void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    if(!goesOnAfter([this] { m_responses->processEnterGame(); }))
        return;
    if(!m_gameInitialized) {
        m_responses->processGameStart();
        m_gameInitialized = true;
    }
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& message) { m_responses->processUpdateNeeded(message->getString()); }

void ProtocolGame::parseLoginError(const InputMessagePtr& message) { m_responses->processLoginError(message->getString()); }

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& message) { m_responses->processLoginAdvice(message->getString()); }

void ProtocolGame::parseLoginWait(const InputMessagePtr& message)
{
    // Read into locals because C++ does not fix the order in which call arguments are evaluated.
    const std::string text = message->getString();
    const int time = message->getU8();
    m_responses->processLoginWait(text, time);
}

// A zero byte is passed on as true, any other value as false.
void ProtocolGame::parseLoginToken(const InputMessagePtr& message) { m_responses->processLoginToken(message->getU8() == 0); }

// ClassicPing swaps the roles of opcodes 29 and 30, so this handler and parsePing30 must change
// together.
void ProtocolGame::parsePing29(const InputMessagePtr&)
{
    if(g_features.has(feature::ClassicPing))
        m_responses->processPing();
    else
        m_responses->processPingBack();
}

void ProtocolGame::parsePing30(const InputMessagePtr&)
{
    if(g_features.has(feature::ClassicPing))
        m_responses->processPingBack();
    else
        m_responses->processPing();
}

void ProtocolGame::parseChallenge(const InputMessagePtr& message)
{
    const uint32_t timestamp = message->getU32();
    const uint8_t random = message->getU8();
    sendLoginPacket(timestamp, random);
}

void ProtocolGame::parseNewPing(const InputMessagePtr& message) { m_responses->processNewPing(message->getU32()); }

void ProtocolGame::parseWalkId(const InputMessagePtr& message)
{
    const uint32_t value = message->getU32();
    // The counter is only ever raised here: at 7, a received 5 leaves it at 7 and a 9 makes it 9.
    if(value > s_walkCounters.steps)
        s_walkCounters.steps = value;
}

void ProtocolGame::parseWorldLight(const InputMessagePtr& message)
{
    // Starts from the current light so that only intensity and color are replaced.
    Light light = g_map.getLight();
    light.intensity = message->getU8();
    light.color = message->getU8();
    g_map.setLight(light);
}

void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& message)
{
    // Read before the player is looked up, so the body is consumed even when there is none.
    const int slot = message->getU8();
    if(const LocalPlayerPtr player = g_session.localPlayer)
        player->setInventoryItem(slot, nullptr);
    else
        logNoLocalPlayer("ProtocolGame::parseRemoveInventoryItem");
}

// The width of the field depends on the features, and the 32-bit form wins if both are on. Reading
// the wrong width would leave the next opcode misplaced.
void ProtocolGame::parsePlayerState(const InputMessagePtr& message)
{
    uint32_t states;
    if(g_features.has(feature::U32PlayerStates))
        states = message->getU32();
    else if(g_features.has(feature::U16PlayerStates))
        states = message->getU16();
    else
        states = message->getU8();
    if(const LocalPlayerPtr player = m_localPlayer)
        player->setStates(static_cast<int32_t>(states));
    else
        logNoLocalPlayer("ProtocolGame::parsePlayerState");
}

void ProtocolGame::parseWalkWait(const InputMessagePtr& message)
{
    const int millis = message->getU16();
    if(m_localPlayer)
        m_localPlayer->lockWalk(millis);
    else
        logNoLocalPlayer("ProtocolGame::parseWalkWait");
}
