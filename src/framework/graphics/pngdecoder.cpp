/*
 * Decodes a PNG or animated PNG from a stream into full-canvas RGBA pictures, 8 bits per channel,
 * laid end to end in one vector of slots. decodeApng runs one decoder per call, which walks the
 * chunks in file order and inflates image data as it arrives. A frame is finished once a later
 * frame control or the end of the input closes its data: its rows are then unfiltered in place and
 * composed into the current slot. Failures travel as exceptions and become an error text in
 * decodeApng. The size limit is shared by all threads, the kept inflate buffer by one.
 */
#include "pngcodec.h"
#include "pngformat.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace {

// Sizes up to this fit zlib's 32-bit avail_out and a 32-bit size_t, so the later casts down from
// uint64_t lose nothing.
constexpr uint64_t maxByteCount = std::numeric_limits<uint32_t>::max();

#ifndef VK_MAX_TEXTURE_SIZE
#define VK_MAX_TEXTURE_SIZE 8192
#endif

// RGBA bytes of a square texture: a side of 8192 gives 268435456. Even the largest int as side
// stays below 2^64.
constexpr uint64_t imageBytesFor(uint64_t textureSize) { return textureSize * textureSize * 4; }

std::atomic<uint64_t> maxImageBytes{imageBytesFor(VK_MAX_TEXTURE_SIZE)};

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct DecodeError
{
    // Points to a string literal at each throw, so nothing has to own or free it.
    const char* what;
};

// Rows of filtered pixels that land every dx-th column and dy-th row of the
// frame from (x0, y0): the whole frame at once, or one of the seven passes of
// an interlaced image.
struct Pass
{
    size_t offset; // of the first row's filter byte in the inflated data
    // Without the filter byte, so consecutive rows lie rowBytes + 1 apart.
    size_t rowBytes;
    uint32_t width, height;
    uint32_t x0, y0, dx, dy;
};

// The inflate buffer of the last image decoded on this thread, kept up to a
// size: decoding image after image then reuses its pages instead of taking
// fresh zero-filled ones from the system each time.
struct InflateBuffer
{
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};
// 16 MiB. A larger buffer is freed with its decoder instead of staying with the thread.
constexpr size_t keptInflateBytes = size_t(16) << 20;
thread_local InflateBuffer keptInflateBuffer;

// The buffer may be larger than asked for, and its bytes are not cleared: a new one is
// uninitialised and a kept one holds the rows of an earlier image. decodeFrame zeroes what the
// first frame's data leaves unwritten.
InflateBuffer takeInflateBuffer(size_t size)
{
    // The exchange leaves the thread's buffer empty, so another decoder alive on the same thread
    // allocates its own instead of sharing this one.
    if(keptInflateBuffer.size >= size)
        return std::exchange(keptInflateBuffer, InflateBuffer());
    return InflateBuffer{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size};
}

void keepInflateBuffer(InflateBuffer buffer)
{
    // Only a larger buffer replaces the kept one. After a take that emptied it, the kept size is
    // 0, so the same buffer passes this test on its return.
    if(buffer.bytes && buffer.size <= keptInflateBytes && buffer.size > keptInflateBuffer.size)
        keptInflateBuffer = std::move(buffer);
}

struct Adam7Step
{
    uint32_t x0, y0, dx, dy;
};
// In pass order, which is also the order of the passes in the inflated data. x0 is below dx and y0
// below dy, so the rounded-up pass sizes computed from these steps cannot go negative.
constexpr Adam7Step adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

class ApngDecoder
{
public:
    ApngDecoder(std::istream& stream, DecodedPng& result) : m_stream(stream), m_result(result) {}
    // Runs on failure too, so a decode that throws still ends zlib and hands its buffer back to
    // the thread.
    ~ApngDecoder()
    {
        if(m_zlibReady)
            inflateEnd(&m_zlib);
        keepInflateBuffer(std::move(m_inflated));
    }
    // zlib's internal state points back at the z_stream it was set up with, and the destructor
    // ends it, so a copy would be unusable and would end the same state twice.
    ApngDecoder(const ApngDecoder&) = delete;
    ApngDecoder& operator=(const ApngDecoder&) = delete;

