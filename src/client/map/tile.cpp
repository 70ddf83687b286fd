/*
 * Keeps the stack of things on one map square and answers which of them is looked at, used, moved
 * or in the way. Things enter through place and leave through removeThing or the quieter bulk
 * removals; each of these also keeps m_otherThings, the count of stack entries that are not item
 * objects, and drops the kept path facts. Effects live in a list of their own. The getters scan
 * the stack from the front, where the ground lies, and refreshPathFacts gathers the walking
 * answers in one pass.
 */
#include "tile.h"
#include "map.h"
#include "mapposition.h"
#include "timedremovals.h"

#include <client/things/scriptevents.h>
#include <client/things/localplayer.h>
#include <client/things/sessionstate.h>
#include <client/things/spritemanager.h>
#include <client/things/stackthing.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace {

constexpr int StackPositionUnset = 255;
constexpr int StackPositionAppend = -2;
constexpr int VersionCreaturesOnTop = 854;
constexpr int MaxTimer = 300000;
constexpr size_t SmallStack = 4;

// Ground, border, bottom and top things: the parts of the square itself.
bool isGroundLike(ThingType* type)
{
    return type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop();
}

bool isCommon(Thing& thing)
{
    return !isGroundLike(thing.getRawThingType()) && !thing.isCreature();
}

// A creature that keeps others off the square it stands on.
bool blocksSquare(const ThingPtr& thing)
{
    // The local player does not block its own way. A creature for which asCreature gives null
    // counts as blocking.
    if(!thing->isCreature() || thing->isLocalPlayer())
        return false;
    const Creature* creature = Tile::asCreature(thing);
    return !creature || !creature->isPassable();
}

// Walking creatures of the eight squares around whose last step left `from`.
template<class Visit>
void forEachCreatureLeaving(const Position& from, Visit visit)
{
    // A walking creature is looked for in the stack it steps into, so for a step of one square the
    // eight neighbours are enough. The visitor must not change a stack, because the loop is
    // iterating over it.
    for(int dx = -1; dx <= 1; ++dx) {
        for(int dy = -1; dy <= 1; ++dy) {
            if(dx == 0 && dy == 0)
                continue;
            const TilePtr& tile = g_map.getTile(Position(from.x + dx, from.y + dy, from.z));
            if(!tile)
                continue;
            for(const ThingPtr& thing : tile->getThings()) {
                Creature* creature = Tile::asCreature(thing);
                if(creature && creature->isWalking() && creature->getLastStepFromPosition() == from)
                    visit(creature);
            }
        }
    }
}

} // namespace

Tile::Tile(const Position& position) : m_position(position) {}

Tile::~Tile() = default;

void Tile::addThing(const ThingPtr& thing, int stackPos)
{
    if(thing)
        place(thing, stackPos);
}

// std::as_const picks the copying form of place, which leaves the caller's pointer intact; the
// other branch empties it.
void Tile::addMovedThing(ThingPtr&& thing, int stackPos)
{
    if(!thing)
        return;
    // An item arriving without callbacks runs no script: the stack's reference is the only one it needs.
    if(thing->isItem() && !g_session.tileThingLuaCallback)
        place(std::move(thing), stackPos);
    else
        place(std::as_const(thing), stackPos);
}

// Moves the item in without looking at the callback setting; place still raises onAddThing when
// that is on.
void Tile::addQuietItem(ThingPtr&& item, int stackPos)
{
    if(item)
        place(std::move(item), stackPos);
}

