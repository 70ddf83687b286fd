/*
 * Feeds the whole input to zlib in a loop, enlarging the caller's buffer in steps, and accepts the
 * result only if the stream ends at exactly the wanted length.
 */
#include "sizedinflate.h"

#include <algorithm>

#include <zlib.h>

Inflated inflateToSize(std::string_view input, int windowBits, uint64_t size, InflateGrowth growth,
                       const std::function<uint8_t*(uint64_t)>& resize)
{
    z_stream zs{};
    if(inflateInit2(&zs, windowBits) != Z_OK)
        return Inflated::NoStart;
    uint64_t held = std::min(size, growth.first);
    uint8_t* output = resize(held);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    // Output past the size wanted lands here and fails the inflate.
    uint8_t overflow = 0;
    int result = Z_OK;
    while(result == Z_OK && zs.total_out <= size) {
        if(zs.total_out == held && held < size) {
            // With first 4, factor 2 and size 10, held goes 4, 8, 10. The held + 1 keeps it
            // growing when first is 0.
            held = std::min(size, std::max(held * growth.factor, held + 1));
            output = resize(held);
        }
        if(zs.total_out < held) {
            zs.next_out = output + zs.total_out;
            zs.avail_out = static_cast<uInt>(held - zs.total_out);
        } else {
            // With the output full, zlib may still need a call to reach the end of its stream.
            zs.next_out = &overflow;
            zs.avail_out = 1;
        }
        result = inflate(&zs, Z_SYNC_FLUSH);
    }
    const bool whole = result == Z_STREAM_END && zs.total_out == size;
    inflateEnd(&zs);
    return whole ? Inflated::Whole : Inflated::Damaged;
}
