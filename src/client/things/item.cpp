/*
 * Gives map items their memory, ids, contents and picture. Freed blocks go to a per-thread list
 * that later allocations of the same size draw from, so items that come and go on one thread
 * mostly bypass the heap. A client id is checked against the loaded thing types and its server id
 * looked up at once, with a stamp that spares a later comparison the lookup while the item types
 * stay unchanged. Writes to contents, tooltip, colour or attributes clear m_extrasNeverSet, which
 * drawing and isAsNewFrom rely on to skip those fields.
 */
#include "item.h"
#include "animator.h"
#include "itemfluids.h"
#include "itemtype.h"
#include "pathfactsepoch.h"
#include "sessionstate.h"
#include "thingtypemanager.h"
#include "worldtile.h"

#include <framework/core/clock.h>
#include <framework/graphics/drawqueue.h>
#include <framework/stdext/exception.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

// Under the address sanitizer a kept block is poisoned: a freed item stays unreadable.
#if defined(__SANITIZE_ADDRESS__)
#define VK_ITEM_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_ITEM_POISON 1
#endif
#endif
#ifdef VK_ITEM_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// What an item adds to its Thing base, without gaps.
constexpr size_t ownFieldBytes = sizeof(uint64_t) + sizeof(std::vector<ItemPtr>) + sizeof(std::string) + sizeof(Color) +
                                 sizeof(uint32_t) + 3 * sizeof(uint16_t) + sizeof(ItemAttributes) + sizeof(ItemCustomAttributes) + 3;
// With alignment 64, 130 bytes give 193 / 64 * 64 = 192, while 128 give 191 / 64 * 64 and stay
// 128.
constexpr size_t roundUp(size_t bytes, size_t alignment) { return (bytes + alignment - 1) / alignment * alignment; }

size_t itemThingTypeCount() { return g_things.getThingTypeCount(ThingCategoryItem); }

#ifdef VK_ITEM_POISON
// The link word stays readable: the leak checker follows no pointer kept in poisoned memory.
void poison(void* block)
{
    __asan_poison_memory_region(static_cast<char*>(block) + sizeof(void*), sizeof(Item) - sizeof(void*));
}
void unpoison(void* block)
{
    __asan_unpoison_memory_region(static_cast<char*>(block) + sizeof(void*), sizeof(Item) - sizeof(void*));
}
#else
// Without the sanitizer both do nothing, so the allocation code can call them unconditionally.
void poison(void*) {}
void unpoison(void*) {}
#endif

// The memory of freed items, kept per thread up to a bound; each block's
// first word links to the next. Trivially destructible, so that it stays
// usable by items freed later in the thread's exit.
struct FreeItems
{
    static constexpr uint32_t Bound = 2048;
    void* head = nullptr;
    uint32_t count = 0;
    bool closed = false; // the thread is ending: blocks go back to the heap
    bool registered = false; // the drain at the thread's end is set up
};
thread_local FreeItems t_freeItems;

void drainFreeItems()
{
    FreeItems& list = t_freeItems;
    while(list.head) {
        // The whole block must be accessible again before the heap gets it, and the link must be
        // read before the delete ends the block's life.
        unpoison(list.head);
        void* next = *static_cast<void**>(list.head);
        ::operator delete(list.head, std::align_val_t(alignof(Item)));
        list.head = next;
    }
    list.count = 0;
}

// Registered with the thread's first kept block: returns them at its end.
struct FreeItemsDrain
{
    ~FreeItemsDrain()
    {
        drainFreeItems();
        // Set after the drain: an item freed still later in the thread's exit then goes straight
        // to the heap, not onto a list that nothing empties any more.
        t_freeItems.closed = true;
    }
};

bool isNoColor(const Color& color)
{
    const Color none(0.0f, 0.0f, 0.0f, 0.0f);
    return color == none;
}

} // namespace

// The 3 single bytes in ownFieldBytes are the rarity id, the upgrade level and m_extrasNeverSet. A
// new field has to be added to that sum, or the build stops once it no longer fits the padding.
static_assert(sizeof(Item) <= roundUp(sizeof(Thing) + ownFieldBytes, alignof(Item)),
              "Item's fields must take no more cache lines than they need");

void* Item::operator new(size_t size)
{
    FreeItems& list = t_freeItems;
    // Every kept block is exactly sizeof(Item) long, so a subclass of another size must not take
    // one.
    if(size == sizeof(Item) && list.head) {
        void* memory = list.head;
        unpoison(memory);
        // The link has to be read now, as the constructor will overwrite the block's first word.
        list.head = *static_cast<void**>(memory);
        --list.count;
        return memory;
    }
    return ::operator new(size, std::align_val_t(alignof(Item)));
}