template<class Ptr>
void Tile::place(Ptr&& thing, int stackPos)
{
    forgetPathFacts();
    // Taken before the pointer is forwarded, because a moved-from pointer is empty afterwards; the
    // list's own reference then keeps the thing alive.
    Thing* const added = thing.get();
    const bool effect = added->isEffect();
    if(effect) {
        if(added->getRawThingType()->isTopEffect())
            m_effects.insert(m_effects.begin(), std::forward<Ptr>(thing));
        else
            m_effects.push_back(std::forward<Ptr>(thing));
    } else {
        size_t index;
        if(stackPos < 0 || stackPos == StackPositionUnset) {
            // Decides the side on which the thing joins its equals. In a stack of priorities 0, 1,
            // 5, 5 a new 5 goes to index 2, before the other fives, while a new 1 also goes to
            // index 2, but behind the old 1. StackPositionAppend forces the second way for any
            // priority.
            const int priority = added->getStackPriority();
            const bool append = stackPos == StackPositionAppend || priority <= 3 ||
                                (priority == 4 && g_session.clientVersion >= VersionCreaturesOnTop);
            index = 0;
            while(index < m_things.size()) {
                const int p = m_things[index]->getStackPriority();
                if(append ? p > priority : p >= priority)
                    break;
                ++index;
            }
        } else {
            // A position past the end means the end: 9 on a stack of three things becomes index 3.
            index = std::min(static_cast<size_t>(stackPos), m_things.size());
        }
        // Most stacks hold a few things: one allocation serves them.
        if(m_things.capacity() == 0)
            m_things.reserve(SmallStack);
        m_things.insert(m_things.begin() + static_cast<std::ptrdiff_t>(index), std::forward<Ptr>(thing));
        // Must match the decrement in removeThing, which also runs for the thing pushed out below.
        if(!added->isItemObject())
            ++m_otherThings;

        if(!g_features.has(feature::UnlimitedStack) && m_things.size() > static_cast<size_t>(MaxThings)) {
            // One insertion makes at most one thing too many for a stack within the limit, and it
            // is the last one, at index MaxThings. The local reference keeps it alive for the
            // comparison after its removal.
            const ThingPtr dropped = m_things[MaxThings];
            removeThing(dropped);
            // The thing pushed out is the one just added: it never arrived.
            if(dropped.get() == added)
                return;
        }
    }

    // Set before onAppear and the script event, so that both find the thing at this square.
    added->setPosition(m_position);
    added->onAppear(g_map);
    // An item is neither: it is spared the second kind check.
    if(effect || (!added->isItemObject() && added->isAnimatedText()))
        timedremovals::afterAppearing(ThingPtr(added));
    if(added->getRawThingType()->isTranslucent())
        updateTranslucentLight();
    // An lvalue still holds the thing and is passed on as it is; an rvalue was moved into the
    // list, so a new pointer is made from the raw one.
    if(g_session.tileThingLuaCallback) {
        if constexpr(std::is_lvalue_reference_v<Ptr>)
            raiseObjectEvent(*this, "onAddThing", thing);
        else
            raiseObjectEvent(*this, "onAddThing", ThingPtr(added));
    }
}

// Takes the pointer by value, so the thing outlives its erasure from the list and a caller may
// pass an element of the list itself.
bool Tile::removeThing(ThingPtr thing)
{
    if(!thing)
        return false;
    forgetPathFacts();

    std::vector<ThingPtr>& list = thing->isEffect() ? m_effects : m_things;
    const auto it = std::find(list.begin(), list.end(), thing);
    const bool removed = it != list.end();
    if(removed) {
        if(&list == &m_things && !thing->isItemObject())
            --m_otherThings;
        list.erase(it);
    }

    // Runs even when the thing was not in the list; only the script event and the result depend on
    // that. It follows the erasure, so the light below is worked out from what remains.
    thing->onDisappear();
    if(thing->getRawThingType()->isTranslucent())
        updateTranslucentLight();
    if(removed && g_session.tileThingLuaCallback)
        raiseObjectEvent(*this, "onRemoveThing", thing);
    return removed;
}

void Tile::clean()
{
    // Succeeds only for a stack of items alone with callbacks off. The effects are left alone on
    // either way, and the widget goes on both.
    if(removeItemsWithoutScripts()) {
        removeWidget();
        return;
    }

    // A snapshot, so that handlers which touch the stack cannot keep this going;
    // a usual stack fits on the program stack.
    const size_t count = m_things.size();
    // Longer stacks can occur with UnlimitedStack and need the vector. Things that a handler adds
    // during the loop are not in the snapshot and stay.
    if(count <= size_t(MaxThings)) {
        std::array<ThingPtr, MaxThings> things;
        std::copy(m_things.begin(), m_things.end(), things.begin());
        for(size_t i = 0; i < count; ++i)
            removeThing(std::move(things[i]));
    } else {
        std::vector<ThingPtr> things = m_things;
        for(ThingPtr& thing : things)
            removeThing(std::move(thing));
    }
    removeWidget();
}

