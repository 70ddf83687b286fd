#include "spritedecoding.h"

#include <framework/stdext/exception.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace SpriteDecoding {

namespace {

uint16_t readU16(const uint8_t* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }
uint32_t readU32(const uint8_t* bytes) { return uint32_t(readU16(bytes)) | uint32_t(readU16(bytes + 2)) << 16; }

// Room past the end of a sprite's bytes for the decoder's block reads.
constexpr size_t Padding = 128;

// The memory of the last picture dropped on this thread, for the next one
// made here: its pixels are then written again rather than allocated and
// zero-filled. Usable only between the construction and the destruction of
// the spare on this thread; elsewhere the memory is freed as usual.
enum class SpareState : uint8_t { Unmade, Usable, Gone };
thread_local SpareState t_spareState = SpareState::Unmade;

struct Spare
{
    std::vector<uint8_t> pixels;
    void* picture = nullptr;

    Spare() { t_spareState = SpareState::Usable; }
    ~Spare();
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;
};
thread_local Spare t_spare;

bool spareUsable() { return t_spareState == SpareState::Usable; }
// The spare's pixels (the spare made on first use), none once it is gone.
std::vector<uint8_t> takeSparePixels()
{
    if(t_spareState == SpareState::Gone)
        return {};
    return std::move(t_spare.pixels);
}

// A decoded picture: on its release it leaves its memory to the spare of the
// thread that releases it.
class SpritePicture final : public Image
{
public:
    explicit SpritePicture(int size) : Image(Size(size, size), 4, takeSparePixels()) {}
    ~SpritePicture() override
    {
        if(spareUsable() && t_spare.pixels.capacity() == 0)
            t_spare.pixels = std::move(getPixels());
    }

    static void* operator new(size_t bytes)
    {
        if(spareUsable() && t_spare.picture)
            return std::exchange(t_spare.picture, nullptr);
        return ::operator new(bytes);
    }
    static void operator delete(void* memory)
    {
        if(spareUsable() && !t_spare.picture)
            t_spare.picture = memory;
        else
            ::operator delete(memory);
    }
};

Spare::~Spare()
{
    t_spareState = SpareState::Gone;
    ::operator delete(picture);
}

// A picture of any content. Made here, its first reference is a plain store;
// released by its only holder, the count needs no atomic write either.
ImagePtr takeRecycledPicture(int size)
{
    return ImagePtr(stdext::shared_object::adopt_new_t{}, new SpritePicture(size));
}

// Writers of blocks of Padding bytes: zeros, or bytes copied from a source
// readable as far.
struct NarrowBlocks
{
    static void zero(uint8_t* to)
    {
        static constexpr uint8_t zeros[Padding] = {};
        std::memcpy(to, zeros, Padding);
    }
    static void copy(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, Padding); }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define VK_WIDE_BLOCKS 1
// In 32-byte moves, for functions built for AVX2.
struct WideBlocks
{
    // Moved through memcpy: the bytes need not be aligned for the vector.
    using Chunk = uint8_t __attribute__((vector_size(32)));
    [[gnu::always_inline]] static void zero(uint8_t* to)
    {
        const Chunk zeros{};
#pragma GCC unroll 4
        for(size_t i = 0; i < Padding; i += sizeof(Chunk))
            __builtin_memcpy(to + i, &zeros, sizeof(Chunk));
    }
    [[gnu::always_inline]] static void copy(uint8_t* to, const uint8_t* from)
    {
#pragma GCC unroll 4
        for(size_t i = 0; i < Padding; i += sizeof(Chunk)) {
            Chunk chunk;
            __builtin_memcpy(&chunk, from + i, sizeof(Chunk));
            __builtin_memcpy(to + i, &chunk, sizeof(Chunk));
        }
    }
};
#endif

// At least one block, as many as cover count bytes.
template<class Blocks>
[[gnu::always_inline]] inline void zeroBlocks(uint8_t* to, size_t count)
{
    Blocks::zero(to);
    for(size_t i = Padding; i < count; i += Padding)
        Blocks::zero(to + i);
}
// Exactly count bytes: whole blocks, the rest by a last block that ends at
// the end (over zeros just written); under a block, a plain memset.
template<class Blocks>
[[gnu::always_inline]] inline void zeroExact(uint8_t* to, size_t count)
{
    if(count < Padding) {
        std::memset(to, 0, count);
        return;
    }
    size_t i = 0;
    for(; i + Padding <= count; i += Padding)
        Blocks::zero(to + i);
    if(i < count)
        Blocks::zero(to + count - Padding);
}
template<class Blocks>
[[gnu::always_inline]] inline void copyBlocks(uint8_t* to, const uint8_t* from, size_t count)
{
    Blocks::copy(to, from);
    for(size_t i = Padding; i < count; i += Padding)
        Blocks::copy(to + i, from + i);
}

// Writes a picture's runs in order over pixels of any content: transparent
// runs are zeroed, coloured runs copied, both cut at the end of the picture,
// and the pixels after the last run zeroed. Nothing is written past the end.
class PictureWriter
{
public:
    explicit PictureWriter(int size) :
        m_bytes(size_t(size) * size_t(size) * 4), m_image(takeRecycledPicture(size)), m_pixels(m_image->getPixelData())
    {}

