/*
 * Reads and writes binary values either through a PhysicsFS handle or in memory, and nearly every
 * method first picks its side by whether the handle is null. A memory stream keeps plain bytes in
 * m_memory and inflated or written ones in m_data; memoryBytes and memorySize choose between the
 * two. Memory access moves m_position, while an open file keeps its position in PhysicsFS.
 * Failures go through throwError, which adds the file's name. After close the stream acts as an
 * empty memory stream that can no longer grow.
 */
#include "filestream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <physfs.h>

#include "binarytree.h"
#include "logger.h"
#include "physfsclose.h"
#include "sizedinflate.h"

#include <framework/stdext/littleendian.h>

namespace {

// Equals 512 MiB; bytes whose trailer declares more are kept as they are, not inflated.
constexpr uint32_t maxInflatedSize = 536870912;
// The first buffer of an inflated stream holds at most this many times its compressed bytes.
constexpr uint64_t firstReserveFactor = 8;

uint32_t readLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isGzipWithSaneTrailer(const std::string& bytes, uint32_t& declaredSize)
{
    // A gzip header alone takes ten bytes, so anything shorter cannot be one.
    if(bytes.size() <= 9)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if(p[0] != 0x1F || p[1] != 0x8B || p[2] != 0x08)
        return false;
    // A gzip stream ends with its inflated size modulo 2^32, lowest byte first.
    declaredSize = readLE32(p + bytes.size() - 4);
    // The declared size must be at least half the compressed one: for 100 bytes, a trailer of 50
    // passes and 49 does not. The product is taken in 64 bits so that it cannot wrap.
    return declaredSize <= maxInflatedSize && uint64_t(declaredSize) * 2 >= bytes.size();
}

} // namespace

FileStream::FileStream(std::string name, PHYSFS_File* handle, bool writeable)
    : m_name(std::move(name)), m_handle(handle), m_writeable(writeable)
{
}

FileStream::FileStream(std::string name, std::string bytes) : m_name(std::move(name)), m_caching(true)
{
    uint32_t declaredSize = 0;
    if(isGzipWithSaneTrailer(bytes, declaredSize))
        inflateGzip(bytes, declaredSize);
    else
        m_memory = std::move(bytes);
}

void FileStream::inflateGzip(const std::string& bytes, uint32_t declaredSize)
{
    // 15 window bits + 32: detect a zlib or a gzip header.
    // The trailer's size is not trusted with memory: the buffer grows as the data inflates.
    const Inflated inflated = inflateToSize(bytes, 47, declaredSize, {uint64_t(bytes.size()) * firstReserveFactor, 4},
                                            [this](uint64_t n) {
                                                m_data.grow(n, true);
                                                return m_data.data();
                                            });
    // Nothing could be inflated, so the bytes are served unchanged, as for a file that is not
    // gzip.
    if(inflated == Inflated::NoStart) {
        m_memory = bytes;
    } else if(inflated == Inflated::Damaged) {
        // Drops what was inflated before the damage, so that no partial data stays behind the
        // exception.
        m_data.release();
        throwError("corrupt gzip data");
    }
}

FileStream::~FileStream()
{
    // close() leaves a handle alone once PhysicsFS is gone.
    try {
        // An exception leaving a destructor would end the program, so a failed close is only
        // logged.
        close();
    } catch(const std::exception& e) {
        g_logger.error(e.what());
    }
}

void FileStream::close()
{
    // The handle is let go of even when its last flush fails.
    PHYSFS_File* handle = std::exchange(m_handle, nullptr);
    const bool closed = !handle || !PHYSFS_isInit() || closePhysFsFile(handle);
    // Everything is let go of before the throw below, so a second close finds no handle and
    // succeeds. The released buffer has capacity 0, which makes a later write that needs room
    // throw.
    m_data.release();
    m_memory.clear();
    m_memory.shrink_to_fit();
    m_position = 0;
    if(!closed)
        throwError("close failed, what was written may be lost", true);
}

