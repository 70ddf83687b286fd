/*
 * Writes 8-bit RGBA pixels as a PNG file. Each row goes into two deflate streams side by side,
 * once unfiltered and once with the filter that looks cheapest, and the smaller result becomes the
 * file's image data. The file is built in memory and written in one go at the end, so the early
 * returns on bad arguments, excess size or a zlib failure leave the stream untouched.
 */
#include "pngcodec.h"
#include "pngformat.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <ostream>

namespace {

constexpr size_t maxChunkData = 32768;

void appendChunk(std::string& out, const char (&name)[5], const uint8_t* data, size_t length)
{
    uint8_t head[8];
    png::writeU32(head, uint32_t(length));
    png::writeU32(head + 4, png::chunkType(name));
    out.append(reinterpret_cast<const char*>(head), 8);
    // The CRC covers type and data but not the length, hence the start at head + 4.
    uLong crc = crc32(0, head + 4, 4);
    // An empty chunk may pass null data. crc32 answers a null buffer with its start value, which
    // would lose the CRC of the type.
    if(length > 0) {
        out.append(reinterpret_cast<const char*>(data), length);
        crc = crc32(crc, data, uInt(length));
    }
    uint8_t tail[4];
    png::writeU32(tail, uint32_t(crc));
    out.append(reinterpret_cast<const char*>(tail), 4);
}

// Distance of the byte from zero when read as signed: 3 scores 3 and 255 scores 1. Small sums hint
// at rows that compress well.
unsigned score(uint8_t b) { return b < 128 ? b : 256u - b; }

// Two deflate streams over the same rows: one fed unfiltered rows, one fed the chosen filters.
struct DeflatePair
{
    z_stream plain{};
    z_stream filtered{};
    // Tell the destructor which streams were set up, so an early return between the two inits ends
    // only the first.
    bool plainReady = false;
    bool filteredReady = false;
    ~DeflatePair()
    {
        if(plainReady)
            deflateEnd(&plain);
        if(filteredReady)
            deflateEnd(&filtered);
    }
};

// Smallest stated window (at least 256 bytes) that still covers the data.
void tightenZlibHeader(uint8_t* out, size_t size, uint64_t dataSize)
{
    // Only a deflate header with a window of at most 32 KiB is changed.
    if(size < 2 || (out[0] & 0x0F) != 8 || (out[0] & 0x80) != 0)
        return;
    unsigned windowBits = (out[0] >> 4) + 8;
    // For 1000 bytes this goes from 15 down to 10, as 1024 covers them and 512 does not. No match
    // can reach back further than the data is long.
    while(windowBits > 8 && (uint64_t(1) << (windowBits - 1)) >= dataSize)
        --windowBits;
    const uint8_t first = uint8_t(((windowBits - 8) << 4) | 8);
    if(first == out[0])
        return;
    out[0] = first;
    const unsigned top = out[1] & 0xE0;
    // The low five bits make both header bytes, read as one number, a multiple of 31. With first =
    // 0x28 and top = 0x40 that is 10304, remainder 12, so 19 is added and 10323 = 333 * 31.
    out[1] = uint8_t(top | (31 - (first * 256 + top) % 31));
}

} // namespace

