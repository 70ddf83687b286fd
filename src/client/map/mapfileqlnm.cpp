// The qlnm map cache: a header naming the thing types and the world, then
// one record per seen tile with its items' client ids and counts.
#include "map.h"
#include "mapfilebuffer.h"
#include "mapposition.h"

#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <cstring>

namespace {

constexpr char Magic[4] = {'Q', 'L', 'N', 'M'};
constexpr uint16_t Version = 1;
const std::string HeaderText = "QLNM 1.0";
// Just behind the four magic bytes; saveQlnm comes back here once the offset is known.
constexpr uint16_t FirstRecordOffsetAt = 4;
// Stands where an item id would, so it closes a tile's item list and cannot serve as an id.
constexpr uint16_t TileEnd = 0xFFFF;
// With this game feature on, files may be read straight from the file system.

bool isEndMark(uint16_t x, uint16_t y, uint8_t z) { return x == 0xFFFF && y == 0xFFFF && z == 0xFF; }

} // namespace

// Gives true only when the end mark was reached. Errors are logged, not passed on, and tiles read
// before the error stay on the map.
bool Map::loadQlnm(const std::string& fileName)
{
    try {
        const FileStreamPtr stream = g_resources.openFile(fileName, g_features.has(feature::StreamedFiles));
        if(!stream)
            stdext::throw_exception("unable to open file");
        readQlnm(stream);
        stream->close();
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("failed to load QLNM map: %s", e.what()));
        return false;
    }
}

// Throws on a wrong magic or version, while a different dat signature only gives a warning and the
// ids are read as they are.
void Map::readQlnm(const FileStreamPtr& stream)
{
    char magic[4];
    if(stream->read(magic, 1, 4) < 4 || std::memcmp(magic, Magic, 4) != 0)
        stdext::throw_exception("invalid qlnm file");
    const uint16_t firstRecord = stream->getU16();
    const uint16_t version = stream->getU16();
    stream->getU32(); // reserved
    if(version != Version)
        stdext::throw_exception("qlnm version not supported");
    stream->getString(); // header text
    const uint32_t signature = stream->getU32();
    stream->getU16();    // client version
    stream->getString(); // world name
    if(signature != g_things.getDatSignature())
        g_logger.warning("qlnm map loaded was created with a different dat signature");

    const size_t itemTypeCount = g_things.getThingTypeCount(ThingCategoryItem);
    // Goes by the stored offset, not by where the header reading stopped, so the records are found
    // even if more header fields lie between.
    stream->seek(firstRecord);
    for(;;) {
        const uint16_t x = stream->getU16();
        const uint16_t y = stream->getU16();
        const uint8_t z = stream->getU8();
        if(isEndMark(x, y, z))
            break;
        const Position position(x, y, z);
        // A record off the map gets no tile, but its items are still read below so that the stream
        // arrives at the next record.
        const TilePtr tile = isMapPosition(position) ? createTile(position) : nullptr;
        int stackPos = 0;
        for(;;) {
            const uint16_t id = stream->getU16();
            if(id == TileEnd)
                break;
            // Read before the id is judged: an item takes three bytes whether it is kept or not,
            // and skipping this one would shift all that follows.
            const uint8_t countOrSubType = stream->getU8();
            if(!tile || id == 0 || id >= itemTypeCount)
                continue;
            const ItemPtr item = Item::create(id, 1);
            item->setCount(countOrSubType);
            // The position advances only for items that are kept, so a skipped id leaves no gap in
            // the stack.
            tile->addThing(item, stackPos++);
        }
        notifyTileUpdate(position, false);
    }
}

void Map::saveQlnm(const std::string& fileName)
{
    try {
        const FileStreamPtr file = g_resources.createFile(fileName);
        const FileStreamPtr stream = mapfilebuffer::create(fileName);
        stream->write(Magic, sizeof(Magic));
        stream->addU16(0); // the first record's offset, rewritten below
        stream->addU16(Version);
        stream->addU32(0);
        stream->addString(HeaderText);
        stream->addU32(g_things.getDatSignature());
        stream->addU16(static_cast<uint16_t>(g_session.clientVersion));
        stream->addString(g_session.worldName);
        // Known only now, because the two strings before it vary in length.
        const uint32_t firstRecord = stream->tell();
        stream->seek(FirstRecordOffsetAt);
        stream->addU16(static_cast<uint16_t>(firstRecord));
        // Back to the end of the header; otherwise the tiles would overwrite it.
        stream->seek(firstRecord);

        for(const TilePtr& tile : getTiles()) {
            if(tile->isEmpty())
                continue;
            const Position& position = tile->getPosition();
            stream->addU16(static_cast<uint16_t>(position.x));
            stream->addU16(static_cast<uint16_t>(position.y));
            stream->addU8(static_cast<uint8_t>(position.z));
            for(const ThingPtr& thing : tile->getThings()) {
                // Things that are not items, such as creatures, are left out of the record.
                auto* item = dynamic_cast<Item*>(thing.get());
                if(!item)
                    continue;
                stream->addU16(static_cast<uint16_t>(item->getId()));
                stream->addU8(static_cast<uint8_t>(item->getCountOrSubType()));
            }
            stream->addU16(TileEnd);
        }
        // The five bytes that isEndMark looks for; without them readQlnm would read on past the
        // last tile.
        stream->addU16(0xFFFF);
        stream->addU16(0xFFFF);
        stream->addU8(0xFF);
        // Reached only when the whole map was built, so an exception above leaves no half-written
        // records in the file.
        mapfilebuffer::writeTo(*stream, *file);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("failed to save QLNM map: %s", e.what()));
    }
}
