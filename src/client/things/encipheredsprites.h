#pragma once

#include <framework/core/filestream.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sprites of an enciphered sprite file, kept as the file holds them: for
// each id from 1 on, a u16 length and that many enciphered bytes. Besides
// those bytes it costs 4 bytes for every 64 ids and one bit an id, so ids
// that the file declares with no bytes cost next to nothing.
class EncipheredSprites
{
public:
    // The count entries from the stream's position; a stdext::exception when
    // the stream does not hold them all (nothing is kept then).
    void read(FileStream& stream, uint32_t count);
    void clear();
    bool empty() const { return m_count == 0; }

    // The bytes of the id, deciphered in place on first use with signature
    // + id as the key; empty for an id the file does not hold.
    std::string_view deciphered(uint32_t id, uint32_t signature);

private:
    static constexpr uint32_t IdsPerMark = 64;

    // Where the length field of the id stands in m_bytes.
    size_t fieldOf(uint32_t id) const;

    uint32_t m_count = 0;
    std::string m_bytes;
    // The position of the length field of ids 1, 65, 129, ...
    std::vector<uint32_t> m_marks;
    std::vector<uint64_t> m_deciphered;
};
