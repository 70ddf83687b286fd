/*
 * Turns the player's actions on things, containers and creatures into messages for the game
 * server. The methods first ask canPerformGameAction() and check their pointers, and a call that
 * fails these checks sends nothing. Use actions also raise a script event after the message.
 * Attack and follow share the sequence m_attackSeq, and starting one ends the other through its
 * cancel method. Their steps run scripts that may change the session or the target, so both are
 * checked again between steps.
 */
#include "clientmessage.h"
#include "game.h"
#include <client/things/scriptevents.h>

#include <client/map/thingplace.h>
#include <client/map/tile.h>
#include <client/protocol/protocolversion.h>
#include <client/things/item.h>
#include <client/things/luathingcasts.h>
#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <algorithm>

namespace {

constexpr int VersionLookByCreatureId = 961;
constexpr int VersionAttackSeqIsId = 963;
constexpr int VersionUseOnCreature = 780;
// Goes out in place of a creature's own id where a message names its target by position and stack
// position, as in move() and useWithTile().
constexpr uint32_t CreatureThingId = 99;
constexpr uint8_t AttackOpcode = 161;
constexpr uint8_t FollowOpcode = 162;
constexpr uint8_t LookByCreatureIdOpcode = 141;
constexpr uint8_t CancelAttackAndFollowOpcode = 190;
constexpr uint8_t SeekInContainerOpcode = 204;
// Used as the z of a destination by moveToParentContainer(), where it is a marker and not a map
// floor.
constexpr int ParentContainerFloor = 254;
constexpr int ExtensionUnchanged = 255;

// Things off the map go out at the inventory position.
Position usePosition(const ThingPtr& thing)
{
    const Position position = thing->getPosition();
    return position.isValid() ? position : Position(65535, 0, 0);
}

const Position InventoryPosition(65535, 0, 0);

} // namespace

// Sends a creature's id alone when the caller asks for it and the protocol is 961 or newer. In
// other cases the thing is named by position, id and stack position, so byCreatureId has no effect
// on an item or on an older protocol.
void Game::look(const ThingPtr& thing, bool byCreatureId)
{
    if(!canPerformGameAction() || !thing)
        return;
    if(thing->isCreature() && byCreatureId && sessionProtocolVersion() >= VersionLookByCreatureId) {
        const OutputMessagePtr message = newClientMessage(LookByCreatureIdOpcode);
        message->addU32(thing->getId());
        m_protocolGame->send(message);
        return;
    }
    m_protocolGame->sendLook(thing->getPosition(), static_cast<int>(thing->getId()), thingplace::stackPosOf(*thing));
}

// A move to the place where the thing already is sends nothing. A count below 1 goes out as 1, so
// a caller with no count can pass 0.
void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    if(!canPerformGameAction() || !thing || thing->getPosition() == toPos)
        return;
    const uint32_t id = thing->isCreature() ? CreatureThingId : thing->getId();
    m_protocolGame->sendMove(thing->getPosition(), static_cast<int>(id), thingplace::stackPosOf(*thing), toPos, std::max(count, 1));
}

// Takes the place of move() when the caller has numbers and no thing. The values go out as given:
// a count of 0 stays 0, and equal positions are still sent.
void Game::moveRaw(const Position& pos, int thingId, int stackPos, const Position& toPos, int count)
{
    if(!canPerformGameAction())
        return;
    m_protocolGame->sendMove(pos, thingId, stackPos, toPos, count);
}

// Rejects a count of 0 or less, which move() would raise to 1.
void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    if(!canPerformGameAction() || !thing || count <= 0)
        return;
    const Position position = thing->getPosition();
    // Only z changes: a thing at (65535, 64, 3) is sent to (65535, 64, 254).
    move(thing, Position(static_cast<uint16_t>(position.x), static_cast<uint16_t>(position.y), ParentContainerFloor), count);
}