    int decode();

private:
    bool read(void* dest, size_t count);
    bool skip(uint64_t count);
    void readHeader();
    // Returns false when the stream ended inside the chunk.
    bool readPalette(uint32_t length);
    bool readTransparency(uint32_t length);
    bool readAnimationControl();
    bool readFrameControl();
    bool readImageData(uint32_t length);
    // Inflates image data as it arrives, into the frame's part of the inflate buffer.
    void inflateData(const uint8_t* data, size_t count);
    void decodeFrame(bool dispose);
    std::vector<Pass> passesOf(uint32_t width, uint32_t height) const;
    void unfilterRows(const Pass& pass);
    void composeRows(const Pass& pass);
    template<class Fetch> void composeWith(const Pass& pass, const Fetch& fetch);
    uint8_t* outputOf(const Pass& pass, uint32_t y);
    uint64_t rowBytesFor(uint64_t pixels) const;
    // Not zero once readHeader has accepted the canvas, which slotCount relies on for its
    // division.
    size_t slotBytes() const { return size_t(m_width) * m_height * 4; }
    // The pointer holds only until readAnimationControl swaps in a new vector.
    uint8_t* slot(uint32_t index) { return m_slots.data() + index * slotBytes(); }
    uint32_t slotCount() const { return uint32_t(m_slots.size() / slotBytes()); }

    std::istream& m_stream;
    DecodedPng& m_result;
    z_stream m_zlib{};
    bool m_zlibReady = false;

    uint8_t m_palette[256][3];
    // Alpha by palette index. Entries without a stated value stay at the 255 set in decode().
    uint8_t m_alpha[256];
    bool m_transparent = false;
    // The sample or colour to show as fully transparent, at the image's own bit depth and not
    // scaled to 8 bits.
    uint16_t m_greyKey = 0, m_redKey = 0, m_greenKey = 0, m_blueKey = 0;

    uint32_t m_width = 0, m_height = 0;
    int m_depth = 0, m_colorType = 0, m_channels = 0, m_bitsPerPixel = 0;
    bool m_interlaced = false;
    // Bytes from a byte to its counterpart in the pixel on the left, at least 1: 1-bit grey gives
    // (1 + 7) / 8 = 1, 16-bit RGBA gives 8.
    size_t m_filterDistance = 0;
    // Inflated size of a full-canvas frame, filter bytes included. A frame must lie inside the
    // canvas, so this is enough for every frame.
    size_t m_filteredSize = 0;

    uint32_t m_frameX = 0, m_frameY = 0, m_frameWidth = 0, m_frameHeight = 0;
    uint8_t m_disposeOp = 0, m_blendOp = 0;
    // Moves up with each frame control: slot 0 takes image data that comes before the first one,
    // and the n-th frame control draws into slot n.
    uint32_t m_currentSlot = 0;
    uint32_t m_frameControls = 0;
    uint32_t m_frameCount = 1;
    uint32_t m_playCount = 0;
    uint32_t m_firstFrame = 0;
    bool m_hasAnimation = false;
    bool m_sawImageData = false;

    // Starts as one canvas. The animation control replaces it with one slot per declared frame
    // plus slot 0.
    std::vector<uint8_t> m_slots;
    InflateBuffer m_inflated;
    // Image data of the current frame: bytes read, and whether inflating has begun.
    uint64_t m_frameDataBytes = 0;
    bool m_frameInflating = false;
    bool m_anyFrameDecoded = false;
    // Stands in for the row above the first row of a pass. It is never written after being zeroed.
    std::vector<uint8_t> m_zeroRow;
    std::vector<uint16_t> m_delays;
};

// True only if all count bytes arrived. On a short read the bytes that did arrive are in dest.
bool ApngDecoder::read(void* dest, size_t count)
{
    m_stream.read(static_cast<char*>(dest), std::streamsize(count));
    return size_t(m_stream.gcount()) == count;
}

// Reads the bytes away instead of seeking, so it works on streams that cannot seek and notices an
// early end. 10000 bytes go as 4096, 4096 and 1808.
bool ApngDecoder::skip(uint64_t count)
{
    char buffer[4096];
    while(count > 0) {
        const size_t piece = size_t(std::min<uint64_t>(count, sizeof(buffer)));
        if(!read(buffer, piece))
            return false;
        count -= piece;
    }
    return true;
}

