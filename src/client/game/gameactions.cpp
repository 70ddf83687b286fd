#include "game.h"

namespace {

constexpr int FeatureAttackSequence = 32;
constexpr int VersionAttackSeqIsId = 963;
constexpr uint8_t FollowOpcode = 162;

} // namespace

void Game::advanceAttackSeq(const CreaturePtr& target)
{
    if(m_protocolVersion < VersionAttackSeqIsId)
        ++m_attackSeq;
    else if(target)
        m_attackSeq = target->getId();
}

void Game::cancelAttack()
{
    setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    advanceAttackSeq(nullptr);
    m_attackPingId = 0;
}

void Game::follow(CreaturePtr creature)
{
    if(!canPerformGameAction())
        return;
    if(creature && creature == m_localPlayer)
        return;
    // Following the followed creature again cancels.
    const CreaturePtr target = creature == m_followingCreature ? nullptr : creature;
    if(target && isAttacking())
        cancelAttack();
    setFollowingCreature(target);
    m_localPlayer->stopAutoWalk();
    advanceAttackSeq(target);

    const auto message = stdext::make_shared_object<OutputMessage>();
    message->addU8(FollowOpcode);
    message->addU32(target ? target->getId() : 0);
    if(getFeature(FeatureAttackSequence))
        message->addU32(m_attackSeq);
    m_protocolGame->send(message);
}
