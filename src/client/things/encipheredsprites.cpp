/*
 * Keeps the sprites in one string and finds one by stepping over length fields from the nearest
 * mark before it, at most 63 steps. read walks all the entries in local buffers and moves them
 * into the members only at the end, so a failure leaves the object empty. deciphered changes a
 * sprite's bytes in place and sets a bit for its id, because deciphering them again would spoil
 * them.
 */
#include "encipheredsprites.h"

#include <framework/core/crypt.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

// Low byte first: the bytes 0x34 0x12 give 0x1234. The casts keep bytes above 127 from turning
// negative where char is signed.
uint16_t lengthAt(const std::string& bytes, size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); }

} // namespace

void EncipheredSprites::read(FileStream& stream, uint32_t count)
{
    clear();
    const uint32_t start = stream.tell();
    // Each sprite takes at least its length field.
    const uint64_t available = stream.size() - start;
    if(uint64_t(count) * 2 > available)
        stdext::throw_exception(stdext::format("sprite count %d does not fit the file", count));
    // The rest of the stream, read once; the bytes after the last sprite go.
    std::string bytes(size_t(available), '\0');
    if(available > 0 && stream.read(bytes.data(), uint32_t(available), 1) != 1)
        stream.throwError("read failed");
    std::vector<uint32_t> marks;
    marks.reserve(count / IdsPerMark + 1);
    uint64_t at = 0;
    for(uint32_t id = 1; id <= count; ++id) {
        if((id - 1) % IdsPerMark == 0)
            marks.push_back(uint32_t(at));
        // The length field must lie inside the data before it is read; the second test does the
        // same for the bytes it announces.
        if(at + 2 > available)
            stream.throwError("read failed");
        at += 2 + lengthAt(bytes, size_t(at));
        if(at > available)
            stream.throwError("read failed");
    }
    bytes.resize(size_t(at));
    // resize keeps the memory, so it is handed back when more than half of it would stand unused.
    if(bytes.capacity() > 2 * bytes.size())
        bytes.shrink_to_fit();
    m_bytes = std::move(bytes);
    m_marks = std::move(marks);
    // Bits are numbered by id from 0, so count + 1 of them are needed: 64 ids take two words, as
    // id 64 is bit 0 of the second.
    m_deciphered.assign((size_t(count) + 64) / 64, 0);
    m_count = count;
}

void EncipheredSprites::clear()
{
    m_count = 0;
    m_bytes = std::string();
    m_marks = std::vector<uint32_t>();
    m_deciphered = std::vector<uint64_t>();
}

size_t EncipheredSprites::fieldOf(uint32_t id) const
{
    // Id 70 starts from the second mark, at id 65, and steps over five sprites.
    size_t at = m_marks[(id - 1) / IdsPerMark];
    for(uint32_t skipped = (id - 1) % IdsPerMark; skipped > 0; --skipped)
        at += 2 + lengthAt(m_bytes, at);
    return at;
}

std::string_view EncipheredSprites::deciphered(uint32_t id, uint32_t signature)
{
    if(id == 0 || id > m_count)
        return {};
    const size_t field = fieldOf(id);
    const uint16_t length = lengthAt(m_bytes, field);
    char* bytes = m_bytes.data() + field + 2;
    uint64_t& word = m_deciphered[id / 64];
    const uint64_t bit = uint64_t(1) << (id % 64);
    if(length > 0 && !(word & bit)) {
        Crypt::blockDecrypt(bytes, int32_t(length), uint64_t(signature) + id);
        word |= bit;
    }
    // The view points into m_bytes, so it holds only until the next read or clear.
    return {bytes, length};
}