void Item::operator delete(void* memory, size_t size) noexcept
{
    FreeItems& list = t_freeItems;
    // The virtual destructor makes size that of the object's real type, so a larger subclass never
    // enters the list.
    if(size != sizeof(Item) || list.closed || list.count >= FreeItems::Bound) {
        ::operator delete(memory, std::align_val_t(alignof(Item)));
        return;
    }
    if(!list.registered) {
        list.registered = true;
        // Reaching this declaration constructs the object and so schedules its destructor for the
        // thread's end. A thread that keeps no block schedules nothing.
        static thread_local FreeItemsDrain drain;
        (void)drain;
    }
    *static_cast<void**>(memory) = list.head;
    poison(memory);
    list.head = memory;
    ++list.count;
}

ItemPtr Item::create(int id, int countOrSubType)
{
    // No other thread can see the new item: its first reference needs no atomic add.
    ItemPtr item(stdext::shared_object::adopt_new_t{}, new Item);
    // A negative id becomes a huge unsigned value here, which assignClientId turns into 0.
    item->assignClientId(static_cast<uint32_t>(id));
    item->setCount(countOrSubType);
    return item;
}

// Must agree with isAsNewFrom: a field copied here but not compared there would let a differing
// item pass as new.
ItemPtr Item::createFrom(const DescribedItem& fields)
{
    ItemPtr item = create(fields.clientId, fields.countOrSubType);
    if(!fields.shader.empty())
        item->setShader(fields.shader);
    item->m_quickLootFlags = fields.quickLootFlags;
    item->m_rarityId = fields.rarityId();
    item->m_upgradeLevel = fields.upgradeLevel();
    return item;
}

bool Item::hasShaderOf(const DescribedItem& fields) const { return getShader() == fields.shader; }

// Asked only after some extra was written, since m_extrasNeverSet is not set back. An item whose
// contents were cleared or whose tooltip was emptied again still passes.
bool Item::extrasAsNew() const
{
    const Color none(0.0f, 0.0f, 0.0f, 0.0f);
    return m_containerItems.empty() && m_tooltip.empty() && std::memcmp(&m_color, &none, sizeof(Color)) == 0 &&
           m_attributes.empty() && m_customAttributes.empty();
}

// Repeats the lookup of assignClientId: even after the item types changed, the item counts as new
// if its client id still leads to the same server id.
bool Item::serverIdAsNew() const
{
    const ItemTypePtr& type = g_things.items().findItemTypeByClientId(m_clientId);
    return m_serverId == (type ? type->getServerId() : 0);
}

ItemPtr Item::createVkb(int id)
{
    ItemPtr item = stdext::make_shared_object<Item>();
    const std::vector<ItemTypePtr>& table = g_things.items().itemTypesByServerId();
    const uint16_t serverId = static_cast<uint16_t>(id);
    // Only the low 16 bits of the id count, and ids beyond the table fall back to 0, which keeps
    // the index below in range whenever the table is not empty.
    item->m_serverId = serverId >= 1 && serverId < table.size() ? serverId : 0;

    ItemTypePtr type = table.empty() ? nullptr : table[item->m_serverId];
    if(!type)
        type = g_things.getNullItemType();
    if(type && type->hasAttr(ItemTypeAttrClientId)) {
        const uint16_t clientId = type->getClientId();
        // A client id without a thing type leaves the item at client id 0, but its server id is
        // kept.
        if(clientId >= 1 && clientId < itemThingTypeCount())
            item->m_clientId = clientId;
    }
    return item;
}

// The slot list is copied but the items in it are the same objects: filling a slot of the clone
// leaves the original alone, while editing an item inside shows in both.
ItemPtr Item::clone()
{
    ItemPtr item = stdext::make_shared_object<Item>(*this);
    return item;
}

inline void Item::assignClientId(uint32_t id)
{
    if(id < 1 || id >= itemThingTypeCount())
        id = 0;
    // Taken together with the lookup below: isAsNewFrom accepts m_serverId without a search only
    // while changeCount() still equals this stamp.
    m_serverIdStamp = ItemType::changeCount();
    const ItemTypePtr& type = g_things.items().findItemTypeByClientId(static_cast<uint16_t>(id));
    m_serverId = type ? type->getServerId() : 0;
    m_clientId = static_cast<uint16_t>(id);
}