// The widget is tested first, so a refusal leaves the stack untouched.
bool Tile::cleanWithoutScripts() { return !m_widget && removeItemsWithoutScripts(); }

// Every reason to refuse is checked before the first removal, so false means nothing has changed.
// An empty stack gives true.
bool Tile::removeItemsWithoutScripts()
{
    if(g_session.tileThingLuaCallback)
        return false;
    // One look at the stack: whether it holds items alone, and any of them translucent.
    bool lightless = true;
    for(const ThingPtr& thing : m_things) {
        if(!thing->isItem())
            return false;
        lightless = lightless && !thing->getRawThingType()->isTranslucent();
    }
    // Items leaving without callbacks run no script: each goes as removeThing
    // takes it, with no snapshot and no reference-count traffic.
    if(lightless) {
        // Nothing sees the stack meanwhile: taken whole, in order, its memory kept for the next.
        std::vector<ThingPtr> things;
        things.swap(m_things);
        for(ThingPtr& slot : things) {
            // Holds the stack's reference through onDisappear and lets it go at the end of the
            // turn, so the items leave one at a time, front first.
            const ThingPtr thing = std::move(slot);
            thing->onDisappear();
        }
        things.clear();
        // clear keeps the allocation, and the swap hands it back. This relies on m_things having
        // stayed empty since the first swap.
        m_things.swap(things);
    }
    // Reached with items left only when one is translucent. Each is erased before the light is
    // updated, so the flag below stays set while another translucent item remains.
    while(!m_things.empty()) {
        const ThingPtr thing = std::move(m_things.front());
        m_things.erase(m_things.begin());
        thing->onDisappear();
        if(thing->getRawThingType()->isTranslucent())
            updateTranslucentLight();
    }
    m_otherThings = 0;
    forgetPathFacts();
    return true;
}

// Stricter than cleanWithoutScripts: a translucent item is refused too, so no light has to be
// updated when the stack goes. An empty stack passes.
bool Tile::cleansQuietly() const
{
    if(g_session.tileThingLuaCallback || m_widget)
        return false;
    // Item objects answer without virtual calls; a thing of another class never passes.
    for(const ThingPtr& thing : m_things) {
        if(!thing->isItemObject())
            return false;
        if(stackthing::rawType(*thing)->isTranslucent())
            return false;
    }
    return true;
}

// Keeps the first `index` things: 2 on a stack of five drops the things at 2, 3 and 4. It raises
// no event and updates no light, so the caller must know that neither is needed. An index at or
// past the end changes nothing.
void Tile::dropQuietItemsFrom(size_t index)
{
    if(index >= m_things.size())
        return;
    forgetPathFacts();
    uint32_t others = 0;
    for(size_t i = index; i < m_things.size(); ++i) {
        // Counted before the resize, after which the entries can no longer be asked.
        others += m_things[i]->isItemObject() ? 0 : 1;
        m_things[i]->onDisappear();
    }
    m_things.resize(index);
    m_otherThings -= others;
}

void Tile::setText(const std::string& text, const Color& color)
{
    if(!m_text) {
        m_text = StaticText::create();
        // Drawn only where the local player has sight, as every text bubble.
        m_text->setPosition(m_position);
    }
    m_text->setText(text);
    m_text->setColor(color);
}

// A value above the limit is refused and a timer already running goes on; exactly 300000 is
// accepted. The text object is made once and reused, and its presence tells getTimer that a timer
// was set.
void Tile::setTimer(int milliseconds, const Color& color)
{
    if(milliseconds > MaxTimer) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    m_timerEnd = g_clock.millis() + milliseconds;
    if(!m_timerText) {
        m_timerText = StaticText::create();
        m_timerText->setPosition(m_position);
    }
    m_timerText->setColor(color);
}

int Tile::getTimer() const
{
    if(!m_timerText)
        return 0;
    // Read as a signed difference, so an end already passed is negative and becomes 0: an end of
    // 5000 gives 1500 at 3500 and 0 at 5200.
    const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(m_timerEnd - g_clock.millis()));
    return std::max(left, 0);
}

void Tile::setWidget(const UIWidgetPtr& widget)
{
    // Lets go of the former widget without destroying it; only removeWidget destroys.
    m_widget = widget;
}

