#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// The bytes of one entry inside the pack's blob area, which is read once and
// shared by every entry: entries that name the same or overlapping bytes
// cost no more than the pack holds.
class Blob
{
public:
    Blob() = default;
    Blob(std::shared_ptr<const std::string> area, size_t offset, size_t size)
        : m_area(std::move(area)), m_offset(offset), m_size(size)
    {
    }

    const char* data() const { return m_area ? m_area->data() + m_offset : ""; }
    size_t size() const { return m_size; }
    std::string_view view() const { return {data(), m_size}; }

    friend bool operator==(const Blob& blob, std::string_view bytes) { return blob.view() == bytes; }

private:
    std::shared_ptr<const std::string> m_area;
    size_t m_offset = 0;
    size_t m_size = 0;
};

Entry readEntry(const FileStreamPtr& stream);

// Both read from a stream standing at the count field. The first entry of a
// key wins; an entry whose blob does not lie whole inside the stream (a
// damaged or truncated pack) is logged and left out.
// By id, the name is read as a decimal number: std::invalid_argument or
// std::out_of_range end the read when it is not one.
std::unordered_map<int32_t, Blob> readIndexById(const FileStreamPtr& stream);
std::unordered_map<std::string, Blob> readIndexByName(const FileStreamPtr& stream);

} // namespace CWM
