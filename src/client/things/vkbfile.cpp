// The VKB item-type file: a u32 identifier of 0, then one node tree whose
// root carries the version and whose children are the item types.
#include "itemtyperegistry.h"
#include "sessionstate.h"

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/stdext/format.h>

namespace {

constexpr uint8_t RootAttrVersion = 1;
constexpr uint16_t RootVersionSize = 140;
// With this game feature on, files may be read straight from the file system.

} // namespace

void ItemTypeRegistry::placeServerId(ItemType& itemType)
{
    bool special = false;
    const uint16_t id = adjustSpecialServerId(itemType.getServerId(), g_session.clientVersion, special);
    if(!special && m_lastServerId > 99 && id != m_lastServerId + 1) {
        for(int missing = m_lastServerId + 1; missing < id; ++missing) {
            auto placeholder = stdext::make_shared_object<ItemType>();
            placeholder->setServerId(uint16_t(missing));
            addItemType(placeholder);
        }
    }
    itemType.setServerId(id);
    m_lastServerId = id;
}

void ItemTypeRegistry::readVkb(const FileStreamPtr& stream)
{
    if(stream->getU32() != 0)
        stdext::throw_exception("invalid vkb file");
    const BinaryTreePtr root = stream->getBinaryTree();
    root->skip(1); // node type
    if(root->getU32() != 0)
        stdext::throw_exception("invalid vkb file");
    if(root->getU8() == RootAttrVersion) {
        if(root->getU16() != RootVersionSize)
            stdext::throw_exception("invalid vkb root attr version size");
        m_vkbMajorVersion = root->getU32();
        m_vkbMinorVersion = root->getU32();
        root->skip(4 + 128); // build number, version text
    }

    const std::vector<BinaryTreePtr> children = root->getChildren();
    m_itemTypesByClientId.assign(children.size() + 1, m_nullItemType);
    m_itemTypesByServerId.resize(children.size() + 1, m_nullItemType);
    ItemType::noteChange();

    for(const BinaryTreePtr& node : children) {
        auto itemType = stdext::make_shared_object<ItemType>();
        itemType->unserialize(node);
        if(itemType->hasAttr(ItemTypeAttrServerId))
            placeServerId(*itemType);
        addItemType(itemType);
        storeByClientId(itemType, nullptr);
    }
}

void ItemTypeRegistry::loadVkb(const std::string& file)
{
    try {
        readVkb(g_resources.openFile(file, g_features.has(feature::StreamedFiles)));
        m_vkbLoaded = true;
        luaInterface.pop(luaInterface.callGlobalField("g_things", "onLoadVkb", file));
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s' (VKB file): %s", file, e.what()));
    }
}