void Tile::removeWidget()
{
    if(!m_widget)
        return;
    // The member is emptied before destroy runs, so a call back into this tile finds no widget,
    // while the local keeps the object alive.
    const UIWidgetPtr widget = std::move(m_widget);
    widget->destroy();
}

ThingPtr Tile::getThing(int stackPos) const
{
    // Out of range gives null, which lets the getters below end with getThing(0) without a test
    // for an empty stack.
    if(stackPos < 0 || static_cast<size_t>(stackPos) >= m_things.size())
        return nullptr;
    return m_things[static_cast<size_t>(stackPos)];
}

int Tile::getThingStackPos(const Thing* thing) const
{
    for(size_t i = 0; i < m_things.size(); ++i) {
        if(m_things[i].get() == thing)
            return static_cast<int>(i);
    }
    return -1;
}

ThingPtr Tile::getEffect(uint16_t id) const
{
    for(const ThingPtr& effect : m_effects) {
        if(effect->getId() == id)
            return effect;
    }
    return nullptr;
}

std::vector<ThingPtr> Tile::getItems() const
{
    return thingsWhere([](Thing& thing) { return thing.isItem(); });
}

std::vector<ThingPtr> Tile::getCreatures() const
{
    return thingsWhere([](Thing& thing) { return thing.isCreature(); });
}

// Only the front of the stack can be the ground; a ground type further back is not considered.
// Walkability, speed and opacity build on this answer.
const ThingType* Tile::groundType() const
{
    if(m_things.empty())
        return nullptr;
    Thing& first = *m_things.front();
    if(!stackthing::isItem(first))
        return nullptr;
    const ThingType* type = stackthing::rawType(first);
    return type->isGround() ? type : nullptr;
}

ThingPtr Tile::getGround() const { return groundType() ? m_things.front() : nullptr; }

bool Tile::hasOpaqueGround() const
{
    const ThingType* type = groundType();
    return type && !type->isTranslucent();
}

bool Tile::hasCreature() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return thing->isCreature(); });
}

// Counts the things that have an elevation and does not add the heights up: elevations 8, 8 and 0
// give 2.
int Tile::getElevation() const
{
    return static_cast<int>(std::count_if(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        return thing->getRawThingType()->getElevation() != 0;
    }));
}

// A speed set on the tile wins over the ground's. The 100 is for a square without ground; a ground
// whose own speed is 0 gives 0.
uint16_t Tile::getGroundSpeed() const
{
    if(m_speed != 0)
        return m_speed;
    const ThingType* ground = groundType();
    return ground ? ground->getGroundSpeed() : 100;
}

uint8_t Tile::getMinimapColorByte() const
{
    if(m_minimapColor != 0)
        return m_minimapColor;
    // The last colour other than 0 among the leading ground-like things wins: 24, 0, 86 gives 86.
    // The scan ends at the first other thing, and 255 remains when no colour was found.
    uint8_t color = 255;
    for(const ThingPtr& thing : m_things) {
        ThingType* type = thing->getRawThingType();
        if(!isGroundLike(type))
            break;
        if(const uint8_t byte = static_cast<uint8_t>(type->getMinimapColor() & 0xFF); byte != 0)
            color = byte;
    }
    return color;
}

// Among equals of a priority above 4, place puts the newest first, so the first common thing found
// is the one on top.
ThingPtr Tile::getTopThing() const
{
    for(const ThingPtr& thing : m_things) {
        if(isCommon(*thing))
            return thing;
    }
    return m_things.empty() ? nullptr : m_things.back();
}

ThingPtr Tile::getTopLookThing() const
{
    // A creature can be the answer here, unlike in getTopLookThingEx, where creatures are chosen
    // by the pixel under the point.
    for(const ThingPtr& thing : m_things) {
        ThingType* type = thing->getRawThingType();
        if(!type->isIgnoreLook() && !isGroundLike(type))
            return thing;
    }
    return getThing(0);
}

ThingPtr Tile::getTopUseThing() const
{
    for(const ThingPtr& thing : m_things) {
        ThingType* type = thing->getRawThingType();
        if(type->isForceUse() || (isCommon(*thing) && !type->isSplash()))
            return thing;
    }
    // Goes from the back down to index 1; index 0 is left to the fallback, which takes it whatever
    // it is.
    for(size_t i = m_things.size(); i-- > 1;) {
        const ThingPtr& thing = m_things[i];
        if(!thing->getRawThingType()->isSplash() && !thing->isCreature())
            return thing;
    }
    return getThing(0);
}