void FileStream::flush()
{
    if(!m_writeable)
        throwError("filestream is not writeable");
    if(!m_handle)
        return;
    if(m_caching) {
        if(!PHYSFS_seek(m_handle, 0))
            throwError("flush seek failed", true);
        if(PHYSFS_writeBytes(m_handle, m_data.data(), m_data.size()) != PHYSFS_sint64(m_data.size()))
            throwError("flush write failed", true);
    }
    if(!PHYSFS_flush(m_handle))
        throwError("flush failed", true);
}

const uint8_t* FileStream::memoryBytes() const
{
    // Plain bytes win when there are some. An inflated stream and one built from empty bytes leave
    // m_memory empty and use m_data.
    return m_memory.empty() ? m_data.data() : reinterpret_cast<const uint8_t*>(m_memory.data());
}

uint32_t FileStream::memorySize() const
{
    return m_memory.empty() ? m_data.size() : static_cast<uint32_t>(m_memory.size());
}

uint32_t FileStream::read(void* buffer, uint32_t size, uint32_t count)
{
    if(!m_handle) {
        auto* out = static_cast<uint8_t*>(buffer);
        const uint32_t available = memorySize();
        for(uint32_t i = 0; i < count; ++i) {
            // Only whole items are copied. With 10 bytes left, a size of 4 and a count of 3, two
            // items are copied, the position moves by 8 and the result is 2.
            if(uint64_t(m_position) + size > available)
                return i;
            if(size > 0)
                std::memcpy(out, memoryBytes() + m_position, size);
            out += size;
            m_position += size;
        }
        return count;
    }
    const uint32_t total = size * count;
    const PHYSFS_sint64 got = PHYSFS_readBytes(m_handle, buffer, total);
    if(got < 0)
        throwError("read failed", true);
    // A partly read last item is not counted, and the test keeps an item size of 0 from dividing
    // by zero.
    return size == 0 ? 0 : static_cast<uint32_t>(got) / size;
}

void FileStream::growData(uint64_t size)
{
    try {
        // The buffer's own exception does not know the file, so it is replaced by one that names
        // it.
        m_data.grow(size);
    } catch(const stdext::exception&) {
        throwError("write failed");
    }
}

void FileStream::write(const void* buffer, uint32_t length)
{
    if(!m_handle) {
        // The end is computed in 64 bits: a sum past 32 bits reaches growData as it is and is
        // refused there, instead of wrapping to a small offset.
        const uint64_t end = uint64_t(m_position) + length;
        if(end > m_data.size())
            growData(end);
        if(length > 0)
            std::memcpy(m_data.data() + m_position, buffer, length);
        m_position = static_cast<uint32_t>(end);
        return;
    }
    if(PHYSFS_writeBytes(m_handle, buffer, length) != PHYSFS_sint64(length))
        throwError("write failed", true);
}

void FileStream::seek(uint32_t position)
{
    if(!m_handle) {
        // The position just past the last byte is allowed; a read there finds nothing.
        if(position > memorySize())
            throwError("seek failed");
        m_position = position;
        return;
    }
    if(!PHYSFS_seek(m_handle, position))
        throwError("seek failed", true);
}

uint32_t FileStream::tell()
{
    if(!m_handle)
        return m_position;
    return static_cast<uint32_t>(PHYSFS_tell(m_handle));
}

uint32_t FileStream::size()
{
    if(!m_handle)
        return memorySize();
    return static_cast<uint32_t>(PHYSFS_fileLength(m_handle));
}

const uint8_t* FileStream::bytesAhead(uint32_t& count) const
{
    count = 0;
    if(m_handle)
        return nullptr;
    if(m_position < memorySize())
        count = memorySize() - m_position;
    // The pointer is into the stream's own storage and is valid only until the stream grows or
    // closes. Clamping the offset keeps it from passing the end.
    return memoryBytes() + std::min(m_position, memorySize());
}

template<class T>
T FileStream::readMemoryValue()
{
    // The whole value must fit before anything is read, so a failed read leaves the position where
    // it was.
    if(uint64_t(m_position) + sizeof(T) > memorySize())
        throwError("read failed");
    const T value = stdext::readLittleEndian<T>(memoryBytes() + m_position);
    m_position += sizeof(T);
    return value;
}

uint8_t FileStream::getU8()
{
    if(!m_handle)
        return readMemoryValue<uint8_t>();
    uint8_t value = 0;
    if(PHYSFS_readBytes(m_handle, &value, 1) != 1)
        throwError("read failed", true);
    return value;
}

