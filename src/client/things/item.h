#pragma once

#include "describeditem.h"
#include "itemattr.h"
#include "itemtype.h"
#include "thing.h"
#include "thingtypemanager.h"

#include <framework/core/binarytree.h>
#include <framework/stdext/color.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Item;
using ItemPtr = stdext::shared_object_ptr<Item>;

// Everything on the map that is not a creature, an effect or a text. The map
// holds very many of these: the fields read most are the item's own, the
// rarely used data sit in two compact tables.
class alignas(64) Item : public Thing
{
public:
    // User-provided: a value-initialised item runs its members' own initialisers only.
    Item() { markItemObject(); }
    ~Item() override = default;

    // Items come and go by the thousand with each map description: a freed
    // item's memory serves the next one made on the same thread.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size) noexcept;

    // A client id that is not a valid item thing type gives ids 0.
    static ItemPtr create(int id, int countOrSubType = 1);
    static ItemPtr createFrom(const DescribedItem& fields);
    // By server id; the client id comes from the item type.
    static ItemPtr createVkb(int id);
    // Same state with independent attribute tables; the contents are shared.
    ItemPtr clone();
    // Whether no one could tell this item from createFrom(fields): nothing else
    // holds it, no script set a field on it, and every other state is a new item's.
    // The common fields here, the rarer state in extrasAsNew and serverIdAsNew:
    // the description asks it of every item it keeps.
    bool isAsNewFrom(const DescribedItem& fields) const
    {
        const uint16_t rarityAndUpgrade = uint16_t(m_rarityId | m_upgradeLevel << 8);
        if(m_clientId != fields.clientId || m_countOrSubType != fields.countOrSubType ||
           m_quickLootFlags != fields.quickLootFlags || rarityAndUpgrade != fields.rarityAndUpgrade ||
           (hasLooksSet() ? !hasShaderOf(fields) : !fields.shader.empty()))
            return false;
        if(ref_count() != 1 || getFieldsTableRef() != -1 || !hasPlainLook())
            return false;
        if(!m_extrasNeverSet && !extrasAsNew())
            return false;
        // The server id a new item would look up, in case the item types changed since.
        return m_serverIdStamp == ItemType::changeCount() || serverIdAsNew();
    }

    // Drawn off the map: a hanging item shows no hook.
    void draw(const Point& dest, bool animate, LightSink* lightView) override;
    // Drawn by its tile (null for none): a hanging item follows the hooks there.
    void draw(const WorldTile* tile, const Point& dest, bool animate, LightSink* lightView);
    void setId(uint32_t id) override;
    uint32_t getId() override { return m_clientId; }
    // Final: walks over a stack answer these for Item objects from Item's own
    // definitions (see stackthing.h), which no subclass can change.
    bool isItem() final { return true; }
    bool isCreature() final { return false; }
    ThingTypePtr getThingType() override;
    // Bounds-checked: an id beyond a reloaded, smaller table gives the null type.
    // Walks over a stack ask it of every item.
    ThingType* getRawThingType() final { return g_things.getRawThingType(m_clientId, ThingCategoryItem).get(); }
    // The patterns start from the given values, as off the map; the phase is the animated one.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;

    uint16_t getServerId() const { return m_serverId; }
    int getCountOrSubType() const { return m_countOrSubType; }
    void setCount(int count) { m_countOrSubType = static_cast<uint16_t>(count); }
    // The stored value for stackables, else 1.
    int getCount();
    // The stored value for fluids and splashes, else 1 before version 860 and 0 from it.
    int getSubType();

    std::string getName();
    std::string getText() const { return m_attributes.get<std::string>(ItemAttrText); }
    void setText(const std::string& text) { editAttributes().set(ItemAttrText, text); }
    std::string getDescription() const { return m_attributes.get<std::string>(ItemAttrDescription); }
    void setDescription(const std::string& text) { editAttributes().set(ItemAttrDescription, text); }
    const std::string& getTooltip() const { return m_tooltip; }
    void setTooltip(const std::string& tooltip)
    {
        m_extrasNeverSet = false;
        m_tooltip = tooltip;
    }

    uint16_t getActionId() const { return m_attributes.get<uint16_t>(ItemAttrActionId); }
    void setActionId(uint16_t id) { editAttributes().set(ItemAttrActionId, id); }
    uint16_t getUniqueId() const { return m_attributes.get<uint16_t>(ItemAttrUniqueId); }
    void setUniqueId(uint16_t id) { editAttributes().set(ItemAttrUniqueId, id); }
    // 0 when none is set.
    uint8_t getDoorId() const { return m_attributes.get<uint8_t>(ItemAttrDoorId); }
    void setDoorId(uint8_t id) { editAttributes().set(ItemAttrDoorId, id); }
    // The invalid position when none is set.
    Position getTeleportDestination() const { return m_attributes.get<Position>(ItemAttrTeleportDestination); }
    void setTeleportDestination(const Position& position) { editAttributes().set(ItemAttrTeleportDestination, position); }
    const ItemAttributes& getAttributes() const { return m_attributes; }