// Another creature is preferred wherever it lies in the stack; the local player is the answer only
// when no other qualifies.
ThingPtr Tile::firstStackCreature(bool standingHereOnly) const
{
    ThingPtr localPlayer;
    for(const ThingPtr& thing : m_things) {
        if(!thing->isCreature() || (standingHereOnly && !(thing->getPosition() == m_position)))
            continue;
        if(!thing->isLocalPlayer())
            return thing;
        localPlayer = thing;
    }
    return localPlayer;
}

ThingPtr Tile::getTopCreature() const
{
    if(ThingPtr creature = firstStackCreature(false))
        return creature;
    // The creatures of the stack come first, then the last entry of the walking list, then a
    // neighbour's creature less than three quarters through its step away. If several are leaving,
    // the last one visited is taken.
    if(!m_walkingCreatures.empty())
        return m_walkingCreatures.back();

    // A creature that has only begun to walk away is still taken as standing here.
    ThingPtr leaving;
    forEachCreatureLeaving(m_position, [&leaving](Creature* creature) {
        if(creature->getStepProgress(g_map) < 0.75f)
            leaving = ThingPtr(creature);
    });
    return leaving;
}

CreaturePtr Tile::getTopCreatureEx(const Point& point) const
{
    // The first square with a hit decides, so this order settles which creature wins where several
    // cover the point.
    static constexpr Point order[] = {{1, 1}, {0, 1}, {1, 0}, {-1, 1}, {0, 0}, {1, -1}, {-1, 0}, {0, -1}, {-1, -1}};
    const int S = g_sprites.getSpriteSize();
    CreaturePtr localPlayer;
    Point localPlayerPoint;
    for(const Point& d : order) {
        const TilePtr& tile = g_map.getTile(Position(m_position.x + d.x, m_position.y + d.y, m_position.z));
        if(!tile)
            continue;
        // Shifts the point into the neighbour's own coordinates: with 32-pixel sprites, (40, 10)
        // becomes (8, 10) for the square to the right.
        const Point testPoint = point - Point(d.x * S, d.y * S);
        for(const ThingPtr& thing : tile->m_things) {
            Creature* creature = asCreature(thing);
            if(!creature)
                continue;
            // Put off until the other creatures have been tried, together with the point belonging
            // to its square, so the local player never hides another creature.
            if(creature->isLocalPlayer()) {
                localPlayer = CreaturePtr(creature);
                localPlayerPoint = testPoint;
            } else if(creature->containsPoint(g_map, testPoint)) {
                return CreaturePtr(creature);
            }
        }
    }
    if(localPlayer && localPlayer->containsPoint(g_map, localPlayerPoint))
        return localPlayer;
    return nullptr;
}

ThingPtr Tile::getTopLookThingEx(const Point& point) const
{
    if(CreaturePtr creature = getTopCreatureEx(point))
        return creature;
    for(const ThingPtr& thing : m_things) {
        ThingType* type = thing->getRawThingType();
        if(!type->isIgnoreLook() && !isGroundLike(type) && !thing->isCreature())
            return thing;
    }
    return getThing(0);
}

ThingPtr Tile::getTopMoveThing() const
{
    for(size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if(!isCommon(*thing))
            continue;
        // A fixed thing cannot be moved, so the thing before it in the stack is taken instead; for
        // a ground followed by a fixed item that is the ground.
        if(i > 0 && thing->getRawThingType()->isNotMoveable())
            return m_things[i - 1];
        return thing;
    }
    for(const ThingPtr& thing : m_things) {
        if(thing->isCreature())
            return thing;
    }
    return getThing(0);
}

ThingPtr Tile::getTopMultiUseThing() const
{
    if(ThingPtr creature = getTopCreature()) {
        Creature* walker = asCreature(creature);
        // A creature already 5% or more into its step is passed over in favour of what lies on the
        // square.
        if(!walker || !walker->isWalking() || walker->getStepProgress(g_map) < 0.05f)
            return creature;
    }
    for(const ThingPtr& thing : m_things) {
        if(thing->getRawThingType()->isForceUse())
            return thing;
    }
    // Tests isGroundLike rather than isCommon, so a creature can still be met here. A splash
    // yields to the thing before it, and the first candidate ends the search either way.
    for(size_t i = 0; i < m_things.size(); ++i) {
        if(isGroundLike(m_things[i]->getRawThingType()))
            continue;
        if(i > 0 && m_things[i]->getRawThingType()->isSplash())
            return m_things[i - 1];
        return m_things[i];
    }
    return m_things.empty() ? nullptr : m_things.back();
}