void Item::setId(uint32_t id)
{
    const uint16_t previous = m_clientId;
    assignClientId(id);
    // Compared after the id was checked, so giving an invalid id to an item that already has id 0
    // announces no change.
    if(m_clientId != previous)
        pathfacts::changed();
}

// The upper bound is tested again because a later load can leave fewer thing types than when the
// id was assigned.
bool Item::hasValidClientId() const { return m_clientId != 0 && m_clientId < itemThingTypeCount(); }

ThingTypePtr Item::getThingType() { return g_things.getThingType(m_clientId, ThingCategoryItem); }

int Item::getCount()
{
    return getRawThingType()->isStackable() ? m_countOrSubType : 1;
}

int Item::getSubType()
{
    ThingType* type = getRawThingType();
    if(type->isSplash() || type->isFluidContainer())
        return m_countOrSubType;
    return g_session.clientVersion < 860 ? 1 : 0;
}

std::string Item::getName()
{
    const ItemTypePtr type = g_things.findItemTypeByClientId(m_clientId);
    return type ? type->getName() : std::string();
}

// Null means either an index outside the list or an emptied slot.
ItemPtr Item::getContainerItem(int index) const
{
    if(index < 0 || static_cast<size_t>(index) >= m_containerItems.size())
        return nullptr;
    return m_containerItems[static_cast<size_t>(index)];
}

bool Item::containsItem(const Item* item) const
{
    // Iterative, and each item looked into once: contents may share items.
    std::vector<const Item*> pending{this};
    std::unordered_set<const Item*> seen{this};
    while(!pending.empty()) {
        const Item* next = pending.back();
        pending.pop_back();
        for(const ItemPtr& inner : next->m_containerItems) {
            // Empty slots never match, so asking for a null item gives false.
            if(!inner)
                continue;
            if(inner.get() == item)
                return true;
            if(seen.insert(inner.get()).second)
                pending.push_back(inner.get());
        }
    }
    return false;
}

// Searches the newcomer's contents for this item: when A holds B, putting A into B is refused.
// Such a cycle of counted references would never be freed. A null item passes and makes an empty
// slot.
void Item::checkCanHold(const ItemPtr& item) const
{
    if(item && (item.get() == this || item->containsItem(this)))
        stdext::throw_exception("an item cannot be put into itself or into an item it contains");
}

void Item::addContainerItem(const ItemPtr& item)
{
    // Checked before anything is written, so a throw leaves the list and the flag as they were.
    checkCanHold(item);
    m_extrasNeverSet = false;
    m_containerItems.push_back(item);
}

void Item::addContainerItemIndexed(const ItemPtr& item, int index)
{
    if(index < 0 || static_cast<size_t>(index) >= m_containerItems.size())
        return;
    checkCanHold(item);
    m_extrasNeverSet = false;
    m_containerItems[static_cast<size_t>(index)] = item;
}

void Item::removeContainerItem(int index)
{
    if(index < 0 || static_cast<size_t>(index) >= m_containerItems.size())
        return;
    m_extrasNeverSet = false;
    m_containerItems[static_cast<size_t>(index)] = nullptr;
}

void Item::calculatePatterns(const WorldTile* tile, int& xPattern, int& yPattern, int& zPattern)
{
    if(!hasValidClientId())
        return;
    patternsOf(tile, getRawThingType(), xPattern, yPattern, zPattern);
}

