/*
 * Turns the server's world messages into changes to the map: tile contents, view moves, effects,
 * missiles and floating texts. A table binds opcodes to parse methods, and each method reads its
 * fields in message order, then hands the result to g_map or to the tile readers. Messages that
 * move the view go through centreViewAt before new tiles are read. m_mapKnown is the state that
 * ties them together: it decides whether the player is placed directly and whether a full
 * description counts as a teleport.
 */
#include "protocolgame.h"
#include "protocolversion.h"
#include "viewcentre.h"

#include <client/things/scriptevents.h>
#include <client/map/map.h>
#include <client/map/thingplace.h>
#include <client/map/timedremovals.h>
#include <client/things/animatedtext.h>
#include <client/things/effect.h>
#include <client/things/localplayer.h>
#include <client/things/luathingcasts.h>
#include <client/things/missile.h>
#include <client/things/featureset.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/graphics/fontmanager.h>
#include <framework/stdext/format.h>
#include <framework/stdext/math.h>

#include <utility>
#include <vector>

namespace {

// Sends the message to the log at error level with the calling method's name as context, and
// returns; callers decide whether to give up on the message or go on.
void logError(const std::string& message, const char* function) { g_logger.logFunc(Fw::LogError, message, function); }

// Ids start at 1 and must stay below the type count, so with 50 effect types 1 to 49 pass while 0
// and 50 fail. The lower bound is tested first, before the cast to an unsigned type.
bool validEffectId(int id) { return id >= 1 && size_t(id) < g_things.getThingTypeCount(ThingCategoryEffect); }
bool validMissileId(int id) { return id >= 1 && size_t(id) < g_things.getThingTypeCount(ThingCategoryMissile); }

// A position moved by signed offsets, x and y wrapping at 16 bits.
Position offsetBy(const Position& from, int dx, int dy)
{
    // The casts do the wrapping: x = 2 with dx = -5 gives 65533, not -3. The floor is kept as it
    // was.
    return Position(uint16_t(from.x + dx), uint16_t(from.y + dy), from.z);
}

// Id and path are set here, before the caller adds the missile to the map. The caller must have
// checked the id with validMissileId, as nothing here does.
MissilePtr newMissile(int id, const Position& from, const Position& to)
{
    MissilePtr missile = Missile::create();
    missile->setId(static_cast<uint32_t>(id));
    timedremovals::setMissilePath(missile, from, to);
    return missile;
}

// The effect list's entry kinds.
enum EffectEntry : uint8_t { EffectListEnd = 0, EffectDelay = 1, EffectSound = 2, EffectPlain = 3, MissileOut = 4, MissileIn = 5 };

} // namespace

// The numbers are the opcodes on the wire, so changing one breaks agreement with the server. Each
// parse method must consume exactly its own message's fields, or the next opcode is read from the
// wrong byte.
void ProtocolGame::addWorldOpcodes(OpcodeTable& table)
{
    table.handle(52, &ProtocolGame::parseAnimatedTextEx);
    table.handle(75, &ProtocolGame::parseFloorDescription);
    table.handle(100, &ProtocolGame::parseMapDescription);
    table.handle(101, &ProtocolGame::parseMapMoveNorth);
    table.handle(102, &ProtocolGame::parseMapMoveEast);
    table.handle(103, &ProtocolGame::parseMapMoveSouth);
    table.handle(104, &ProtocolGame::parseMapMoveWest);
    table.handle(105, &ProtocolGame::parseUpdateTile);
    table.handle(106, &ProtocolGame::parseTileAddThing);
    table.handle(107, &ProtocolGame::parseTileTransformThing);
    table.handle(108, &ProtocolGame::parseTileRemoveThing);
    table.handle(109, &ProtocolGame::parseCreatureMove);
    table.handle(131, &ProtocolGame::parseMagicEffect);
    table.handle(132, &ProtocolGame::parseAnimatedText);
    table.handle(133, &ProtocolGame::parseDistanceMissile);
    table.handle(190, &ProtocolGame::parseFloorChangeUp);
    table.handle(191, &ProtocolGame::parseFloorChangeDown);
}

void ProtocolGame::centreViewAt(const Position& centre)
{
    // The pull runs after the message: the protocol is held until then.
    centreView(centre, [self = ProtocolGamePtr(this)](const LocalPlayerPtr& player) {
        // Reports where the player stands when the callback runs, which need not be the centre
        // that was asked for.
        self->m_responses->processPlayerMove(player, player->getPosition());
    });
}

// Without a local player this yields a default Position, so callers can compare and pass on the
// result without a null check.
Position ProtocolGame::localPlayerPosition() const { return m_localPlayer ? m_localPlayer->getPosition() : Position(); }