void Game::rotate(const ThingPtr& thing)
{
    if(!canPerformGameAction() || !thing)
        return;
    m_protocolGame->sendRotateItem(thing->getPosition(), static_cast<int>(thing->getId()), thingplace::stackPosOf(*thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if(!canPerformGameAction() || !thing)
        return;
    m_protocolGame->sendWrapItem(thing->getPosition(), static_cast<int>(thing->getId()), thingplace::stackPosOf(*thing));
}

void Game::use(const ThingPtr& thing)
{
    if(!canPerformGameAction() || !thing)
        return;
    // Position, id and stack position are read once, so the event reports the same values as the
    // message.
    const Position position = usePosition(thing);
    const int id = static_cast<int>(thing->getId());
    const int stackPos = thingplace::stackPosOf(*thing);
    // The last argument is a free container id, chosen as in open() without a previous container.
    m_protocolGame->sendUseItem(position, id, stackPos, findEmptyContainerId());
    raiseGameEvent("onUse", position, id, stackPos, 0);
}

void Game::useInventoryItem(int itemId, int subType)
{
    if(!canPerformGameAction())
        return;
    const uint16_t typeId = static_cast<uint16_t>(itemId);
    // Valid ids run from 1 to one below the number of item types: with 5000 types, 4999 passes
    // while 0 and 5000 send nothing.
    if(typeId < 1 || typeId >= g_things.getThingTypeCount(ThingCategoryItem))
        return;
    // No thing is at hand, so the stack position is 0, and subType fills the argument where use()
    // passes a container id.
    m_protocolGame->sendUseItem(InventoryPosition, itemId, 0, subType);
    raiseGameEvent("onUse", InventoryPosition, itemId, 0, subType);
}

// Names the target either by creature id alone or by position, id and stack position, depending on
// the protocol. The event is the same for both and carries the caller's subType, even when that is
// 0.
void Game::useWith(const ItemPtr& item, const ThingPtr& target, int subType, bool useOnMonster)
{
    if(!canPerformGameAction() || !item || !target)
        return;
    const Position position = usePosition(item);
    const int id = static_cast<int>(item->getId());
    // A subType other than 0 takes the place of the stack position in the message. With 0 the
    // item's real stack position is looked up.
    const int stackPos = subType != 0 ? subType : thingplace::stackPosOf(*item);
    // From protocol 780 on, any creature is named by its id and useOnMonster makes no difference.
    // At 772 a monster is named so if useOnMonster is set, and a player only if the feature
    // UseOnCreatureAnyVersion is on.
    const bool onCreature = (useOnMonster && target->isMonster() && sessionProtocolVersion() < VersionUseOnCreature) ||
                            (target->isCreature() &&
                             (sessionProtocolVersion() >= VersionUseOnCreature || g_features.has(feature::UseOnCreatureAnyVersion)));
    if(onCreature)
        m_protocolGame->sendUseOnCreature(position, id, stackPos, target->getId());
    else
        m_protocolGame->sendUseItemWith(position, id, stackPos, target->getPosition(), static_cast<int>(target->getId()),
                                        thingplace::stackPosOf(*target));
    raiseGameEvent("onUseWith", position, id, target, subType);
}

// Lets the tile pick the target and sends the tile's own position. Unlike useWith(), a creature
// here is also named by position, never by its id.
void Game::useWithTile(const ItemPtr& item, const TilePtr& tile, int subType)
{
    if(!canPerformGameAction() || !item || !tile)
        return;
    const ThingPtr target = tile->getTopUseWithCreature();
    if(!target)
        return;
    const Position position = usePosition(item);
    const int id = static_cast<int>(item->getId());
    const int stackPos = subType != 0 ? subType : thingplace::stackPosOf(*item);
    // The marker 99 is used even when the picked target is no creature but the tile reports one to
    // use with. The stack position and the event still belong to the picked target.
    const uint32_t targetId = target->isCreature() || tile->hasUseWithCreature() ? CreatureThingId : target->getId();
    m_protocolGame->sendUseItemWith(position, id, stackPos, tile->getPosition(), static_cast<int>(targetId),
                                    thingplace::stackPosOf(*target));
    raiseGameEvent("onUseWith", position, id, target, subType);
}

// Needs no item object: the item is named by its id at the inventory position, with subType in the
// stack position's place. A creature target is named by its id whatever the protocol version,
// unlike in useWith().
void Game::useInventoryItemWith(int itemId, const ThingPtr& target, int subType)
{
    if(!canPerformGameAction() || !target)
        return;
    if(target->isCreature())
        m_protocolGame->sendUseOnCreature(InventoryPosition, itemId, subType, target->getId());
    else
        m_protocolGame->sendUseItemWith(InventoryPosition, itemId, subType, target->getPosition(),
                                        static_cast<int>(target->getId()), thingplace::stackPosOf(*target));
    raiseGameEvent("onUseWith", InventoryPosition, itemId, target, subType);
}

// Searches the open containers in the order of m_containers and returns the first match, or null
// when none has the item. It sends nothing, so it does not ask canPerformGameAction().
ItemPtr Game::findItemInContainers(uint32_t itemId, int subType)
{
    for(const auto& [id, container] : m_containers) {
        if(!container)
            continue;
        if(ItemPtr item = container->findItemById(itemId, subType))
            return item;
    }
    return nullptr;
}

// Returns the container id put into the request, or -1 when nothing was sent. With
// previousContainer given, its id is used again, so the new container takes its place: previous id
// 2 sends and returns 2. The result does not mean that the server has opened anything yet.
int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if(!canPerformGameAction() || !item)
        return -1;
    const int containerId = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<int>(item->getId()), thingplace::stackPosOf(*item), containerId);
    return containerId;
}

