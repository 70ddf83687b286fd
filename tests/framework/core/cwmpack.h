#pragma once

#include <framework/core/filestream.h>

#include <cstdint>
#include <string>
#include <vector>

// Writes CWM packs from their description, for the index reader's tests.
namespace cwmpack {

struct Entry
{
    uint32_t offset;
    uint32_t size;
    std::string name;
};

// The pack from its count field on: the index, then the blob area.
inline std::string write(const std::vector<Entry>& entries, const std::string& blobs)
{
    auto stream = stdext::make_shared_object<FileStream>("/pack.cwm", std::string());
    stream->addU32(uint32_t(entries.size()));
    for(const Entry& e : entries) {
        stream->addU32(e.offset);
        stream->addU32(e.size);
        stream->addString(e.name);
    }
    stream->write(blobs.data(), uint32_t(blobs.size()));
    std::string bytes(stream->size(), '\0');
    stream->seek(0);
    stream->read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

} // namespace cwmpack