    uint8_t getRarityId() const { return m_rarityId; }
    void setRarityId(uint8_t id) { m_rarityId = id; }
    uint8_t getUpgradeLevel() const { return m_upgradeLevel; }
    void setUpgradeLevel(uint8_t level) { m_upgradeLevel = level; }
    uint32_t getQuickLootFlags() const { return m_quickLootFlags; }
    void setQuickLootFlags(uint32_t flags) { m_quickLootFlags = flags; }
    // A new key is refused (and reported) once 255 are held.
    void setCustomAttribute(uint16_t key, uint64_t value)
    {
        m_extrasNeverSet = false;
        m_customAttributes.set(key, value);
    }
    // 0 when the key was never set.
    uint64_t getCustomAttribute(uint16_t key) const { return m_customAttributes.get<uint64_t>(key); }

    // No colour is (0, 0, 0, 0); drawing then uses white.
    void setColor(const Color& color)
    {
        m_extrasNeverSet = false;
        m_color = color;
    }
    const Color& getColor() const { return m_color; }

    bool isSplash() { return getRawThingType()->isSplash(); }
    bool isHangable() { return getRawThingType()->isHangable(); }

    // Slots are indexed from 0; an index outside the list reads nil and changes nothing.
    // Adding an item into itself or into anything it contains throws.
    const std::vector<ItemPtr>& getContainerItems() const { return m_containerItems; }
    ItemPtr getContainerItem(int index) const;
    void addContainerItem(const ItemPtr& item);
    void addContainerItemIndexed(const ItemPtr& item, int index);
    // Whether the item lies anywhere among the contents, at any depth.
    bool containsItem(const Item* item) const;
    // Empties the slot; the list keeps its length.
    void removeContainerItem(int index);
    void clearContainerItems()
    {
        m_extrasNeverSet = false;
        m_containerItems.clear();
    }

    // Leaves a pattern unchanged where no rule applies; callers start from their own values.
    // A hanging item reads the hooks on the tile (null: none).
    void calculatePatterns(const WorldTile* tile, int& xPattern, int& yPattern, int& zPattern);
    int calculateAnimationPhase(bool animate);

    // The attributes of one VKBM item node (its server id already read).
    // Never throws: a fault is logged and what was read before it stays.
    void unserializeItem(const BinaryTreePtr& node);
    // One complete item node, the contents as child nodes; throws "too long
    // string" before anything is written when a text does not fit, and
    // likewise for contents nested beyond any map file's depth.
    void serializeItem(const OutputBinaryTreePtr& out);

private:
    // calculatePatterns and calculateAnimationPhase for a type already looked up (the item's own).
    void patternsOf(const WorldTile* tile, ThingType* type, int& xPattern, int& yPattern, int& zPattern);
    int animationPhaseOf(ThingType* type, bool animate);
    // The client id and the server id of its item type; ids outside the item types give 0.
    void assignClientId(uint32_t id);
    bool hasValidClientId() const;
    void checkCanHold(const ItemPtr& item) const;
    // isAsNewFrom's rarer parts.
    [[gnu::noinline]] bool hasShaderOf(const DescribedItem& fields) const;
    [[gnu::noinline]] bool extrasAsNew() const;
    [[gnu::noinline]] bool serverIdAsNew() const;

    // Every writer of the attribute table goes through here.
    ItemAttributes& editAttributes()
    {
        m_extrasNeverSet = false;
        return m_attributes;
    }

    uint16_t m_clientId = 0;
    uint16_t m_serverId = 0;
    uint16_t m_countOrSubType = 1;
    uint8_t m_rarityId = 0;
    uint8_t m_upgradeLevel = 0;
    uint64_t m_serverIdStamp = 0; // ItemType::changeCount() when m_serverId was looked up by client id, else 0
    uint32_t m_quickLootFlags = 0;
    // No contents, tooltip, colour or attribute was ever set: all of them are still a new item's.
    bool m_extrasNeverSet = true;
    ItemAttributes m_attributes;
    ItemCustomAttributes m_customAttributes;
    std::vector<ItemPtr> m_containerItems;
    std::string m_tooltip;
    Color m_color{0.0f, 0.0f, 0.0f, 0.0f};
};