// The caller reads old before calling, because this may move the player and the earlier position
// would then be lost. The view is centred in either case, even when the player is not moved.
void ProtocolGame::placeLocalPlayer(const Position& pos, const Position& old)
{
    // Before the map is known nothing else places the player; later the
    // description's own records do, and centreViewAt puts right one they left out.
    if(!m_mapKnown && m_localPlayer && pos != old) {
        m_localPlayer->setPosition(pos);
        stopIfSessionEnded();
    }
    centreViewAt(pos);
    stopIfSessionEnded();
}

// The flag is set at once while the events wait in the dispatcher's queue. onMapKnown is queued
// only the first time and ahead of onMapDescription, so scripts get them in that order.
void ProtocolGame::postMapKnownEvents(const char* traceName)
{
    if(!m_mapKnown) {
        g_dispatcher.addEvent(traceName, [] { raiseGameEvent("onMapKnown"); });
        m_mapKnown = true;
    }
    g_dispatcher.addEvent(traceName, [] { raiseGameEvent("onMapDescription"); });
}

void ProtocolGame::raiseTeleport(const Position& newPos, const Position& oldPos)
{
    raiseGameEvent("onTeleport", m_localPlayer, newPos, oldPos);
}

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position pos = readPosition(msg);
    const Position old = localPlayerPosition();
    // Kept so that the first description, which merely puts the player into the world, raises no
    // teleport; later ones do.
    const bool wasKnown = m_mapKnown;
    placeLocalPlayer(pos, old);
    const AwareRange range = g_map.getAwareRangeValues();
    // The area starts at the top left corner of the aware range, and the + 1 counts the centre
    // square itself. With left 8 and right 9 the width is 18, from pos.x - 8 to pos.x + 9.
    setMapDescription(msg, pos.x - range.left, pos.y - range.top, pos.z, range.left + range.right + 1, range.top + range.bottom + 1);
    if(wasKnown) {
        raiseTeleport(pos, old);
        stopIfSessionEnded();
    }
    postMapKnownEvents("ProtocolGame::parseMapDescription");
}

// Describes a single floor. Only the floor the player is on places the player and raises events;
// for another floor just the tiles are read.
void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position pos = readPosition(msg);
    const Position old = localPlayerPosition();
    const uint8_t floor = msg->getU8();
    if(pos.z == floor) {
        placeLocalPlayer(pos, old);
        postMapKnownEvents("ProtocolGame::parseFloorDescription");
        raiseTeleport(pos, old);
        stopIfSessionEnded();
    }
    const AwareRange range = g_map.getAwareRangeValues();
    // The offset is the distance in floors from the player's floor: on floor 7, floor 5 gets 2 and
    // floor 7 gets 0. Skipping starts at 0 because nothing is carried over from an earlier
    // message.
    setFloorDescription(msg, pos.x - range.left, pos.y - range.top, floor, range.left + range.right + 1,
                        range.top + range.bottom + 1, pos.z - floor, 0);
}

// Gives the centre before the move, on which the callers base their one-square shift. It must be
// called first: the position, when present, opens the message, and otherwise the map's centre has
// to be taken before centreViewAt changes it.
Position ProtocolGame::readMoveCentre(const InputMessagePtr& msg)
{
    return g_features.has(feature::MoveCentreInMessage) ? readPosition(msg) : g_map.getCentralPosition();
}

// The message carries just the row that comes into view. With c.y = 100 and top = 6 the new centre
// is at 99 and the row read is y = 93, across the full width.
void ProtocolGame::parseMapMoveNorth(const InputMessagePtr& msg)
{
    const Position c = readMoveCentre(msg);
    const AwareRange r = g_map.getAwareRangeValues();
    centreViewAt(Position(c.x, c.y - 1, c.z));
    stopIfSessionEnded();
    setMapDescription(msg, c.x - r.left, c.y - 1 - r.top, c.z, r.left + r.right + 1, 1);
}

void ProtocolGame::parseMapMoveEast(const InputMessagePtr& msg)
{
    const Position c = readMoveCentre(msg);
    const AwareRange r = g_map.getAwareRangeValues();
    centreViewAt(Position(c.x + 1, c.y, c.z));
    stopIfSessionEnded();
    // One column wide and full height, just past the old right edge: c.x = 100 and right = 9 read
    // x = 110.
    setMapDescription(msg, c.x + 1 + r.right, c.y - r.top, c.z, 1, r.top + r.bottom + 1);
}

void ProtocolGame::parseMapMoveSouth(const InputMessagePtr& msg)
{
    const Position c = readMoveCentre(msg);
    const AwareRange r = g_map.getAwareRangeValues();
    centreViewAt(Position(c.x, c.y + 1, c.z));
    stopIfSessionEnded();
    // The new row lies below the old bottom edge, one square further than c.y + bottom.
    setMapDescription(msg, c.x - r.left, c.y + 1 + r.bottom, c.z, r.left + r.right + 1, 1);
}