ThingPtr Tile::getTopMultiUseThingEx(const Point& point) const
{
    if(CreaturePtr creature = getTopCreatureEx(point))
        return creature;
    // getUseWithItem gives null for an empty stack or one of creatures alone; the fallback then
    // returns the front creature, or null.
    const ThingPtr thing = getUseWithItem();
    return thing ? thing : getThing(0);
}

ThingPtr Tile::getUseWithItem() const
{
    for(const ThingPtr& thing : m_things) {
        if(thing->getRawThingType()->isForceUse() && !thing->isCreature())
            return thing;
    }
    for(size_t i = 0; i < m_things.size(); ++i) {
        if(!isCommon(*m_things[i]))
            continue;
        if(i > 0 && m_things[i]->getRawThingType()->isSplash())
            return m_things[i - 1];
        return m_things[i];
    }
    // Reached when the stack holds only ground-like things and creatures: the last thing that is
    // no creature is taken.
    for(size_t i = m_things.size(); i-- > 0;) {
        if(!m_things[i]->isCreature())
            return m_things[i];
    }
    return nullptr;
}

ThingPtr Tile::getTopUseWithCreature() const
{
    // With true, a creature whose position is no longer this square is skipped, even if it is
    // still in the stack.
    if(ThingPtr creature = firstStackCreature(true))
        return creature;
    return getUseWithItem();
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if(it != m_walkingCreatures.end())
        m_walkingCreatures.erase(it);
}

// True while a creature is walking away from this square and its position is already another one.
// The tile's own walking list is tried before the neighbours' stacks, as it is cheaper to scan.
bool Tile::hasUseWithCreature() const
{
    for(const CreaturePtr& creature : m_walkingCreatures) {
        if(creature->isWalking() && creature->getLastStepFromPosition() == m_position &&
           !(creature->getPosition() == m_position))
            return true;
    }
    bool found = false;
    forEachCreatureLeaving(m_position, [this, &found](Creature* creature) {
        if(!(creature->getPosition() == m_position))
            found = true;
    });
    return found;
}

bool Tile::isWalkable(bool ignoreCreatures) const
{
    if(!groundType())
        return false;
    for(const ThingPtr& thing : m_things) {
        // Comes before the creature test, so a type that is not walkable blocks even when
        // creatures are ignored.
        if(thing->getRawThingType()->isNotWalkable())
            return false;
        if(ignoreCreatures || !blocksSquare(thing))
            continue;
        // An invisible creature blocks only when it is a player.
        const Creature* creature = asCreature(thing);
        if(!creature || !creature->isInvisible() || thing->isPlayer())
            return false;
    }
    return true;
}

bool Tile::isPathable() const
{
    return std::none_of(m_things.begin(), m_things.end(),
                        [](const ThingPtr& thing) { return thing->getRawThingType()->isNotPathable(); });
}

void Tile::forgetKeptPathFacts()
{
    // Clears the stamp that refreshPathFacts sets, so the kept answers no longer count as current.
    m_pathFactsEpoch = 0;
    g_map.forgetPathFacts(m_position);
}