    bool full() const { return m_position >= m_bytes; }
    size_t room() const { return m_bytes - m_position; }
    size_t bytes() const { return m_bytes; }
    size_t position() const { return m_position; }
    uint8_t* pixels() const { return m_pixels; }
    // After blocks the caller wrote up to a position inside the picture.
    void moveTo(size_t position) { m_position = position; }

    template<class Blocks = NarrowBlocks>
    [[gnu::always_inline]] void skip(uint64_t bytes)
    {
        const size_t count = size_t(std::min<uint64_t>(room(), bytes));
        zeroExact<Blocks>(m_pixels + m_position, count);
        m_position += count;
    }
    void copy(const uint8_t* from, uint64_t bytes)
    {
        const size_t count = size_t(std::min<uint64_t>(room(), bytes));
        if(count > 0)
            std::memcpy(m_pixels + m_position, from, count);
        m_position += count;
    }
    void opaquePixel(const uint8_t* rgb)
    {
        const uint8_t pixel[4] = {rgb[0], rgb[1], rgb[2], 255};
        copy(pixel, 4);
    }

    template<class Blocks = NarrowBlocks>
    [[gnu::always_inline]] ImagePtr finish()
    {
        skip<Blocks>(room());
        return std::move(m_image);
    }

private:
    size_t m_bytes;
    size_t m_position = 0;
    ImagePtr m_image;
    uint8_t* m_pixels;
};

// The runs through the stream's own calls: for data that ends early or
// whose runs overrun its declared size, read exactly as far as they reach.
ImagePtr decodeClassicRuns(FileStream& stream, uint32_t dataSize, int size)
{
    PictureWriter picture(size);
    std::vector<uint8_t> run;
    uint32_t read = 0;
    while(read < dataSize && !picture.full()) {
        const uint16_t transparent = stream.getU16();
        const uint16_t coloured = stream.getU16();
        picture.skip(4 * uint64_t(transparent));
        // A transparent run that reaches the end of the picture ends it.
        if(picture.full())
            break;
        const uint32_t runBytes = 4 * uint32_t(coloured);
        const uint32_t copied = uint32_t(std::min<uint64_t>(picture.room(), runBytes));
        run.resize(copied);
        if(copied > 0 && stream.read(run.data(), copied, 1) != 1)
            stream.throwError("read failed");
        picture.copy(run.data(), copied);
        read += 4 + runBytes;
    }
    return picture.finish();
}

// The same over the sprite's bytes in memory (readable Padding bytes past
// dataSize); none when the runs need bytes past dataSize.
template<class Blocks>
[[gnu::always_inline]] inline ImagePtr decodeClassicBytesWith(const uint8_t* data, uint32_t dataSize, int size)
{
    PictureWriter picture(size);
    // First the runs that lie inside the data and end a block or more before
    // the picture does, the common case: nothing to cut, and the block
    // writes past a run still inside the picture (written again by the run
    // after it or by finish()).
    uint8_t* const pixels = picture.pixels();
    const size_t bytes = picture.bytes();
    size_t position = 0;
    // A header read at the end lies in the padding; its run then ends past the end.
    const uint8_t* run = data;
    size_t left = dataSize;
    for(;;) {
        const size_t transparent = 4 * size_t(readU16(run));
        const size_t runBytes = 4 + 4 * size_t(readU16(run + 2));
        if(runBytes > left || position + transparent + runBytes - 4 + Padding > bytes)
            break;
        // Most runs between the rows of a sprite fit a block each.
        if((transparent | (runBytes - 4)) < Padding) [[likely]] {
            Blocks::zero(pixels + position);
            Blocks::copy(pixels + position + transparent, run + 4);
        } else {
            zeroBlocks<Blocks>(pixels + position, transparent);
            copyBlocks<Blocks>(pixels + position + transparent, run + 4, runBytes - 4);
        }
        position += transparent + runBytes - 4;
        run += runBytes;
        left -= runBytes;
    }
    uint32_t read = uint32_t(run - data);
    picture.moveTo(position);

    while(read < dataSize && !picture.full()) {
        if(dataSize - read < 4)
            return nullptr;
        const uint16_t transparent = readU16(data + read);
        const uint16_t coloured = readU16(data + read + 2);
        picture.skip<Blocks>(4 * uint64_t(transparent));
        if(picture.full())
            break;
        const uint32_t runBytes = 4 * uint32_t(coloured);
        if(dataSize - read - 4 < runBytes)
            return nullptr;
        picture.copy(data + read + 4, runBytes);
        read += 4 + runBytes;
    }
    return picture.finish<Blocks>();
}

ImagePtr decodeClassicBytesNarrow(const uint8_t* data, uint32_t dataSize, int size)
{
    return decodeClassicBytesWith<NarrowBlocks>(data, dataSize, size);
}

#ifdef VK_WIDE_BLOCKS
[[gnu::target("avx2")]] ImagePtr decodeClassicBytesWide(const uint8_t* data, uint32_t dataSize, int size)
{
    return decodeClassicBytesWith<WideBlocks>(data, dataSize, size);
}
#endif

using ClassicBytesDecoder = ImagePtr (*)(const uint8_t* data, uint32_t dataSize, int size);

ClassicBytesDecoder classicBytesDecoderOfCpu()
{
#ifdef VK_WIDE_BLOCKS
    __builtin_cpu_init(); // may run before the runtime's own set-up
    if(__builtin_cpu_supports("avx2"))
        return decodeClassicBytesWide;
#endif
    return decodeClassicBytesNarrow;
}

// Chosen once at start-up: no test on the way of each sprite.
const ClassicBytesDecoder decodeClassicBytes = classicBytesDecoderOfCpu();

// A classic sprite at its address: 3 colour-key bytes, u16 data size, then
// runs of u16 transparent count, u16 coloured count and RGBA pixels.
ImagePtr decodeClassic(FileStream& stream, uint32_t address, int size)
{
    stream.seek(address + 3);
    const uint32_t dataSize = stream.getU16();
    // The sprite's bytes in place when the stream holds them in memory,
    // else one read for the whole sprite.
    uint32_t ahead = 0;
    const uint8_t* bytes = stream.bytesAhead(ahead);
    if(!bytes || ahead < dataSize + Padding) {
        thread_local std::vector<uint8_t> data;
        if(data.size() < dataSize + Padding)
            data.resize(dataSize + Padding);
        bytes = dataSize == 0 || stream.read(data.data(), dataSize, 1) == 1 ? data.data() : nullptr;
    }
    if(bytes) {
        if(ImagePtr picture = decodeClassicBytes(bytes, dataSize, size))
            return picture;
    }
    stream.seek(address + 5);
    return decodeClassicRuns(stream, dataSize, size);
}

} // namespace