void ProtocolGame::parseMapMoveWest(const InputMessagePtr& msg)
{
    const Position c = readMoveCentre(msg);
    const AwareRange r = g_map.getAwareRangeValues();
    centreViewAt(Position(c.x - 1, c.y, c.z));
    stopIfSessionEnded();
    setMapDescription(msg, c.x - 1 - r.left, c.y - r.top, c.z, 1, r.top + r.bottom + 1);
}

void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg) { changeFloor(msg, -1); }

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg) { changeFloor(msg, 1); }

// dz is -1 for up and 1 for down. From here on pos has the old x and y but the new floor, and the
// tile areas and offsets below count on that mix.
void ProtocolGame::changeFloor(const InputMessagePtr& msg, int dz)
{
    Position pos = readMoveCentre(msg);
    pos.z = int16_t(pos.z + dz);
    // Up is one square south-east, down one north-west.
    const Position newCentre(pos.x - dz, pos.y - dz, pos.z);
    centreViewAt(newCentre);
    stopIfSessionEnded();
    raiseTeleport(newCentre, pos);
    stopIfSessionEnded();

    // The floors that come into view, each with its diagonal offset.
    std::vector<std::pair<int, int>> floors;
    // Each offset is the floor left behind minus the floor read, since the areas start from the
    // old x and y. Coming up from 8 to 7 reads floors 5 to 0 with offsets 3 to 8; going from 10 to
    // 9 reads floor 7 with 3. The order of the list is the order of the data in the message.
    if(dz < 0 && pos.z == 7) {
        for(int floor = 5; floor >= 0; --floor)
            floors.emplace_back(floor, 8 - floor);
    } else if(dz < 0 && pos.z > 7) {
        floors.emplace_back(pos.z - 2, 3);
    } else if(dz > 0 && pos.z == 8) {
        // Going below 7 brings in three floors at once; further down only the one two below is
        // new. The bound of 13 keeps that floor at 15 or less. In the remaining cases the list
        // stays empty and no tiles are read.
        floors = {{8, -1}, {9, -2}, {10, -3}};
    } else if(dz > 0 && pos.z > 8 && pos.z <= 13) {
        floors.emplace_back(pos.z + 2, -3);
    }
    const AwareRange r = g_map.getAwareRangeValues();
    int skip = 0;
    // The returned skip count goes into the next call, so a run of skipped tiles can continue from
    // one floor to the next.
    for(const auto& [floor, offset] : floors)
        skip = setFloorDescription(msg, pos.x - r.left, pos.y - r.top, floor, r.left + r.right + 1, r.top + r.bottom + 1, offset, skip);
}

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg) { setTileDescription(msg, readPosition(msg)); }

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position pos = readPosition(msg);
    // -1 means the message gave no stack position. The byte comes before the thing's own data, so
    // it has to be read first.
    const int stackPos = g_features.has(feature::TileAddStackPos) ? msg->getU8() : -1;
    g_map.addThing(readThing(msg), pos, stackPos);
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    constexpr const char* Context = "ProtocolGame::parseTileTransformThing";
    const ThingPtr thing = readMappedThing(msg);
    // The replacement is read before the check on the old thing, so the message is fully consumed
    // even when there is nothing to replace.
    const ThingPtr newThing = readThing(msg);
    if(!thing) {
        logError("no thing", Context);
        return;
    }
    // Position and stack position are taken while the thing is still on its tile; the replacement
    // then goes into the same slot.
    const Position pos = thing->getPosition();
    const int stackPos = thingplace::stackPosOf(*thing);
    if(!g_map.removeThing(thing)) {
        logError("unable to remove thing", Context);
        return;
    }
    stopIfSessionEnded();
    g_map.addThing(newThing, pos, stackPos);
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    constexpr const char* Context = "ProtocolGame::parseTileRemoveThing";
    const ThingPtr thing = readMappedThing(msg);
    if(!thing) {
        logError("no thing", Context);
        return;
    }
    if(!g_map.removeThing(thing))
        logError("unable to remove thing", Context);
}

// Moves a creature by taking it off its tile and adding the same object at the new one. The fields
// are read before the checks, so a failed lookup leaves the message fully consumed.
void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    constexpr const char* Context = "ProtocolGame::parseCreatureMove";
    const ThingPtr thing = readMappedThing(msg);
    const Position newPos = readPosition(msg);
    const uint16_t stepDuration = g_features.has(feature::NewWalking) ? msg->getU16() : 0;
    if(!thing || !thing->isCreature()) {
        logError("no creature found to move", Context);
        return;
    }
    if(!g_map.removeThing(thing)) {
        logError("unable to remove creature", Context);
        return;
    }
    stopIfSessionEnded();
    const CreaturePtr creature(static_cast<Creature*>(thing.get()));
    // Both settings must be in place before addThing puts the creature on its new tile. Without
    // NewWalking the duration passed is 0.
    creature->allowAppearWalk();
    creature->setStepDurationOverride(stepDuration);
    g_map.addThing(creature, newPos, -1);
}