void Game::openParent(const ContainerPtr& container)
{
    if(!canPerformGameAction() || !container)
        return;
    m_protocolGame->sendUpContainer(container->getId());
}

// Only asks the server: m_containers is not changed here, and the same holds for openParent() and
// refreshContainer().
void Game::close(const ContainerPtr& container)
{
    if(!canPerformGameAction() || !container)
        return;
    m_protocolGame->sendCloseContainer(container->getId());
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if(!canPerformGameAction() || !container)
        return;
    m_protocolGame->sendRefreshContainer(container->getId());
}

// The message holds the container id in one byte and the index in two, so callers must keep them
// within 0 to 255 and 0 to 65535. Without the pagination feature nothing is sent.
void Game::seekInContainer(int containerId, int index)
{
    if(!canPerformGameAction() || !g_features.has(feature::ContainerPagination))
        return;
    const OutputMessagePtr message = newClientMessage(SeekInContainerOpcode);
    message->addU8(static_cast<uint8_t>(containerId));
    message->addU16(static_cast<uint16_t>(index));
    m_protocolGame->send(message);
}

void Game::equipItem(const ItemPtr& item)
{
    if(!canPerformGameAction() || !item)
        return;
    m_protocolGame->sendEquipItem(static_cast<int>(item->getId()), item->getCountOrSubType());
}

void Game::equipItemId(int itemId, int countOrSubType)
{
    if(!canPerformGameAction())
        return;
    m_protocolGame->sendEquipItem(itemId, countOrSubType);
}

void Game::requestItemInfo(const ItemPtr& item, int index)
{
    if(!canPerformGameAction() || !item)
        return;
    m_protocolGame->sendRequestItemInfo(static_cast<int>(item->getId()), item->getSubType(), index);
}

void Game::browseField(const Position& pos)
{
    if(!canPerformGameAction())
        return;
    m_protocolGame->sendBrowseField(pos);
}

// Below protocol 963 the sequence counts up with each call, also for a null target. From 963 on it
// is the target's id, and a null target leaves the last id in place. Call it before
// sendCreatureRequest(), which sends the value.
void Game::advanceAttackSeq(const CreaturePtr& target)
{
    if(sessionProtocolVersion() < VersionAttackSeqIsId)
        ++m_attackSeq;
    else if(target)
        m_attackSeq = target->getId();
}

// Writes the target's id, or 0 for no target, and then the sequence if the feature is on. The
// server reads these fields by order, so the sequence must stay last.
void Game::sendCreatureRequest(uint8_t opcode, const CreaturePtr& target)
{
    const OutputMessagePtr message = newClientMessage(opcode);
    message->addU32(target ? target->getId() : 0);
    if(g_features.has(feature::AttackSequence))
        message->addU32(m_attackSeq);
    m_protocolGame->send(message);
}

