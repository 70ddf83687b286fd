// VKBM map files: a four-byte identifier, then one node tree of the map's
// size and attributes, its tiles by areas of 256 x 256 squares, its towns and
// its waypoints.
#include "housemanager.h"
#include "map.h"
#include "mapfilebuffer.h"
#include "townmanager.h"

#include <client/things/featureset.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/binarytree.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <cstring>

namespace {

// The first byte of each node. The root holds the map data node, which holds tile areas, towns and
// waypoints; areas hold tiles, and tiles hold items. Whoever visits a node reads this byte first,
// and the field readers go on from there.
enum VkbmNode : uint8_t {
    NodeRoot = 0,
    NodeMapData = 2,
    NodeTileArea = 4,
    NodeTile = 5,
    NodeItem = 6,
    NodeTowns = 12,
    NodeTown = 13,
    NodeHouseTile = 14,
    NodeWaypoints = 15,
    NodeWaypoint = 16
};

// Attributes of tiles; those of the map data are the map's own keys (MapAttribute).
enum TileAttr : uint8_t { AttrTileFlags = 3, AttrItem = 9 };

constexpr uint32_t LastMapVersion = 3;
// From this version on a waypoints node is written and accepted; in an older map readVkbm refuses
// it as unknown.
constexpr uint32_t FirstWaypointsVersion = 2;
// Must stay a power of two, as saveVkbm rounds coordinates down with a mask, and no larger than
// 256, as a tile's offset in its area is a single byte.
constexpr uint32_t AreaSize = 256;
constexpr int CommonItemPriority = 5;
// With this game feature on, files may be read straight from the file system.

// A tile keeps one of the zone bits 1, 4, 16 (the first present) and bits 8 and 32.
uint32_t keptTileFlags(uint32_t flags)
{
    // The lowest zone bit wins when several are set: 13 (1 + 4 + 8) gives 9, and 52 (4 + 16 + 32)
    // gives 36.
    uint32_t kept = 0;
    if(flags & 1)
        kept = 1;
    else if(flags & 4)
        kept = 4;
    else if(flags & 16)
        kept = 16;
    return kept | (flags & (8 | 32));
}

// Up to and including the last "/"; empty without one.
std::string directoryOf(const std::string& fileName)
{
    // For "maps/a.vkbm" this gives "maps/", which readVkbm puts before the spawn and house file
    // names.
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// The counterpart for saving: the directory is cut off here because loading adds the map's own
// again.
std::string afterLastSlash(const std::string& fileName)
{
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

Position readPosition(BinaryTree& node)
{
    // Read into locals one by one, since the order in which C++ evaluates call arguments is not
    // fixed and the bytes must be taken as x, y, z.
    const uint16_t x = node.getU16();
    const uint16_t y = node.getU16();
    const uint8_t z = node.getU8();
    return Position(x, y, z);
}

void writePosition(OutputBinaryTree& out, const Position& position)
{
    out.addPos(static_cast<uint16_t>(position.x), static_cast<uint16_t>(position.y), static_cast<uint8_t>(position.z));
}

// An item node after its type byte: the server id, the attributes, and the
// contents when the attributes mark a container.
ItemPtr readItem(const BinaryTreePtr& node)
{
    ItemPtr item = Item::createVkb(node->getU16());
    item->unserializeItem(node);
    // Only known after the attributes are read, so this test cannot come earlier. Child nodes of
    // an item without the container attribute are not looked at.
    if(!item->getAttributes().has(ItemAttrContainer))
        return item;
    for(const BinaryTreePtr& child : node->getChildren()) {
        if(child->getU8() != NodeItem)
            stdext::throw_exception("invalid container item node");
        ItemPtr inner = Item::createVkb(child->getU16());
        inner->unserializeItem(child);
        item->addContainerItem(inner);
    }
    return item;
}

void readTile(Map& map, const BinaryTreePtr& node, const Position& base)
{
    const uint8_t type = node->getU8();
    if(type != NodeTile && type != NodeHouseTile)
        stdext::throw_exception(stdext::format("invalid node tile type %d", static_cast<int>(type)));
    // Offsets of 0 to 255 from the area's corner: a base.x of 1024 and a byte of 37 give 1061.
    const auto x = static_cast<uint16_t>(base.x + node->getU8());
    const auto y = static_cast<uint16_t>(base.y + node->getU8());
    const Position position(x, y, base.z);
    const bool houseTile = type == NodeHouseTile;
    // The house id lies between the offsets and the attributes, for house tiles only. The tile is
    // created at once because the house needs it, even if no item follows. A house not yet
    // registered is added with its id alone, so tiles can be read before anything else is known of
    // it.
    if(houseTile) {
        const uint32_t houseId = node->getU32();
        const TilePtr& tile = map.getOrCreateTile(position);
        HousePtr house = g_houses.getHouse(houseId);
        if(!house) {
            house = stdext::make_shared_object<House>(houseId, "", Position());
            g_houses.addHouse(house);
        }
        house->setTile(tile);
    }

    // Gathered here and set at the end, since an ordinary tile may not exist until its first item
    // is added.
    uint32_t flags = 0;
    while(node->tell() < node->size()) {
        const uint8_t attr = node->getU8();
        if(attr == AttrTileFlags) {
            flags |= keptTileFlags(node->getU32());
        } else if(attr == AttrItem) {
            // The -1 names no stack position, leaving the place to the item's stack priority, on
            // which the writing order in writeTile relies.
            map.addThing(Item::createVkb(node->getU16()), position, -1);
        } else {
            // Attributes carry no length, so an unknown one cannot be stepped over and ends the
            // load.
            stdext::throw_exception(stdext::format("invalid tile attribute %d at pos %s", static_cast<int>(attr),
                                                   stdext::to_string(position)));
        }
    }

    for(const BinaryTreePtr& child : node->getChildren()) {
        if(child->getU8() != NodeItem)
            stdext::throw_exception("invalid item node");
        const ItemPtr item = readItem(child);
        // A moveable item in a house is left off the map with a warning; the rest of the tile
        // still loads.
        if(houseTile && !item->isNotMoveable()) {
            g_logger.warning(stdext::format("Moveable item found in house: %d at pos %s - escaping...",
                                            static_cast<int>(item->getId()), stdext::to_string(position)));
            continue;
        }
        map.addThing(item, position, -1);
    }

    // Looked up, not created: an ordinary square with flags but no items gets no tile from this
    // node, and its flags are dropped.
    if(const TilePtr& tile = map.getTile(position)) {
        if(houseTile)
            tile->setFlag(TILESTATE_HOUSE);
        tile->setFlag(flags);
    }
}

void readTileArea(Map& map, const BinaryTreePtr& area)
{
    // The area's corner, to which readTile adds each tile's offsets; the floor is shared by all
    // its tiles.
    const uint16_t x = area->getU16();
    const uint16_t y = area->getU16();
    const uint8_t z = area->getU8();
    for(const BinaryTreePtr& node : area->getChildren())
        readTile(map, node, Position(x, y, z));
}

void readTowns(const BinaryTreePtr& towns)
{
    for(const BinaryTreePtr& node : towns->getChildren()) {
        if(node->getU8() != NodeTown)
            stdext::throw_exception("invalid town node.");
        const uint32_t id = node->getU32();
        const std::string name = node->getString();
        const Position temple = readPosition(*node);
        // The first town with an id wins, and later ones are read but not added. An invalid temple
        // position is replaced by a default Position, so the town itself is kept.
        if(!g_towns.getTown(id))
            g_towns.addTown(stdext::make_shared_object<Town>(id, name, temple.isValid() ? temple : Position()));
    }
    g_towns.sort();
}

void readWaypoints(Map& map, const BinaryTreePtr& waypoints)
{
    for(const BinaryTreePtr& node : waypoints->getChildren()) {
        if(node->getU8() != NodeWaypoint)
            stdext::throw_exception("invalid waypoint node.");
        const std::string name = node->getString();
        const Position position = readPosition(*node);
        // Unusable waypoints are passed over without an error. The first one at a position stays,
        // so loading does not replace waypoints the map already has.
        if(position.isValid() && !name.empty() && !map.getWaypoints().contains(position))
            map.addWaypoint(position, name);
    }
}

// The short form of a ground item holds nothing but its server id. A ground with one of these
// attributes needs a full item node, or they would be lost on saving.
bool keepsGroundAsNode(const Item& ground)
{
    const ItemAttributes& attributes = ground.getAttributes();
    return attributes.has(ItemAttrContainer) || attributes.has(ItemAttrKeptU16) || attributes.has(ItemAttrDoorId) ||
           attributes.has(ItemAttrTeleportDestination);
}

// Writes the fields in the order readTile takes them: type, offsets, house id for house tiles,
// flags, ground, then the other items as child nodes.
void writeTile(const OutputBinaryTreePtr& out, const TilePtr& tile, const Position& base)
{
    const Position& position = tile->getPosition();
    const bool houseTile = tile->isHouseTile();
    out->startNode(houseTile ? NodeHouseTile : NodeTile);
    // Fits a byte because saveVkbm opens an area that contains the tile before calling this.
    out->addU8(static_cast<uint8_t>(position.x - base.x));
    out->addU8(static_cast<uint8_t>(position.y - base.y));
    if(houseTile)
        out->addU32(tile->getHouseId());
    // Zero flags are left out, as the reader starts from zero anyway.
    if(const uint32_t flags = tile->getFlags()) {
        out->addU8(AttrTileFlags);
        out->addU32(flags);
    }
    const ThingPtr ground = tile->getGround();
    if(auto* item = dynamic_cast<Item*>(ground.get())) {
        if(keepsGroundAsNode(*item)) {
            item->serializeItem(out);
        } else {
            // This form belongs to the tile's own bytes, which the reader finishes before it turns
            // to child nodes, so it has to go out before any item node.
            out->addU8(AttrItem);
            out->addU16(item->getServerId());
        }
    }
    // The reader places each item by its stack priority, and a common item
    // above the common items before it: those go out top first.
    std::vector<Item*> commons;
    for(const ThingPtr& thing : tile->getItems()) {
        auto* item = dynamic_cast<Item*>(thing.get());
        // The ground may be listed among the items too; it was written above and must not appear
        // twice.
        if(!item || item->isGround())
            continue;
        if(item->getStackPriority() == CommonItemPriority)
            commons.push_back(item);
        else
            item->serializeItem(out);
    }
    // Commons listed as A, B, C are written C, B, A, after all items of other priorities.
    for(auto it = commons.rbegin(); it != commons.rend(); ++it)
        (*it)->serializeItem(out);
    out->endNode();
}

} // namespace

// Reports failure only through the log, as it returns nothing. What was read before an error stays
// on the map.
void Map::loadVkbm(const std::string& fileName)
{
    try {
        // Items are stored by server id, which can be turned into items only once the VKB is
        // there.
        if(!g_things.isVkbLoaded())
            stdext::throw_exception("VKB isn't loaded yet to load a map.");
        const FileStreamPtr stream = g_resources.openFile(fileName, g_features.has(feature::StreamedFiles));
        if(!stream)
            stdext::throw_exception(stdext::format("Unable to load map '%s'", fileName));
        readVkbm(stream, fileName);
        stream->close();
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", fileName, e.what()));
    }
}

void Map::readVkbm(const FileStreamPtr& stream, const std::string& fileName)
{
    char identifier[4];
    if(stream->read(identifier, 1, 4) < 4)
        stdext::throw_exception("Could not read file identifier");
    // Four zero bytes are accepted as well as the letters, and zeros are what saveVkbm writes.
    if(std::memcmp(identifier, "VKBM", 4) != 0 && std::memcmp(identifier, "\0\0\0\0", 4) != 0)
        stdext::throw_exception(stdext::format("Invalid file identifier detected: %s", std::string(identifier, 4)));

    const BinaryTreePtr root = stream->getBinaryTree();
    if(root->getU8() != NodeRoot)
        stdext::throw_exception("could not read root property!");
    const uint32_t version = root->getU32();
    // Checked before anything is set, so a map of a later format leaves the current size and
    // attributes alone.
    if(version > LastMapVersion)
        stdext::throw_exception(stdext::format("Unknown VKBM version detected: %u.", version));
    setWidth(root->getU16());
    setHeight(root->getU16());

    const ItemTypeRegistry& items = g_things.items();
    // The field is four bytes wide, so the other three are skipped to reach the minor version. A
    // major version above the loaded one stops the load, while a higher minor version only gives a
    // warning.
    const uint32_t major = root->getU8(); // the other three bytes do not count
    root->skip(3);
    if(major > items.getVkbMajorVersion())
        stdext::throw_exception(stdext::format("This map was saved with different VKB version. read %d what it's supposed to be: %d",
                                               static_cast<int>(major), static_cast<int>(items.getVkbMajorVersion())));
    const uint32_t minor = root->getU32();
    if(minor > items.getVkbMinorVersion())
        g_logger.warning(stdext::format("This map needs an updated VKB. read %d what it's supposed to be: %d or less",
                                        static_cast<int>(minor), static_cast<int>(items.getVkbMinorVersion())));

    // The test also consumes the type byte of the first child, which leaves mapData at its first
    // attribute for the loop below.
    const std::vector<BinaryTreePtr> rootChildren = root->getChildren();
    if(rootChildren.empty() || rootChildren.front()->getU8() != NodeMapData)
        stdext::throw_exception("Could not read root data node");
    const BinaryTreePtr& mapData = rootChildren.front();
    const std::string directory = directoryOf(fileName);
    while(mapData->tell() < mapData->size()) {
        const uint8_t attr = mapData->getU8();
        switch(attr) {
            case MapAttrDescription:
                setDescription(mapData->getString());
                break;
            case MapAttrSpawnFile:
                // The file holds a bare name: "a-spawns.xml" in "maps/a.vkbm" becomes
                // "maps/a-spawns.xml".
                setSpawnFile(directory + mapData->getString());
                break;
            case MapAttrHouseFile:
                setHouseFile(directory + mapData->getString());
                break;
            default:
                // As with tiles, an unknown attribute has no known length, so reading cannot go on
                // behind it.
                stdext::throw_exception(stdext::format("Invalid attribute '%d'", static_cast<int>(attr)));
        }
    }

    for(const BinaryTreePtr& node : mapData->getChildren()) {
        // Consumed here once, so readTileArea, readTowns and readWaypoints start at the fields
        // after it or go straight to the children.
        const uint8_t type = node->getU8();
        if(type == NodeTileArea)
            readTileArea(*this, node);
        else if(type == NodeTowns)
            readTowns(node);
        else if(type == NodeWaypoints && version >= FirstWaypointsVersion)
            readWaypoints(*this, node);
        else
            stdext::throw_exception(stdext::format("Unknown map data node %d", static_cast<int>(type)));
    }
}

// Builds the whole tree in memory and hands it to the file as the last step, so an error on the
// way leaves no partial tree there. Errors are logged and not passed on.
void Map::saveVkbm(const std::string& fileName)
{
    try {
        FileStreamPtr file;
        // The exception is dropped so that a throw and a null result both end in the one message
        // below, which names the file.
        try {
            file = g_resources.createFile(fileName);
        } catch(const stdext::exception&) {
        }
        if(!file)
            stdext::throw_exception(stdext::format("failed to open file '%s' for write", fileName));
        const FileStreamPtr stream = mapfilebuffer::create(fileName);

        const ItemTypeRegistry& items = g_things.items();
        // A major version below 10 gives map version 1, which has no waypoints node, so the map's
        // waypoints are not saved then.
        const uint32_t version = items.getVkbMajorVersion() < 10 ? 1 : 2;
        std::string baseName = fileName;
        // Five is the length of ".vkbm": "town.vkbm" leads to "town-houses.xml" and
        // "town-spawns.xml" when the map names no files of its own.
        if(stdext::ends_with(baseName, ".vkbm"))
            baseName.resize(baseName.size() - 5);
        std::string houseFile = getHouseFile();
        if(houseFile.empty())
            houseFile = baseName + "-houses.xml";
        std::string spawnFile = getSpawnFile();
        if(spawnFile.empty())
            spawnFile = baseName + "-spawns.xml";

        // The identifier, placed in front of the tree because readVkbm takes these four bytes
        // before asking for the root node.
        stream->addU32(0);
        const auto out = stdext::make_shared_object<OutputBinaryTree>(stream);
        out->startNode(NodeRoot);
        out->addU32(version);
        out->addU16(m_attributes.get<uint16_t>(MapAttrWidth));
        out->addU16(m_attributes.get<uint16_t>(MapAttrHeight));
        out->addU32(items.getVkbMajorVersion());
        out->addU32(items.getVkbMinorVersion());

        out->startNode(NodeMapData);
        out->addU8(MapAttrDescription);
        out->addString(m_attributes.get<std::string>(MapAttrDescription));
        out->addU8(MapAttrSpawnFile);
        // Only the bare name is stored, so the map and its side files can move to another
        // directory together.
        out->addString(afterLastSlash(spawnFile));
        out->addU8(MapAttrHouseFile);
        out->addString(afterLastSlash(houseFile));

        // Base means nothing until an area is open, so this flag is tested first. Areas follow the
        // order of getTiles; if tiles return to an earlier area, a second node for it is opened,
        // and the reader takes both.
        bool areaOpen = false;
        Position base;
        for(const TilePtr& tile : getTiles()) {
            const Position& position = tile->getPosition();
            if(tile->isEmpty() || !position.isValid())
                continue;
            if(!areaOpen || position.x < base.x || position.x >= base.x + int32_t(AreaSize) || position.y < base.y ||
               position.y >= base.y + int32_t(AreaSize) || position.z != base.z) {
                if(areaOpen)
                    out->endNode();
                // Clears the low eight bits: x 1000 gives a base of 768, and writeTile then stores
                // the offset 232.
                base = Position(position.x & ~int32_t(AreaSize - 1), position.y & ~int32_t(AreaSize - 1), position.z);
                out->startNode(NodeTileArea);
                writePosition(*out, base);
                areaOpen = true;
            }
            writeTile(out, tile, base);
        }
        // The last area is still open here, unless no tile was written. Each startNode needs its
        // endNode, or the towns would end up inside the area.
        if(areaOpen)
            out->endNode();

        // Written even without towns; readTowns accepts a node with no children.
        out->startNode(NodeTowns);
        for(const TownPtr& town : g_towns.getTowns()) {
            out->startNode(NodeTown);
            out->addU32(town->getId());
            out->addString(town->getName());
            writePosition(*out, town->getTemplePos());
            out->endNode();
        }
        out->endNode();

        // Uses the same limit as readVkbm, which would refuse this node in a version 1 map.
        if(version >= FirstWaypointsVersion) {
            out->startNode(NodeWaypoints);
            for(const auto& [position, name] : m_waypoints) {
                out->startNode(NodeWaypoint);
                out->addString(name);
                writePosition(*out, position);
                out->endNode();
            }
            out->endNode();
        }

        out->endNode(); // map data
        out->endNode(); // root
        mapfilebuffer::writeTo(*stream, *file);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", fileName, e.what()));
    }
}