// Two layouts share the leading shader string and position. The newer one is a list of entries
// ended by a zero byte; the other holds a single effect id.
void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    constexpr const char* Context = "ProtocolGame::parseMagicEffect";
    const std::string shader = msg->getString();
    const Position pos = readPosition(msg);
    if(g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1203) {
        for(uint8_t entry = msg->getU8(); entry != EffectListEnd; entry = msg->getU8()) {
            switch(entry) {
            case EffectDelay:
            case EffectSound:
                // The operand byte is read and dropped to reach the next entry.
                msg->getU8();
                break;
            case EffectPlain: {
                const int id = msg->getU8();
                if(!validEffectId(id)) {
                    logError(stdext::format("invalid effect id %d", id), Context);
                    // Leaves the switch, not the loop, so one bad id costs only its own entry and
                    // the rest of the list is still read.
                    break;
                }
                EffectPtr effect = Effect::create();
                effect->setId(static_cast<uint32_t>(id));
                g_map.addThing(effect, pos, -1);
                stopIfSessionEnded();
                break;
            }
            case MissileOut:
            case MissileIn: {
                const int id = msg->getU8();
                // Offsets are signed bytes, so 253 means -3. They are read before the id is
                // checked to keep the list aligned.
                const auto dx = static_cast<int8_t>(msg->getU8());
                const auto dy = static_cast<int8_t>(msg->getU8());
                if(!validMissileId(id)) {
                    logError(stdext::format("invalid missile id %d", id), Context);
                    break;
                }
                const Position other = offsetBy(pos, dx, dy);
                // With pos.x = 100 and dx = -3, MissileOut travels from 100 to 97 and MissileIn
                // from 97 to 100. Both are added to the map at pos.
                g_map.addThing(entry == MissileOut ? newMissile(id, pos, other) : newMissile(id, other, pos), pos, -1);
                stopIfSessionEnded();
                break;
            }
            default: break;
            }
        }
        return;
    }
    const int id = g_features.has(feature::U16EffectIds) ? msg->getU16() : msg->getU8();
    if(!validEffectId(id)) {
        logError(stdext::format("invalid effect id %d", id), Context);
        return;
    }
    EffectPtr effect = Effect::create();
    effect->setId(static_cast<uint32_t>(id));
    effect->setShader(shader);
    g_map.addThing(effect, pos, -1);
}

// The id is one or two bytes wide depending on the feature, and the shader is read before the id
// is checked, so a rejected missile still uses up its message.
void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    const Position from = readPosition(msg);
    const Position to = readPosition(msg);
    const int id = g_features.has(feature::U16MissileIds) ? msg->getU16() : msg->getU8();
    const std::string shader = msg->getString();
    if(!validMissileId(id)) {
        logError(stdext::format("invalid missile id %d", id), "ProtocolGame::parseDistanceMissile");
        return;
    }
    MissilePtr missile = newMissile(id, from, to);
    missile->setShader(shader);
    g_map.addThing(missile, from, -1);
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position pos = readPosition(msg);
    const uint8_t color = msg->getU8();
    // The font name sits between colour and text and is present only with the feature. Left empty,
    // it keeps the text's own font.
    const std::string font = g_features.has(feature::AnimatedTextFont) ? msg->getString() : std::string();
    const std::string text = msg->getString();
    const std::string shader = msg->getString();
    AnimatedTextPtr animatedText = stdext::make_shared_object<AnimatedText>();
    animatedText->setColor(Color::from8bit(color));
    animatedText->setText(text);
    animatedText->setShader(shader);
    if(!font.empty())
        animatedText->getCachedText().setFont(g_fonts.getFont(font));
    g_map.addThing(animatedText, pos, -1);
}

// Like parseAnimatedText but without a font field, and with a random shift between -16 and 16 on
// both axes, which spreads out texts that appear on the same square.
void ProtocolGame::parseAnimatedTextEx(const InputMessagePtr& msg)
{
    const Position pos = readPosition(msg);
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    const std::string shader = msg->getString();
    AnimatedTextPtr animatedText = stdext::make_shared_object<AnimatedText>();
    animatedText->setOffset(Point(stdext::random_range(-16, 16), stdext::random_range(-16, 16)));
    animatedText->setColor(Color::from8bit(color));
    animatedText->setText(text);
    animatedText->setShader(shader);
    g_map.addThing(animatedText, pos, -1);
}
