/*
 * Reads the index of a pack, a count followed by entries of offset, size and name, and returns the
 * named byte ranges as blobs keyed by number or by name. Entries are first checked against the
 * stream's size, then one read covers the span of those kept and each blob refers to its part of
 * that shared buffer. The stream must stand at the count on entry.
 */
#include "cwm.h"
#include "logger.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace CWM {

namespace {

int32_t idFromName(const std::string& name)
{
    try {
        // stoi stops at the first character that is not a digit, so "12.png" gives 12. A name
        // without a leading number throws, which ends the reading of the whole index.
        return std::stoi(name);
    } catch(const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch(const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

template<class Key, class KeyOf>
std::unordered_map<Key, Blob> readIndex(const FileStreamPtr& stream, KeyOf keyOf)
{
    const uint32_t count = stream->getU32();
    std::vector<Entry> entries;
    // An entry takes at least 10 bytes of the stream.
    entries.reserve(std::min<uint64_t>(count, (stream->size() - stream->tell()) / 10));
    for(uint32_t i = 0; i < count; ++i)
        entries.push_back(readEntry(stream));

    // Offsets count from the end of the index, so this position can be taken only after all
    // entries are read.
    const uint64_t base = stream->tell();
    const uint64_t end = stream->size();
    // The entries kept, where their bytes stand in the stream.
    struct Kept
    {
        Blob* blob;
        uint64_t position;
        uint32_t size;
    };
    std::vector<Kept> kept;
    std::unordered_map<Key, Blob> blobs;
    // Start values reversed on purpose, so that the first kept entry sets both bounds.
    uint64_t first = end, last = base;
    for(const Entry& entry : entries) {
        Key key = keyOf(entry.name);
        // The first usable entry of a key wins. One skipped as truncated is not in the map, so a
        // later entry of the same key can still take its place.
        if(blobs.contains(key))
            continue;
        const uint64_t position = base + entry.offset;
        // Compares with the bytes that remain: with base 100 and end 150, offset 30 leaves 20, so
        // a size of 20 fits and 25 is skipped.
        if(position > end || entry.size > end - position) {
            g_logger.warning("in file '" + stream->name() + "': pack truncated, entry '" + entry.name + "' (" +
                             std::to_string(entry.size) + " bytes at " + std::to_string(position) + ") is past its end");
            continue;
        }
        // The pointer to the mapped value stays valid while the map grows, because unordered_map
        // does not move its elements on rehashing.
        kept.push_back({&blobs.try_emplace(std::move(key)).first->second, position, entry.size});
        first = std::min(first, position);
        last = std::max(last, position + entry.size);
    }
    if(kept.empty())
        return blobs;

    // One read of the bytes the kept entries name, at most the stream's size.
    auto area = std::make_shared<std::string>(last > first ? last - first : 0, '\0');
    stream->seek(static_cast<uint32_t>(first));
    if(!area->empty() && stream->read(area->data(), static_cast<uint32_t>(area->size()), 1) != 1) {
        g_logger.warning("in file '" + stream->name() + "': pack truncated, its blobs could not be read whole");
        return {};
    }
    // Positions become offsets into the buffer: an entry at 130 starts at 10 when the span begins
    // at 120.
    for(const Kept& entry : kept)
        *entry.blob = Blob(area, size_t(entry.position - first), entry.size);
    return blobs;
}

} // namespace

Entry readEntry(const FileStreamPtr& stream)
{
    Entry entry;
    // The order of these three reads is the layout of an entry in the stream.
    entry.offset = stream->getU32();
    entry.size = stream->getU32();
    entry.name = stream->getString();
    return entry;
}

std::unordered_map<int32_t, Blob> readIndexById(const FileStreamPtr& stream)
{
    return readIndex<int32_t>(stream, idFromName);
}

std::unordered_map<std::string, Blob> readIndexByName(const FileStreamPtr& stream)
{
    return readIndex<std::string>(stream, [](const std::string& name) { return name; });
}

} // namespace CWM