uint64_t ApngDecoder::rowBytesFor(uint64_t pixels) const
{
    // Packed rows round up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2. From 8 bits
    // up the pixel size is a whole number of bytes.
    if(m_bitsPerPixel < 8)
        return (pixels * uint64_t(m_bitsPerPixel) + 7) / 8;
    return pixels * uint64_t(m_bitsPerPixel / 8);
}

void ApngDecoder::readHeader()
{
    // Length and type, 13 bytes of data, then the CRC. Field offsets below count from the start of
    // the chunk, so the width is at 8 and the depth at 16.
    uint8_t header[8 + 13 + 4];
    if(!read(header, sizeof(header)))
        throw DecodeError{"missing image header"};
    if(png::readU32(header) != 13 || png::readU32(header + 4) != png::chunkType("IHDR"))
        throw DecodeError{"missing image header"};
    m_width = png::readU32(header + 8);
    m_height = png::readU32(header + 12);
    m_depth = header[16];
    m_colorType = header[17];
    m_interlaced = header[20] == 1;

    bool validDepth = false;
    switch(m_colorType) {
    case 0: validDepth = m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8 || m_depth == 16; break;
    case 3: validDepth = m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8; break;
    case 2: case 4: case 6: validDepth = m_depth == 8 || m_depth == 16; break;
    default: break;
    }
    if(!validDepth)
        throw DecodeError{"unsupported colour type or bit depth"};
    if(m_width == 0 || m_height == 0)
        throw DecodeError{"empty canvas"};

    // Grey and palette images have one channel, a palette index being a single sample.
    m_channels = m_colorType == 2 ? 3 : m_colorType == 4 ? 2 : m_colorType == 6 ? 4 : 1;
    m_bitsPerPixel = m_depth * m_channels;
    m_filterDistance = size_t((m_bitsPerPixel + 7) / 8);

    // Computed in 64 bits, so that an oversized canvas is caught by the limit check below instead
    // of wrapping to a small number.
    uint64_t filtered = uint64_t(m_height) * (rowBytesFor(m_width) + 1);
    if(m_interlaced) {
        // Each pass has its own filter bytes and padded rows.
        uint64_t passes = 0;
        for(const Adam7Step& step : adam7) {
            // Columns of the pass, rounded up. For the pass with x0 = 4 and dx = 8, a width of 5
            // gives (5 + 7 - 4) / 8 = 1 and a width of 4 gives 0, an absent pass.
            const uint64_t w = (uint64_t(m_width) + step.dx - 1 - step.x0) / step.dx;
            const uint64_t h = (uint64_t(m_height) + step.dy - 1 - step.y0) / step.dy;
            if(w > 0 && h > 0)
                passes += h * (rowBytesFor(w) + 1);
        }
        filtered = std::max(filtered, passes);
    }
    const uint64_t canvas = uint64_t(m_width) * m_height * 4;
    if(filtered > maxByteCount || canvas > maxByteCount || canvas > pngMaxImageBytes())
        throw DecodeError{"canvas too large"};
    m_filteredSize = size_t(filtered);
    m_frameWidth = m_width;
    m_frameHeight = m_height;
    // Allocated only after the limits have passed. Zero means transparent black.
    m_slots.assign(slotBytes(), 0);
}

bool ApngDecoder::readPalette(uint32_t length)
{
    uint8_t entry[3];
    for(uint32_t i = 0; i < length; i += 3) {
        // The last piece is shorter when the length is not a multiple of 3. Bytes past 256 entries
        // are read but not stored, which keeps the stream in step.
        const uint32_t n = std::min<uint32_t>(3, length - i);
        if(!read(entry, n))
            return false;
        for(uint32_t j = 0; j < n; ++j)
            if(i + j < 768)
                m_palette[(i + j) / 3][(i + j) % 3] = entry[j];
    }
    // Steps over the CRC, so that the next read starts at a chunk header.
    return skip(4);
}

bool ApngDecoder::readTransparency(uint32_t length)
{
    m_transparent = true;
    // Zeroed, so a chunk too short for its key reads zeros for the rest. The three-colour key
    // takes the first 6 bytes.
    uint8_t bytes[256] = {};
    const uint32_t kept = std::min<uint32_t>(length, 256);
    if(!read(bytes, kept) || !skip(length - kept))
        return false;
    // Only palette images look at m_alpha, so the copy does no harm for the other colour types.
    // Entries beyond the chunk keep 255.
    std::memcpy(m_alpha, bytes, kept);
    if(m_colorType == 0)
        m_greyKey = png::readU16(bytes);
    else if(m_colorType == 2) {
        m_redKey = png::readU16(bytes);
        m_greenKey = png::readU16(bytes + 2);
        m_blueKey = png::readU16(bytes + 4);
    }
    return skip(4);
}