// The first rule that fits decides: stack size, hooks, fluid, then map position. Only the last one
// sets zPattern. A stackable type whose patterns are not 4 by 2 goes on to the later rules.
void Item::patternsOf(const WorldTile* tile, ThingType* type, int& xPattern, int& yPattern, int& zPattern)
{
    const int patternX = type->getNumPatternX();
    const int patternY = type->getNumPatternY();

    if(type->isStackable() && patternX == 4 && patternY == 2) {
        // Row 0 shows counts 1 to 4 one by one, row 1 shows ranges: 3 gives column 2 of row 0, 7
        // gives column 0 of row 1, 30 gives column 2 and 100 column 3.
        const int n = m_countOrSubType;
        if(n == 0) {
            xPattern = 0;
            yPattern = 0;
        } else if(n < 5) {
            xPattern = n - 1;
            yPattern = 0;
        } else {
            yPattern = 1;
            xPattern = n < 10 ? 0 : n < 25 ? 1 : n < 50 ? 2 : 3;
        }
        return;
    }

    if(type->isHangable()) {
        if(!tile)
            return;
        const std::vector<ThingPtr> things = tile->getThings();
        const auto onTile = [&](bool (ThingType::*test)() const) {
            return std::any_of(things.begin(), things.end(),
                               [&](const ThingPtr& thing) { return (thing->getRawThingType()->*test)(); });
        };
        // Pattern 1 is for a south hook and 2 for an east hook, or 0 if the type has too few
        // patterns. South wins when the tile has both; with neither, xPattern keeps the caller's
        // value.
        if(onTile(&ThingType::isHookSouth))
            xPattern = patternX >= 2 ? 1 : 0;
        else if(onTile(&ThingType::isHookEast))
            xPattern = patternX >= 3 ? 2 : 0;
        return;
    }

    if(type->isSplash() || type->isFluidContainer()) {
        int fluid = m_countOrSubType;
        if(g_features.has(feature::ServerFluidNumbers))
            fluid = clientFluidIndex(fluid);
        // Fluid pictures lie four to a row. Server number 9 maps to index 6, so a 4 by 2 type
        // shows column 2 of row 1. The max keeps a pattern count of 0 from dividing by zero.
        xPattern = (fluid % 4) % std::max(patternX, 1);
        yPattern = (fluid / 4) % std::max(patternY, 1);
        return;
    }

    // Most types have one pattern a way: no division for those.
    const auto patternOf = [](int coordinate, int patterns) { return patterns > 1 ? coordinate % patterns : 0; };
    // The picture repeats across the map: with 4 patterns, x = 1027 gives 1027 % 4 = 3.
    const Position position = getPosition();
    xPattern = patternOf(position.x, patternX);
    yPattern = patternOf(position.y, patternY);
    zPattern = patternOf(position.z, type->getNumPatternZ());
}

int Item::calculateAnimationPhase(bool animate) { return animationPhaseOf(getRawThingType(), animate); }

int Item::animationPhaseOf(ThingType* type, bool animate)
{
    const int phases = type->getAnimationPhases();
    if(phases <= 1)
        return 0;
    // Without animation the last phase is shown, not the first.
    if(!animate)
        return phases - 1;
    if(const AnimatorPtr& animator = type->getAnimator())
        return animator->getPhase();
    // Types without an animator step every 500 ms by the shared clock, so items with equal phase
    // counts change together. With 3 phases the cycle is 1500 ms, and at 3700 ms the rest of 700
    // gives phase 1.
    const int64_t cycle = int64_t(phases) * 500;
    return static_cast<int>((g_clock.millis() % cycle) / 500);
}

void Item::draw(const Point& dest, bool animate, LightSink* lightView) { draw(nullptr, dest, animate, lightView); }

void Item::draw(const WorldTile* tile, const Point& dest, bool animate, LightSink* lightView)
{
    if(!hasValidClientId())
        return;
    ThingType* type = getRawThingType();
    const int phase = animationPhaseOf(type, animate);
    int xPattern = 0, yPattern = 0, zPattern = 0;
    // With one pattern each way every rule picks pattern 0.
    if(type->getNumPatternX() != 1 || type->getNumPatternY() != 1 || type->getNumPatternZ() != 1)
        patternsOf(tile, type, xPattern, yPattern, zPattern);
    // Only setColor() gives an item a colour, and it marks the extras as set:
    // most items are drawn without reading the colour's line.
    Color color = m_extrasNeverSet || isNoColor(m_color) ? Color::white : m_color;

    // Where this item's entries begin in the queue; setMark needs it after the drawing is done.
    const size_t start = currentDrawQueue ? currentDrawQueue->size() : 0;
    // A shader takes precedence over the colour, which drawWithShader is not given.
    if(!getShader().empty())
        type->drawWithShader(dest, xPattern, yPattern, zPattern, phase, getShader(), lightView);
    else
        type->draw(dest, 0, xPattern, yPattern, zPattern, phase, color, lightView);
    if(isMarked() && currentDrawQueue)
        currentDrawQueue->setMark(start, getMarkedColor());
}

// Measures the phase shown at this moment, so the result for an animated type can change between
// calls. The last argument is ignored.
int Item::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int)
{
    calculatePatterns(nullptr, xPattern, yPattern, zPattern);
    const int phase = calculateAnimationPhase(true);
    return getRawThingType()->getExactSize(layer, xPattern, yPattern, zPattern, phase);
}
