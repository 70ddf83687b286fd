#pragma once

#include <framework/core/filestream.h>
#include <framework/stdext/littleendian.h>

#include <cstddef>
#include <cstdint>

// The values of one thing-type entry, little-endian: read in place from the
// stream's bytes when it holds them in memory, else through the stream.
// Where the bytes run out the read is left to the stream, so that it fails
// as the stream's own read does, at the same value and position.
class ThingTypeReader
{
public:
    explicit ThingTypeReader(FileStream& stream) : m_stream(stream) { resume(); }

    uint8_t u8() { return value<uint8_t>(); }
    uint16_t u16() { return value<uint16_t>(); }
    uint32_t u32() { return value<uint32_t>(); }
    // count ids of 4 bytes (wide) or 2.
    void ids(uint32_t* out, uint64_t count, bool wide)
    {
        const uint64_t bytes = count * (wide ? 4 : 2);
        if(m_next && bytes <= uint64_t(m_end - m_next)) {
            if(wide)
                decode<uint32_t>(out, count);
            else
                decode<uint16_t>(out, count);
            return;
        }
        for(uint64_t i = 0; i < count; ++i)
            out[i] = wide ? u32() : u16();
    }

    // The stream at the reader's position, for reads made through it; resume() after them.
    FileStream& stream()
    {
        sync();
        return m_stream;
    }
    // Reads in place again from the stream's position.
    void resume()
    {
        uint32_t ahead = 0;
        m_start = m_next = m_stream.bytesAhead(ahead);
        m_end = m_next ? m_next + ahead : nullptr;
        m_startPosition = m_next ? m_stream.tell() : 0;
    }
    // Puts the stream at the reader's position; until resume(), reads go through the stream.
    void sync()
    {
        if(!m_next)
            return;
        m_stream.seek(m_startPosition + uint32_t(m_next - m_start));
        m_start = m_next = m_end = nullptr;
    }

private:
    template<class T>
    T value()
    {
        if(!m_next)
            return through<T>();
        if(size_t(m_end - m_next) < sizeof(T)) {
            sync();
            const T read = through<T>();
            resume();
            return read;
        }
        const T read = stdext::readLittleEndian<T>(m_next);
        m_next += sizeof(T);
        return read;
    }
    template<class T>
    T through()
    {
        if constexpr(sizeof(T) == 1)
            return m_stream.getU8();
        else if constexpr(sizeof(T) == 2)
            return m_stream.getU16();
        else
            return m_stream.getU32();
    }
    template<class T>
    void decode(uint32_t* out, uint64_t count)
    {
        for(uint64_t i = 0; i < count; ++i) {
            out[i] = stdext::readLittleEndian<T>(m_next);
            m_next += sizeof(T);
        }
    }

    FileStream& m_stream;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_next = nullptr; // null: the stream is read through
    const uint8_t* m_end = nullptr;
    uint32_t m_startPosition = 0;
};