bool ApngDecoder::readAnimationControl()
{
    // Replacing the slots later would throw away frames already drawn and leave m_currentSlot
    // pointing into a cleared vector.
    if(m_frameControls > 0)
        throw DecodeError{"animation control after the first frame"};
    uint8_t data[8 + 4];
    if(!read(data, sizeof(data)))
        return false;
    const uint32_t frameCount = png::readU32(data);
    // The first test counts all slots including slot 0 and also keeps m_frameCount + 1 from
    // wrapping. The second holds the frames alone to the texture limit, counting at least one
    // canvas when none are declared.
    if((uint64_t(frameCount) + 1) * slotBytes() > maxByteCount ||
       std::max<uint64_t>(frameCount, 1) * slotBytes() > pngMaxImageBytes())
        throw DecodeError{"too many frames for the canvas"};
    m_frameCount = frameCount;
    m_playCount = png::readU32(data + 4);
    m_hasAnimation = true;
    m_delays.assign(m_frameCount, 0);
    std::vector<uint8_t> slots(size_t(m_frameCount + 1) * slotBytes(), 0);
    m_slots.swap(slots);
    return true;
}

bool ApngDecoder::readFrameControl()
{
    if(!m_hasAnimation)
        throw DecodeError{"frame control before the animation control"};
    // Keeps m_currentSlot and the index into m_delays in range: with 3 declared frames the last
    // allowed one writes delay 2 and slot 3.
    if(m_frameControls >= m_frameCount)
        throw DecodeError{"more frames than the animation control declares"};
    // Data gathered so far belongs to the previous picture, so it must be drawn before the frame
    // fields below are overwritten. With no data before the first frame control, the image data
    // that follows is itself frame one: it goes to slot 1 and slot 0 stays transparent.
    if(m_frameDataBytes > 0)
        decodeFrame(true);
    else
        m_firstFrame = 1;

    uint8_t data[26 + 4];
    if(!read(data, sizeof(data)))
        return false;
    const uint32_t width = png::readU32(data + 4);
    const uint32_t height = png::readU32(data + 8);
    const uint32_t x = png::readU32(data + 12);
    const uint32_t y = png::readU32(data + 16);
    // Adding in 64 bits keeps a huge offset from wrapping back inside. The row writes and the
    // clearing in decodeFrame depend on this check.
    if(width == 0 || height == 0 || uint64_t(x) + width > m_width || uint64_t(y) + height > m_height)
        throw DecodeError{"frame outside the canvas"};
    const uint32_t numerator = png::readU16(data + 20);
    uint32_t denominator = png::readU16(data + 22);
    // A zero denominator counts as hundredths of a second: 5 over 0 becomes 5 * 1000 / 100 = 50
    // ms.
    if(denominator == 0)
        denominator = 100;
    m_delays[m_frameControls] = uint16_t(numerator * 1000 / denominator);

    m_frameX = x;
    m_frameY = y;
    m_frameWidth = width;
    m_frameHeight = height;
    m_disposeOp = data[24];
    m_blendOp = data[25];
    if(m_frameControls == 0) {
        // The first frame has no earlier frame to blend with or go back to, so it is written as it
        // is, and "restore previous" becomes "clear".
        m_blendOp = 0;
        if(m_disposeOp == 2)
            m_disposeOp = 1;
    }
    // Every pixel of such an image has alpha 255, so blending over and plain writing give the same
    // result. Op 0 also opens the faster RGB path in composeRows.
    if((m_colorType == 0 || m_colorType == 2 || m_colorType == 3) && !m_transparent)
        m_blendOp = 0;
    ++m_currentSlot;
    ++m_frameControls;
    return true;
}

bool ApngDecoder::readImageData(uint32_t length)
{
    // Read and inflated in pieces, so a stated length allocates nothing by itself.
    if(uint64_t(length) + m_frameDataBytes > maxByteCount)
        throw DecodeError{"image data too large"};
    uint8_t piece[1 << 15];
    size_t left = length;
    while(left > 0) {
        const size_t wanted = std::min<size_t>(left, sizeof(piece));
        m_stream.read(reinterpret_cast<char*>(piece), std::streamsize(wanted));
        const size_t got = size_t(m_stream.gcount());
        // What arrived is inflated before the short read is reported, so a truncated file still
        // shows its last rows.
        if(got > 0) {
            m_sawImageData = true;
            m_frameDataBytes += got;
            inflateData(piece, got);
        }
        if(got < wanted)
            return false;
        left -= wanted;
    }
    return skip(4);
}