// Works out in one pass what getGroundSpeed, isWalkable with and without creatures, isPathable and
// hasCreature answer separately. A rule changed in one of them must be changed here as well, or
// path searches and direct questions will disagree.
void Tile::refreshPathFacts() const
{
    // Stamped with the count read before the stack: a change meanwhile leaves the answers stale.
    const uint64_t epoch = pathfacts::current();
    PathFacts facts{m_speed, false, false, true, false};
    if(!m_things.empty() && m_things.front()->isItem()) {
        if(ThingType* type = m_things.front()->getRawThingType(); type->isGround()) {
            facts.walkable = facts.walkableIgnoringCreatures = true;
            if(facts.groundSpeed == 0)
                facts.groundSpeed = type->getGroundSpeed();
        }
    }
    // At this point walkable tells only whether there is a ground, so a ground of speed 0 keeps
    // its 0, as in getGroundSpeed.
    if(facts.groundSpeed == 0 && !facts.walkable)
        facts.groundSpeed = 100;
    for(const ThingPtr& thing : m_things) {
        const ThingType* type = thing->getRawThingType();
        if(type->isNotPathable())
            facts.pathable = false;
        if(thing->isCreature())
            facts.hasCreature = true;
        // Clears both answers for good, since nothing later in the loop sets them again; the
        // creature test is then skipped.
        if(type->isNotWalkable()) {
            facts.walkable = facts.walkableIgnoringCreatures = false;
        } else if(facts.walkable && blocksSquare(thing)) {
            // An invisible creature blocks only when it is a player.
            const Creature* creature = asCreature(thing);
            if(!creature || !creature->isInvisible() || thing->isPlayer())
                facts.walkable = false;
        }
    }
    m_pathFacts = facts;
    m_pathFactsEpoch = epoch;
}

bool Tile::isFullGround() const
{
    const ThingType* ground = groundType();
    return ground && ground->isFullGround();
}

bool Tile::isFullyOpaque() const
{
    return !m_things.empty() && m_things.front()->getRawThingType()->isFullGround();
}

bool Tile::isLookPossible() const
{
    return std::none_of(m_things.begin(), m_things.end(),
                        [](const ThingPtr& thing) { return thing->getRawThingType()->blockProjectile(); });
}

bool Tile::isClickable() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        ThingType* type = thing->getRawThingType();
        return type->isGround() || type->isOnBottom();
    });
}

// Counts invisible creatures too, which isWalkable lets pass unless they are players.
bool Tile::hasBlockingCreature() const
{
    return std::any_of(m_things.begin(), m_things.end(),
                       [](const ThingPtr& thing) { return blocksSquare(thing); });
}

bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr& player = g_session.localPlayer;
    if(!player)
        return false;
    const Position from = player->getPrewalkingPosition(false);
    // The range is the larger of the two offsets: (3, 5) is 5 squares away. A distance of 0 or
    // less sets no limit and leaves only the line of sight.
    if(distance > 0) {
        const int64_t dx = std::llabs(int64_t(m_position.x) - from.x);
        const int64_t dy = std::llabs(int64_t(m_position.y) - from.y);
        if(std::max(dx, dy) > distance)
            return false;
    }
    return g_map.isSightClear(from, m_position);
}

// Judged by the front thing alone. A bottom thing hides the floors in free view, but otherwise
// only if it also blocks projectiles.
bool Tile::hidesFloorsAbove(bool freeView) const
{
    if(m_things.empty())
        return false;
    ThingType* type = m_things.front()->getRawThingType();
    if(type->isDontHide())
        return false;
    if(freeView)
        return type->isGround() || type->isOnBottom();
    return type->isGround() || (type->isOnBottom() && type->blockProjectile());
}

bool Tile::renewKeepingThings()
{
    if(!isRenewable())
        return false;
    m_drawElevation = 0;
    m_redrawCount = 0;
    m_drawCounter = 0;
    m_houseId = 0;
    m_speed = 0;
    m_blocking = false;
    m_selected = false;
    m_fill = Color::alpha;
    m_timerEnd = 0;
    // Needed although the things stay, because the kept ground speed may come from the m_speed
    // just reset.
    forgetPathFacts();
    return true;
}

void Tile::updateTranslucentLight()
{
    // Only floor 7 passes light down, to the tile at the same x and y on floor 8.
    if(m_position.z != 7)
        return;
    const Position below(m_position.x, m_position.y, 8);
    if(!isMapPosition(below))
        return;
    const TilePtr tile = g_map.getOrCreateTile(below);
    if(!tile)
        return;
    // Worked out afresh from the whole stack, so removing one translucent thing leaves the flag
    // set while another remains.
    const bool lit = std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        ThingType* type = thing->getRawThingType();
        return type->isTranslucent() || type->hasLensHelp();
    });
    if(lit)
        tile->setFlag(TILESTATE_TRANSLUCENT_LIGHT);
    else
        tile->remFlag(TILESTATE_TRANSLUCENT_LIGHT);
}
