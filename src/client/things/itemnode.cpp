// The item node of VKBM map files: an item's attributes after its server id,
// and its contents as child nodes when it carries the container attribute.

#include "item.h"
#include "thingtypemanager.h"

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <exception>

namespace {

constexpr uint8_t ItemNodeType = 6;

// Must consume exactly the payload that belongs to the id. Nothing in the data gives a payload's
// length, so after a wrong width the next payload byte would be taken for an id.
void readAttribute(Item& item, ItemAttributes& attributes, uint8_t id, BinaryTree& node)
{
    switch(id) {
        case ItemAttrActionId:
        case ItemAttrUniqueId:
        case ItemAttrKeptU16:
            attributes.set(id, node.getU16());
            break;
        case ItemAttrText:
        case ItemAttrDescription:
        // The ids given as bare numbers are stored so that their bytes are consumed, but
        // serializeItem does not write them.
        case 19:
        case 30:
        case 41:
            attributes.set(id, node.getString());
            break;
        case ItemAttrTeleportDestination: {
            // Read into locals because the order in which a call's arguments are evaluated is not
            // fixed, and the bytes must come as x, y, z.
            const uint16_t x = node.getU16();
            const uint16_t y = node.getU16();
            const uint8_t z = node.getU8();
            attributes.set(id, Position(x, y, z));
            break;
        }
        case ItemAttrSubType:
        case ItemAttrCount:
            // Subtype, count and charges all land in the same field, so the one read last wins.
            item.setCount(node.getU8());
            break;
        case ItemAttrDoorId:
        case 17:
        case 42:
        case 43:
            attributes.set(id, node.getU8());
            break;
        case 16:
        case 18:
        case 20:
        case 21:
        case ItemAttrContainer:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 128:
            attributes.set(id, node.getU32());
            break;
        case ItemAttrCharges:
            item.setCount(node.getU16());
            break;
        default:
            // An unknown id cannot be skipped, as its width is unknown. The throw ends the reading
            // in unserializeItem.
            stdext::throw_exception(stdext::format("invalid item attribute %d", int(id)));
    }
}

// Contents nested deeper than this are refused; no map file comes near it.
constexpr int MaxNesting = 64;

// Every text that serializeItem would write, and the nesting of the contents,
// checked before any byte goes out.
void checkWritable(Item& item, bool writable, int depth = 0)
{
    // The outermost item has depth 0, so contents 64 levels down still pass and level 65 throws.
    if(depth > MaxNesting)
        stdext::throw_exception("too deeply nested container items");
    // A text counts only for a writable type, since serializeItem leaves it out otherwise; a
    // description always counts. 65535 bytes pass, 65536 throw.
    if((writable && item.getText().size() > UINT16_MAX) || item.getDescription().size() > UINT16_MAX)
        stdext::throw_exception("too long string");
    for(const ItemPtr& inner : item.getContainerItems()) {
        if(inner)
            checkWritable(*inner, g_things.getItemType(inner->getServerId())->isWritable(), depth + 1);
    }
}

} // namespace

void Item::unserializeItem(const BinaryTreePtr& node)
{
    try {
        node->unserialize();
        // Ends at the node's last byte or at an end id, whichever comes first. Child nodes are not
        // visited, so contents are not filled in here.
        while(node->tell() < node->size()) {
            const uint8_t id = node->getU8();
            if(id == ItemAttrEnd)
                break;
            // editAttributes() clears m_extrasNeverSet even if the id only changes the count,
            // which merely costs isAsNewFrom its full check.
            readAttribute(*this, editAttributes(), id, *node);
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to unserialize VKBM item: %s", e.what()));
    }
}

void Item::serializeItem(const OutputBinaryTreePtr& out)
{
    const bool writable = g_things.getItemType(m_serverId)->isWritable();
    checkWritable(*this, writable);

    out->startNode(ItemNodeType);
    out->addU16(m_serverId);
    // The value goes out twice, and the order matters. A stack of 300 writes count 44, its low
    // byte, then charges 300; a fluid of 7 writes count 1, then charges 7. As the last one read
    // wins, reading restores the full 16 bits.
    out->addU8(ItemAttrCount);
    out->addU8(getRawThingType()->isStackable() ? static_cast<uint8_t>(m_countOrSubType) : 1);
    out->addU8(ItemAttrCharges);
    out->addU16(m_countOrSubType);

    const Position destination = getTeleportDestination();
    if(m_attributes.has(ItemAttrTeleportDestination) && destination.isValid()) {
        out->addU8(ItemAttrTeleportDestination);
        out->addPos(static_cast<uint16_t>(destination.x), static_cast<uint16_t>(destination.y),
                    static_cast<uint8_t>(destination.z));
    }
    if(m_attributes.has(ItemAttrKeptU16)) {
        out->addU8(ItemAttrKeptU16);
        out->addU16(m_attributes.get<uint16_t>(ItemAttrKeptU16));
    }
    if(m_attributes.has(ItemAttrDoorId)) {
        out->addU8(ItemAttrDoorId);
        out->addU8(m_attributes.get<uint8_t>(ItemAttrDoorId));
    }
    // An id of 0 is left out, unlike the door id above, which is written whenever it was set, even
    // to 0.
    if(const uint16_t actionId = getActionId()) {
        out->addU8(ItemAttrActionId);
        out->addU16(actionId);
    }
    if(const uint16_t uniqueId = getUniqueId()) {
        out->addU8(ItemAttrUniqueId);
        out->addU16(uniqueId);
    }
    const std::string text = getText();
    if(!text.empty() && writable) {
        out->addU8(ItemAttrText);
        out->addString(text);
    }
    const std::string description = getDescription();
    if(!description.empty()) {
        out->addU8(ItemAttrDescription);
        out->addString(description);
    }

    // Emptied slots are not written: contents of A, null, B become two child nodes, and B loses
    // its place in the list.
    const bool hasContents = std::any_of(m_containerItems.begin(), m_containerItems.end(),
                                         [](const ItemPtr& inner) { return inner != nullptr; });
    if(hasContents) {
        out->addU8(ItemAttrContainer);
        out->addU32(m_attributes.get<uint32_t>(ItemAttrContainer));
        // Each inner call runs checkWritable again on its own part, from depth 0. The outer check
        // already covered all of it with a stricter depth.
        for(const ItemPtr& inner : m_containerItems) {
            if(inner)
                inner->serializeItem(out);
        }
    }
    // Closes the node only after the contents, which makes their nodes children of this one.
    out->endNode();
}
