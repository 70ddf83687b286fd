/*
 * Handles the server's replies that refuse or undo a step or an attack. Each handler reads its
 * fields in wire order and then calls m_responses; the walk handlers also need a local player and
 * log when there is none. Two of them keep s_walkCounters up to date, a static that all
 * ProtocolGame objects share.
 */
#include "protocolgame.h"
#include "protocolgamechecks.h"

#include <client/things/sessionstate.h>

#include <framework/core/logger.h>

namespace {

using protocolchecks::logNoLocalPlayer;

Qln::Direction readDirection(const InputMessagePtr& message) { return static_cast<Qln::Direction>(message->getU8()); }

} // namespace

constinit WalkCounters ProtocolGame::s_walkCounters;

void ProtocolGame::addWalkingOpcodes(OpcodeTable& table)
{
    // Opcodes 69 and 70 are tied to NewWalking, while 181 is registered without a feature and
    // checks the flag in its handler.
    table.handle(69, &ProtocolGame::parseWalkCancel, feature::NewWalking);
    table.handle(70, &ProtocolGame::parsePredictiveCancelWalk, feature::NewWalking);
    table.handle(163, &ProtocolGame::parseCancelAttack);
    table.handle(181, &ProtocolGame::parseCancelWalk);
}

void ProtocolGame::parseWalkCancel(const InputMessagePtr& message)
{
    const Qln::Direction direction = readDirection(message);
    ++s_walkCounters.steps;
    if(const LocalPlayerPtr player = g_session.localPlayer)
        m_responses->processWalkCancel(player, direction);
    else
        logNoLocalPlayer("ProtocolGame::parseWalkCancel");
}

// The cancel is counted before the player check, so the number passed on also includes cancels
// that came without a local player.
void ProtocolGame::parsePredictiveCancelWalk(const InputMessagePtr& message)
{
    Position position;
    position.x = message->getU16();
    position.y = message->getU16();
    position.z = message->getU8();
    const Qln::Direction direction = readDirection(message);
    const uint32_t counter = ++s_walkCounters.predictiveCancels;
    const LocalPlayerPtr player = g_session.localPlayer;
    if(!player) {
        logNoLocalPlayer("ProtocolGame::parsePredictiveCancelWalk");
        return;
    }
    // Asked before the response runs, because the response may change the player's pending steps.
    const bool predicted = player->hasPreWalkTo(position);
    m_responses->processPredictiveCancelWalk(player, position, static_cast<int32_t>(counter), direction);
    if(predicted)
        ++s_walkCounters.steps;
}

void ProtocolGame::parseCancelWalk(const InputMessagePtr& message)
{
    const Qln::Direction direction = readDirection(message);
    // With the new walking the server refuses through opcode 69.
    if(g_features.has(feature::NewWalking))
        return;
    if(const LocalPlayerPtr player = g_session.localPlayer)
        m_responses->processWalkCancel(player, direction);
    else
        logNoLocalPlayer("ProtocolGame::parseCancelWalk");
}

void ProtocolGame::parseCancelAttack(const InputMessagePtr& message)
{
    // Without AttackSequence the message has no number, and 0 is passed on.
    const bool withSequence = g_features.has(feature::AttackSequence);
    m_responses->processCancelAttack(withSequence ? message->getU32() : 0);
}