void ApngDecoder::inflateData(const uint8_t* data, size_t count)
{
    if(!m_inflated.bytes)
        m_inflated = takeInflateBuffer(m_filteredSize);
    if(!m_frameInflating) {
        // Set once per frame. Later chunks carry on where the last one stopped, so chunk borders
        // may fall anywhere in the compressed data. The output limit is the size asked for, not
        // that of a possibly larger reused buffer.
        m_zlib.next_out = m_inflated.bytes.get();
        m_zlib.avail_out = uInt(m_filteredSize);
        m_frameInflating = true;
    }
    m_zlib.next_in = const_cast<uint8_t*>(data);
    // Input left over when the output is full is dropped, as the next call sets a new next_in.
    // That matters because data points into a local buffer of readImageData.
    m_zlib.avail_in = uInt(count);
    // As one call over the frame's whole data would: the result is not examined.
    inflate(&m_zlib, Z_NO_FLUSH);
}

// Draws the current frame into its slot and, with dispose set, prepares the next slot as the
// background the next frame starts from. The last picture passes false, as nothing follows it.
void ApngDecoder::decodeFrame(bool dispose)
{
    if(!m_inflated.bytes)
        m_inflated = takeInflateBuffer(m_filteredSize);
    if(!m_frameInflating) {
        m_zlib.next_out = m_inflated.bytes.get();
        m_zlib.avail_out = uInt(m_filteredSize);
    }
    const bool hasNext = m_currentSlot + 1 < slotCount();
    // Op 2 wants the canvas as it was before this frame, so the copy has to be made before any row
    // is composed. The other ops copy after drawing.
    if(dispose && m_disposeOp == 2 && hasNext)
        std::memcpy(slot(m_currentSlot + 1), slot(m_currentSlot), slotBytes());

    // Rows the data did not reach keep what the buffer held: zeros before the first frame.
    if(!m_anyFrameDecoded)
        std::memset(m_zlib.next_out, 0, m_zlib.avail_out);
    m_anyFrameDecoded = true;
    inflateReset(&m_zlib);
    m_frameInflating = false;
    m_frameDataBytes = 0;

    for(const Pass& pass : passesOf(m_frameWidth, m_frameHeight)) {
        unfilterRows(pass);
        composeRows(pass);
    }

    if(dispose && m_disposeOp != 2 && hasNext) {
        uint8_t* next = slot(m_currentSlot + 1);
        std::memcpy(next, slot(m_currentSlot), slotBytes());
        // Op 1 clears just the frame's rectangle in the copy. On a canvas 10 wide, a frame at (2,
        // 3) starts at byte (3 * 10 + 2) * 4 = 128.
        if(m_disposeOp == 1)
            for(uint32_t y = 0; y < m_frameHeight; ++y)
                std::memset(next + ((size_t(m_frameY) + y) * m_width + m_frameX) * 4, 0, size_t(m_frameWidth) * 4);
    }
}

// Lists the passes with their places in the inflated data. An 8 by 8 interlaced RGBA image of
// depth 8 starts with passes at offsets 0, 5 and 10: the first two are one pixel each, 4 bytes
// plus a filter byte, and the third is one row of two pixels.
std::vector<Pass> ApngDecoder::passesOf(uint32_t width, uint32_t height) const
{
    if(!m_interlaced)
        return {Pass{0, size_t(rowBytesFor(width)), width, height, 0, 0, 1, 1}};
    std::vector<Pass> passes;
    size_t offset = 0;
    for(const Adam7Step& step : adam7) {
        const uint32_t w = uint32_t((uint64_t(width) + step.dx - 1 - step.x0) / step.dx);
        const uint32_t h = uint32_t((uint64_t(height) + step.dy - 1 - step.y0) / step.dy);
        // An empty pass has no bytes in the data, not even filter bytes, so it must not move the
        // offset.
        if(w == 0 || h == 0)
            continue;
        passes.push_back(Pass{offset, size_t(rowBytesFor(w)), w, h, step.x0, step.y0, step.dx, step.dy});
        offset += size_t(h) * (passes.back().rowBytes + 1);
    }
    return passes;
}

