#include "cwm.h"
#include "logger.h"

#include <stdexcept>
#include <vector>

namespace CWM {

namespace {

int32_t idFromName(const std::string& name)
{
    try {
        return std::stoi(name);
    } catch(const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch(const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

template<class Key, class KeyOf>
std::unordered_map<Key, std::string> readIndex(const FileStreamPtr& stream, KeyOf keyOf)
{
    const uint32_t count = stream->getU32();
    std::vector<Entry> entries;
    for(uint32_t i = 0; i < count; ++i)
        entries.push_back(readEntry(stream));

    const uint64_t base = stream->tell();
    const uint64_t end = stream->size();
    std::unordered_map<Key, std::string> blobs;
    for(const Entry& entry : entries) {
        Key key = keyOf(entry.name);
        if(blobs.contains(key))
            continue;
        // A blob is allocated only once the stream is known to hold all of it.
        const uint64_t position = base + entry.offset;
        if(position > end || entry.size > end - position) {
            g_logger.warning("in file '" + stream->name() + "': pack truncated, entry '" + entry.name + "' (" +
                             std::to_string(entry.size) + " bytes at " + std::to_string(position) + ") is past its end");
            continue;
        }
        auto it = blobs.try_emplace(std::move(key)).first;
        std::string& blob = it->second;
        blob.resize(entry.size);
        stream->seek(static_cast<uint32_t>(position));
        if(entry.size > 0 && stream->read(blob.data(), entry.size, 1) != 1) {
            g_logger.warning("in file '" + stream->name() + "': pack truncated, entry '" + entry.name +
                             "' could not be read whole");
            blobs.erase(it);
        }
    }
    return blobs;
}

} // namespace

Entry readEntry(const FileStreamPtr& stream)
{
    Entry entry;
    entry.offset = stream->getU32();
    entry.size = stream->getU32();
    entry.name = stream->getString();
    return entry;
}

std::unordered_map<int32_t, std::string> readIndexById(const FileStreamPtr& stream)
{
    return readIndex<int32_t>(stream, idFromName);
}

std::unordered_map<std::string, std::string> readIndexByName(const FileStreamPtr& stream)
{
    return readIndex<std::string>(stream, [](const std::string& name) { return name; });
}

} // namespace CWM