ImagePtr decodeClassicEntry(FileStream& stream, uint32_t entry, int size)
{
    stream.seek(entry);
    uint32_t ahead = 0;
    const uint8_t* at = stream.bytesAhead(ahead);
    if(!at || ahead < 4) {
        const uint32_t address = stream.getU32();
        return address == 0 ? nullptr : decodeClassic(stream, address, size);
    }
    // The file in memory: the address and a sprite that lies inside it with
    // room to spare are read in place.
    const uint8_t* const file = at - entry;
    const uint64_t fileSize = uint64_t(entry) + ahead;
    const uint32_t address = readU32(at);
    if(address == 0)
        return nullptr;
    const uint64_t start = uint64_t(address) + 5;
    if(start > fileSize)
        return decodeClassic(stream, address, size);
    const uint32_t dataSize = readU16(file + start - 2);
    if(start + dataSize + Padding > fileSize)
        return decodeClassic(stream, address, size);
    if(ImagePtr picture = decodeClassicBytes(file + start, dataSize, size))
        return picture;
    stream.seek(uint32_t(start));
    return decodeClassicRuns(stream, dataSize, size);
}

ImagePtr decodeDeciphered(std::string_view entry, int size)
{
    if(entry.empty())
        stdext::throw_exception("Invalid sprite encryption");
    const uint8_t format = uint8_t(entry[0]);
    if(format > 1)
        stdext::throw_exception("Invalid sprite encryption");
    const size_t bytesPerPixel = format == 1 ? 4 : 3;

    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(entry.data());
    PictureWriter picture(size);
    size_t at = 1;
    while(at + 4 <= entry.size() && !picture.full()) {
        const uint16_t transparent = readU16(bytes + at);
        const uint16_t coloured = readU16(bytes + at + 2);
        at += 4;
        picture.skip(4 * uint64_t(transparent));
        // The pixels the entry holds, cut at the end of the picture.
        const size_t count = std::min<size_t>(coloured, (entry.size() - at) / bytesPerPixel);
        if(format == 1) {
            picture.copy(bytes + at, 4 * uint64_t(count));
        } else {
            for(size_t i = 0; i < count && !picture.full(); ++i)
                picture.opaquePixel(bytes + at + 3 * i);
        }
        at += bytesPerPixel * count;
    }
    return picture.finish();
}

} // namespace SpriteDecoding