void encodePng(std::ostream& stream, int width, int height, int /*channels*/, const uint8_t* pixels)
{
    if(width <= 0 || height <= 0 || !pixels)
        return;
    const uint64_t rowBytes = uint64_t(width) * 4;
    const uint64_t filteredSize = uint64_t(height) * (rowBytes + 1);
    // Leaves room for data that does not shrink, since the output is never drained: 1000 bytes get
    // 1000 + 16 + 125 + 11 = 1152. The check below keeps the sum within zlib's 32-bit counters.
    const uint64_t outCapacity = filteredSize + (filteredSize + 63) / 64 + (filteredSize + 7) / 8 + 11;
    if(outCapacity > std::numeric_limits<uint32_t>::max())
        return;

    std::vector<uint8_t> rows[5];
    std::vector<uint8_t> plainOut, filteredOut;
    std::string file;
    try {
        for(int f = 0; f < 5; ++f) {
            rows[f].resize(size_t(rowBytes) + 1);
            // The filter byte of each candidate row, set once. Only the bytes after it change from
            // row to row.
            rows[f][0] = uint8_t(f);
        }
        plainOut.resize(size_t(outCapacity));
        filteredOut.resize(size_t(outCapacity));
        file.reserve(64);
    } catch(const std::bad_alloc&) {
        return;
    }

    DeflatePair z;
    if(deflateInit2(&z.plain, 3, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    z.plainReady = true;
    if(deflateInit2(&z.filtered, 3, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK)
        return;
    z.filteredReady = true;
    z.plain.next_out = plainOut.data();
    z.plain.avail_out = uInt(plainOut.size());
    z.filtered.next_out = filteredOut.data();
    z.filtered.avail_out = uInt(filteredOut.size());

    file.append(reinterpret_cast<const char*>(png::signature), sizeof(png::signature));
    uint8_t header[13] = {};
    png::writeU32(header, uint32_t(width));
    png::writeU32(header + 4, uint32_t(height));
    // 8 bits per sample and colour type 6, RGBA. The zeros after them mean deflate, the standard
    // filters and no interlacing.
    header[8] = 8;
    header[9] = 6;
    appendChunk(file, "IHDR", header, sizeof(header));

    const size_t n = size_t(rowBytes);
    for(int y = 0; y < height; ++y) {
        const uint8_t* raw = pixels + size_t(y) * n;
        const uint8_t* above = y > 0 ? raw - n : nullptr;
        uint8_t* none = rows[0].data() + 1;
        unsigned best = 0;
        for(size_t i = 0; i < n; ++i) {
            none[i] = raw[i];
            best += score(raw[i]);
        }
        int chosen = 0;

        // Each candidate is scored until it cannot beat the best so far.
        auto tryFilter = [&](int type, auto predict) {
            uint8_t* out = rows[type].data() + 1;
            unsigned total = 0;
            for(size_t i = 0; i < n; ++i) {
                out[i] = uint8_t(raw[i] - predict(i));
                total += score(out[i]);
                if(total > best)
                    return;
            }
            if(total < best) {
                best = total;
                chosen = type;
            }
        };
        tryFilter(1, [&](size_t i) { return i < 4 ? 0 : raw[i - 4]; });
        // The first row has nothing above it, and above is null there.
        if(above) {
            tryFilter(2, [&](size_t i) { return above[i]; });
            tryFilter(3, [&](size_t i) { return i < 4 ? above[i] >> 1 : (raw[i - 4] + above[i]) >> 1; });
            tryFilter(4, [&](size_t i) {
                return i < 4 ? int(above[i]) : png::paethPredictor(raw[i - 4], above[i], above[i - 4]);
            });
        }

        // The output room lets deflate take in the whole row before it returns, so the row buffers
        // can be refilled for the next one.
        z.plain.next_in = rows[0].data();
        z.plain.avail_in = uInt(n + 1);
        deflate(&z.plain, Z_NO_FLUSH);
        z.filtered.next_in = rows[chosen].data();
        z.filtered.avail_in = uInt(n + 1);
        deflate(&z.filtered, Z_NO_FLUSH);
    }
    z.plain.avail_in = 0;
    z.filtered.avail_in = 0;
    if(deflate(&z.plain, Z_FINISH) != Z_STREAM_END || deflate(&z.filtered, Z_FINISH) != Z_STREAM_END)
        return;

    // Either stream is a valid image, because every row names its own filter. On equal sizes the
    // unfiltered one is used.
    const bool useFiltered = z.filtered.total_out < z.plain.total_out;
    std::vector<uint8_t>& data = useFiltered ? filteredOut : plainOut;
    const size_t dataSize = size_t(useFiltered ? z.filtered.total_out : z.plain.total_out);
    tightenZlibHeader(data.data(), dataSize, filteredSize);

    for(size_t offset = 0; offset < dataSize; offset += maxChunkData)
        appendChunk(file, "IDAT", data.data() + offset, std::min(maxChunkData, dataSize - offset));
    appendChunk(file, "IEND", nullptr, 0);
    stream.write(file.data(), std::streamsize(file.size()));
}