uint16_t FileStream::getU16()
{
    if(!m_handle)
        return readMemoryValue<uint16_t>();
    PHYSFS_uint16 value = 0;
    // PhysicsFS turns the little-endian bytes into the machine's own order, as readLittleEndian
    // does for memory.
    if(!PHYSFS_readULE16(m_handle, &value))
        throwError("read failed", true);
    return value;
}

uint32_t FileStream::getU32()
{
    if(!m_handle)
        return readMemoryValue<uint32_t>();
    PHYSFS_uint32 value = 0;
    if(!PHYSFS_readULE32(m_handle, &value))
        throwError("read failed", true);
    return value;
}

int32_t FileStream::get32()
{
    if(!m_handle)
        return readMemoryValue<int32_t>();
    PHYSFS_sint32 value = 0;
    if(!PHYSFS_readSLE32(m_handle, &value))
        throwError("read failed", true);
    return value;
}

std::string FileStream::getString()
{
    // A string is a 16-bit length followed by that many bytes, with no terminator: "abc" is 03 00
    // 61 62 63.
    const uint16_t length = getU16();
    if(length == 0)
        return {};
    if(!m_handle) {
        if(uint64_t(m_position) + length > memorySize())
            throwError("read failed");
        std::string text(reinterpret_cast<const char*>(memoryBytes() + m_position), length);
        m_position += length;
        return text;
    }
    std::string text(length, '\0');
    if(PHYSFS_readBytes(m_handle, text.data(), length) != length)
        throwError("read failed", true);
    return text;
}

BinaryTreePtr FileStream::getBinaryTree()
{
    // The start byte is consumed here, so the tree begins reading right after it.
    const uint8_t byte = getU8();
    if(byte != BinaryTree::NodeStart)
        stdext::throw_exception("failed to read node start (getBinaryTree): " + std::to_string(byte));
    // The tree gets a counted pointer made from this, so the stream has to be owned by a
    // FileStreamPtr already.
    return stdext::make_shared_object<BinaryTree>(FileStreamPtr(this));
}

void FileStream::addU8(uint8_t value)
{
    if(!m_handle) {
        try {
            m_data.append(value);
        } catch(const stdext::exception&) {
            throwError("write failed");
        }
        ++m_position;
        return;
    }
    if(PHYSFS_writeBytes(m_handle, &value, 1) != 1)
        throwError("write failed", true);
}

void FileStream::addU16(uint16_t value)
{
    if(!m_handle) {
        // Grows only when the two bytes reach past the end; after a seek back they overwrite what
        // is there.
        growData(uint64_t(m_position) + 2);
        uint8_t* p = m_data.data() + m_position;
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        m_position += 2;
        return;
    }
    if(!PHYSFS_writeULE16(m_handle, value))
        throwError("write failed", true);
}

void FileStream::addU32(uint32_t value)
{
    if(!m_handle) {
        growData(uint64_t(m_position) + 4);
        uint8_t* p = m_data.data() + m_position;
        // The lowest byte goes first: 0x11223344 is stored as 44 33 22 11.
        for(int i = 0; i < 4; ++i)
            p[i] = uint8_t(value >> (8 * i));
        m_position += 4;
        return;
    }
    if(!PHYSFS_writeULE32(m_handle, value))
        throwError("write failed", true);
}

void FileStream::addString(const std::string& text)
{
    // The length prefix has 16 bits: a longer text could not be read back.
    if(text.size() > UINT16_MAX)
        throwError("too long string");
    // The length is checked before this, so a refused text leaves no stray prefix in the stream.
    addU16(static_cast<uint16_t>(text.size()));
    write(text.data(), static_cast<uint32_t>(text.size()));
}

void FileStream::throwError(const std::string& message, bool withFileError) const
{
    std::string text = "in file '" + m_name + "': " + message;
    if(withFileError) {
        // PhysicsFS clears its last error when the code is read, so it is fetched once. An unknown
        // code gives a null text, hence the fallback below.
        const char* error = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        text += ": ";
        text += error ? error : "unknown error";
    }
    stdext::throw_exception(text);
}