// Undoes the filters in place. Rows must go top to bottom and bytes left to right, because each
// byte is rebuilt from neighbours already restored. Sums wrap at 256 by the cast to uint8_t.
void ApngDecoder::unfilterRows(const Pass& pass)
{
    const size_t n = pass.rowBytes;
    const size_t d = m_filterDistance;
    if(m_zeroRow.size() < n)
        m_zeroRow.assign(n, 0);
    // Each pass is filtered as an image of its own, so its first row sees zeros above and not the
    // last row of the pass before.
    const uint8_t* prev = m_zeroRow.data();
    for(uint32_t y = 0; y < pass.height; ++y) {
        uint8_t* line = m_inflated.bytes.get() + pass.offset + size_t(y) * (n + 1);
        uint8_t* row = line + 1;
        switch(line[0]) {
        case 1:
            // The first pixel has nothing on its left, which counts as zero, so its bytes are
            // already right.
            for(size_t i = d; i < n; ++i)
                row[i] = uint8_t(row[i] + row[i - d]);
            break;
        case 2:
            for(size_t i = 0; i < n; ++i)
                row[i] = uint8_t(row[i] + prev[i]);
            break;
        case 3:
            for(size_t i = 0; i < std::min(d, n); ++i)
                row[i] = uint8_t(row[i] + (prev[i] >> 1));
            // The sum is formed as int and keeps its ninth bit: 200 and 100 average to 150.
            for(size_t i = d; i < n; ++i)
                row[i] = uint8_t(row[i] + ((row[i - d] + prev[i]) >> 1));
            break;
        case 4:
            // With left and upper left both zero the Paeth predictor yields the byte above, so no
            // call is needed.
            for(size_t i = 0; i < std::min(d, n); ++i)
                row[i] = uint8_t(row[i] + prev[i]);
            for(size_t i = d; i < n; ++i)
                row[i] = uint8_t(row[i] + png::paethPredictor(row[i - d], prev[i], prev[i - d]));
            break;
        default:
            break;
        }
        prev = row;
    }
}

// Address of the first pixel of row y of the pass. Pass coordinates count from the frame's corner,
// so the frame position is added to the pass start.
uint8_t* ApngDecoder::outputOf(const Pass& pass, uint32_t y)
{
    const size_t row = size_t(m_frameY) + pass.y0 + size_t(y) * pass.dy;
    return slot(m_currentSlot) + (row * m_width + m_frameX + pass.x0) * 4;
}

// Writes one source pixel into the slot pixel with blend op 0 (source) or 1 (over).
inline void blendPixel(uint8_t* dst, const uint8_t* src, bool over)
{
    const unsigned a = src[3];
    if(!over || a == 255) {
        std::memcpy(dst, src, 4);
        return;
    }
    // Leaving here for a = 0 also keeps the divisor o below from being zero.
    if(a == 0)
        return;
    const unsigned A = dst[3];
    if(A == 0) {
        std::memcpy(dst, src, 4);
        return;
    }
    // Alphas are scaled by 255 * 255 to stay in integers. o equals a * 255 + m, the sum of both
    // weights, so a channel cannot exceed 255. With a = 128 and source 200 over an opaque 100: u =
    // 127, m = 32385, o = 65025, giving 9766500 / 65025 = 150.
    const unsigned u = 255 - a;
    const unsigned m = u * A;
    const unsigned o = 65025 - (255 - A) * u;
    for(int c = 0; c < 3; ++c)
        dst[c] = uint8_t((a * 255 * src[c] + m * dst[c]) / o);
    dst[3] = uint8_t(o / 255);
}

template<class Fetch>
void ApngDecoder::composeWith(const Pass& pass, const Fetch& fetch)
{
    const bool over = m_blendOp == 1;
    const size_t step = size_t(pass.dx) * 4;
    for(uint32_t y = 0; y < pass.height; ++y) {
        const uint8_t* row = m_inflated.bytes.get() + pass.offset + size_t(y) * (pass.rowBytes + 1) + 1;
        uint8_t* out = outputOf(pass, y);
        for(uint32_t x = 0; x < pass.width; ++x, out += step) {
            uint8_t pixel[4];
            fetch(row, x, pixel);
            blendPixel(out, pixel, over);
        }
    }
}

