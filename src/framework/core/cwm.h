#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "filestream.h"

// The index of a CWM pack: count entries (blob offset, blob size, name), then
// the blob area; offsets count from the first byte after the index.
namespace CWM {

struct Entry
{
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string name;
};

Entry readEntry(const FileStreamPtr& stream);

// Both read from a stream standing at the count field. The first entry of a
// key wins; an entry whose blob does not lie whole inside the stream (a
// damaged or truncated pack) is logged and left out.
// By id, the name is read as a decimal number: std::invalid_argument or
// std::out_of_range end the read when it is not one.
std::unordered_map<int32_t, std::string> readIndexById(const FileStreamPtr& stream);
std::unordered_map<std::string, std::string> readIndexByName(const FileStreamPtr& stream);

} // namespace CWM
