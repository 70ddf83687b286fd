/*
 * Fills an item type from one binary tree node: a category byte, four ignored bytes, then
 * attributes that each carry an id byte, a 16-bit length and their data.
 */
#include "itemtype.h"

void ItemType::unserialize(const BinaryTreePtr& node)
{
    m_null = false;
    m_category = node->getU8();
    node->getU32(); // flags

    while(node->tell() < node->size()) {
        const uint8_t attr = node->getU8();
        if(attr == 0 || attr == 0xFF)
            break;
        const uint16_t length = node->getU16();
        switch(attr) {
        case ItemTypeAttrServerId:
            setServerId(node->getU16());
            break;
        case ItemTypeAttrClientId:
            setClientId(node->getU16());
            break;
        case ItemTypeAttrName:
            // getString(0) would read a length of its own.
            setName(length == 0 ? std::string() : node->getString(length));
            break;
        case ItemTypeAttrWritable:
            setWritable(true);
            break;
        default:
            // Moves past the data of an unhandled id, so that the next byte read is again an
            // attribute id.
            node->skip(length);
            break;
        }
    }
}