// Sets the new target locally, then tells the server. A null creature means no target. With cancel
// set, the local state and the sequence change but no message is sent.
void Game::attack(CreaturePtr creature, bool cancel)
{
    if(!canPerformGameAction())
        return;
    if(creature && creature == g_session.localPlayer)
        return;
    // Attacking the attacked creature again cancels.
    if(creature == m_attackingCreature)
        creature = nullptr;
    // Each step raises events: a handler may end the session or attack another creature.
    const uint64_t session = m_sessionNumber;
    // The lambda holds creature by reference and is made after the toggle above, so it compares
    // with the final target, which may be null.
    const auto stillThisAttack = [&] { return canStillAct(session) && m_attackingCreature == creature; };
    if(creature && isFollowing())
        cancelFollow();
    // m_attackingCreature still has its old value here, so only the session can be checked.
    if(!canStillAct(session))
        return;
    setAttackingCreature(creature);
    if(!stillThisAttack())
        return;
    const LocalPlayerPtr player = g_session.localPlayer;
    player->stopAutoWalk();
    if(!stillThisAttack())
        return;
    // Comes after the last check: if a handler started another attack, that call has already
    // advanced the sequence, and advancing it again would put it out of step.
    advanceAttackSeq(creature);
    // Cleared before the cancel return, so that a cancelled attack no longer waits for a ping.
    m_attackPingId = 0;
    if(cancel)
        return;

    // The classic ping tells when the server has taken the attack.
    if(creature && !m_camPlayer && g_features.has(feature::ClassicPing) && !g_features.has(feature::AttackSequence)) {
        // The id is the number of this ping in the count: after 7 pings it is 8, and
        // processPingBack() clears it when the eighth answer arrives.
        m_attackPingId = ++m_pingsSent;
        m_pingTimer.restart();
        m_protocolGame->sendPing();
    }
    sendCreatureRequest(AttackOpcode, creature);
}

// Sends no message of its own. follow() can use it because its follow request goes out right
// after.
void Game::cancelAttack() { attack(nullptr, true); }

void Game::processCancelAttack(uint32_t sequence)
{
    // Without a sequence, an attack still waiting for its ping is newer than this cancel.
    if(!g_features.has(feature::AttackSequence) && m_attackPingId != 0)
        return;
    // A sequence of 0 fits any attack. Otherwise it must be the current one: with m_attackSeq at
    // 12, a cancel for 11 is for an earlier attack and is ignored.
    if(!isAttacking() || (sequence != 0 && sequence != m_attackSeq))
        return;
    cancelAttack();
}

// Works like attack(), but has no silent form: a null creature also sends a request, with id 0.
void Game::follow(CreaturePtr creature)
{
    if(!canPerformGameAction())
        return;
    if(creature && creature == g_session.localPlayer)
        return;
    // Following the followed creature again cancels.
    if(creature == m_followingCreature)
        creature = nullptr;
    // Each step raises events: a handler may end the session or follow another creature.
    const uint64_t session = m_sessionNumber;
    const auto stillThisFollow = [&] { return canStillAct(session) && m_followingCreature == creature; };
    // This also advances the sequence. Below protocol 963, following while attacking at sequence 4
    // makes it 5 here and 6 for the follow request.
    if(creature && isAttacking())
        cancelAttack();
    if(!canStillAct(session))
        return;
    setFollowingCreature(creature);
    if(!stillThisFollow())
        return;
    const LocalPlayerPtr player = g_session.localPlayer;
    player->stopAutoWalk();
    if(!stillThisFollow())
        return;
    advanceAttackSeq(creature);
    sendCreatureRequest(FollowOpcode, creature);
}

// Sends a follow request with id 0, so attack() puts out two messages when it replaces a follow.
void Game::cancelFollow() { follow(nullptr); }

// Ends both with one message. It sets the creatures directly, because cancelFollow() would send
// its own request and both cancel methods would advance the sequence.
void Game::cancelAttackAndFollow()
{
    if(!canPerformGameAction())
        return;
    m_attackPingId = 0;
    // The handlers of each change may end the session.
    const uint64_t session = m_sessionNumber;
    if(isFollowing())
        setFollowingCreature(nullptr);
    // The first handler may have ended the session, and then this change is skipped too.
    if(isAttacking() && canStillAct(session))
        setAttackingCreature(nullptr);
    if(!canStillAct(session))
        return;
    const LocalPlayerPtr player = g_session.localPlayer;
    player->stopAutoWalk();
    if(!canStillAct(session))
        return;
    m_protocolGame->send(newClientMessage(CancelAttackAndFollowOpcode));
    raiseGameEvent("onCancelAttackAndFollow");
}

void Game::mount(bool on)
{
    if(!canPerformGameAction())
        return;
    // Only the first of the six values, the mount, is set to 1 or 0. The other five carry the
    // marker 255.
    m_protocolGame->sendOutfitExtensionStatus(on ? 1 : 0, ExtensionUnchanged, ExtensionUnchanged, ExtensionUnchanged,
                                              ExtensionUnchanged, ExtensionUnchanged);
}

void Game::setOutfitExtensions(int mount, int wings, int aura, int shader, int healthBar, int manaBar)
{
    if(!canPerformGameAction())
        return;
    m_protocolGame->sendOutfitExtensionStatus(mount, wings, aura, shader, healthBar, manaBar);
}