void ApngDecoder::composeRows(const Pass& pass)
{
    const int depth = m_depth;
    // A packed sample of 1, 2 or 4 bits, most significant bits first.
    auto packed = [depth](const uint8_t* row, uint32_t x) -> unsigned {
        // Depth 2 and x = 5 give bit 10: byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
        const size_t bit = size_t(x) * depth;
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    switch(m_colorType) {
    case 0: {
        // Stretches the largest sample to 255: 3 * 85 for 2 bits, 15 * 17 for 4 bits.
        const unsigned scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
        composeWith(pass, [&](const uint8_t* row, uint32_t x, uint8_t* px) {
            unsigned sample, grey;
            if(depth == 16) {
                sample = png::readU16(row + size_t(x) * 2);
                grey = sample >> 8;
            } else {
                sample = depth == 8 ? row[x] : packed(row, x);
                grey = sample * scale;
            }
            px[0] = px[1] = px[2] = uint8_t(grey);
            // Compared before scaling or cutting to 8 bits. Of the 16-bit samples 0x1200 and
            // 0x12FF, both shown as 0x12, only the one equal to the key turns transparent.
            px[3] = m_transparent && sample == m_greyKey ? 0 : 255;
        });
        break;
    }
    case 2:
        // With neither key nor blending, pixels can be copied straight across. Stepping by dx
        // makes this work for interlaced passes too.
        if(depth == 8 && !m_transparent && m_blendOp == 0) {
            for(uint32_t y = 0; y < pass.height; ++y) {
                const uint8_t* row = m_inflated.bytes.get() + pass.offset + size_t(y) * (pass.rowBytes + 1) + 1;
                uint8_t* out = outputOf(pass, y);
                for(uint32_t x = 0; x < pass.width; ++x, row += 3, out += size_t(pass.dx) * 4) {
                    out[0] = row[0];
                    out[1] = row[1];
                    out[2] = row[2];
                    out[3] = 255;
                }
            }
            break;
        }
        composeWith(pass, [&](const uint8_t* row, uint32_t x, uint8_t* px) {
            unsigned r, g, b;
            if(depth == 16) {
                const uint8_t* p = row + size_t(x) * 6;
                r = png::readU16(p);
                g = png::readU16(p + 2);
                b = png::readU16(p + 4);
                px[0] = uint8_t(r >> 8);
                px[1] = uint8_t(g >> 8);
                px[2] = uint8_t(b >> 8);
            } else {
                const uint8_t* p = row + size_t(x) * 3;
                px[0] = uint8_t(r = p[0]);
                px[1] = uint8_t(g = p[1]);
                px[2] = uint8_t(b = p[2]);
            }
            px[3] = m_transparent && r == m_redKey && g == m_greenKey && b == m_blueKey ? 0 : 255;
        });
        break;
    case 3:
        composeWith(pass, [&](const uint8_t* row, uint32_t x, uint8_t* px) {
            // At most 255, so it stays inside both tables even when the file's palette is shorter.
            const unsigned index = depth == 8 ? row[x] : packed(row, x);
            std::memcpy(px, m_palette[index], 3);
            px[3] = m_alpha[index];
        });
        break;
    case 4:
        composeWith(pass, [&](const uint8_t* row, uint32_t x, uint8_t* px) {
            const uint8_t* p = row + size_t(x) * (depth == 16 ? 4 : 2);
            px[0] = px[1] = px[2] = p[0];
            // Samples are big-endian, so the high byte comes first: grey at 0 and alpha at 2 for
            // 16 bits.
            px[3] = depth == 16 ? p[2] : p[1];
        });
        break;
    case 6:
        // Source and slot share the same layout when pixels are adjacent, so whole rows can be
        // copied. Besides plain images this fits the last interlace pass, whose dx is 1.
        if(depth == 8 && m_blendOp == 0 && pass.dx == 1) {
            for(uint32_t y = 0; y < pass.height; ++y)
                std::memcpy(outputOf(pass, y), m_inflated.bytes.get() + pass.offset + size_t(y) * (pass.rowBytes + 1) + 1,
                            size_t(pass.width) * 4);
            break;
        }
        composeWith(pass, [&](const uint8_t* row, uint32_t x, uint8_t* px) {
            if(depth == 16) {
                const uint8_t* p = row + size_t(x) * 8;
                px[0] = p[0];
                px[1] = p[2];
                px[2] = p[4];
                px[3] = p[6];
            } else
                std::memcpy(px, row + size_t(x) * 4, 4);
        });
        break;
    default:
        break;
    }
}

int ApngDecoder::decode()
{
    // A grey ramp with full alpha, so an index the file does not define still reads a set value.
    for(int i = 0; i < 256; ++i) {
        m_palette[i][0] = m_palette[i][1] = m_palette[i][2] = uint8_t(i);
        m_alpha[i] = 255;
    }
    if(inflateInit(&m_zlib) != Z_OK)
        throw DecodeError{"cannot start inflating"};
    // Set only after success, because the destructor calls inflateEnd on the strength of it.
    m_zlibReady = true;

    uint8_t signature[8];
    if(!read(signature, sizeof(signature)) || std::memcmp(signature, png::signature, sizeof(signature)) != 0)
        throw DecodeError{"not a PNG signature"};
    readHeader();

    bool ended = false;
    while(true) {
        uint8_t head[8];
        if(!read(head, sizeof(head)))
            break;
        const uint32_t length = png::readU32(head);
        const uint32_t type = png::readU32(head + 4);
        bool complete = true;
        if(type == png::chunkType("PLTE"))
            complete = readPalette(length);
        else if(type == png::chunkType("tRNS"))
            complete = readTransparency(length);
        else if(type == png::chunkType("acTL"))
            complete = readAnimationControl();
        else if(type == png::chunkType("fcTL"))
            complete = readFrameControl();
        else if(type == png::chunkType("IDAT"))
            complete = readImageData(length);
        else if(type == png::chunkType("fdAT")) {
            // The first 4 bytes are a sequence number ahead of the image data. Without this check
            // length - 4 would wrap.
            if(length < 4)
                throw DecodeError{"frame data chunk too short"};
            complete = skip(4) && readImageData(length - 4);
        } else if(type == png::chunkType("IEND")) {
            if(!m_sawImageData)
                throw DecodeError{"no image data"};
            decodeFrame(false);
            ended = true;
            break;
        } else if(isLetter(head[4]) && isLetter(head[5]) && isLetter(head[6]) && isLetter(head[7]))
            complete = skip(uint64_t(length) + 4);
        else
            break;
        if(!complete)
            break;
    }
    // Data cut off before the end still shows as far as it goes.
    if(!ended) {
        if(!m_sawImageData)
            throw DecodeError{"no image data"};
        // Without new data the slot stays as the previous frame's disposal left it.
        if(m_frameDataBytes > 0)
            decodeFrame(false);
    }

    // Moves the slots out, so slot() must not be used after this point.
    m_result.pixels = std::move(m_slots);
    m_result.width = m_width;
    m_result.height = m_height;
    m_result.firstFrame = m_firstFrame;
    m_result.bytesPerPixel = 4;
    m_result.colorType = 6;
    m_result.frameCount = m_frameCount;
    m_result.playCount = m_playCount;
    m_result.delays = std::move(m_delays);
    m_result.error.clear();
    return 0;
}

} // namespace

void setPngMaxTextureSize(int maxTextureSize)
{
    // Zero and negative sizes leave the limit as it was. 4096 sets it to 67108864 bytes. Relaxed
    // order is enough, as the number stands alone and guards no other data.
    if(maxTextureSize > 0)
        maxImageBytes.store(imageBytesFor(uint64_t(maxTextureSize)), std::memory_order_relaxed);
}

uint64_t pngMaxImageBytes() { return maxImageBytes.load(std::memory_order_relaxed); }

// Returns 0 on success. On the failures caught here it returns -1 with a result that is default
// but for its error text. The decoder is destroyed before a handler runs, so its buffer is back
// with the thread by then.
int decodeApng(std::istream& stream, DecodedPng& result)
{
    result = DecodedPng();
    try {
        ApngDecoder decoder(stream, result);
        return decoder.decode();
    } catch(const DecodeError& e) {
        result = DecodedPng();
        result.error = e.what;
    } catch(const std::bad_alloc&) {
        result = DecodedPng();
        result.error = "out of memory";
    } catch(const std::ios_base::failure& e) {
        result = DecodedPng();
        result.error = std::string("read error: ") + e.what();
    }
    return -1;
}
