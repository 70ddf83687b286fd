/*
 * Decodes Ogg Vorbis into 16-bit PCM, with libvorbisfile reading through four C callbacks that get
 * the FileStream back as an untyped pointer. openVorbis must succeed before read or reset, since
 * it sets up the decoder state and the format fields that sampleFormat and size report. Each
 * callback catches every exception and turns it into the C error value of its kind.
 */
#include "oggsoundfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

namespace {

FileStream* streamOf(void* source)
{
    return static_cast<FileStream*>(source);
}

size_t readStream(void* destination, size_t itemSize, size_t itemCount, void* source)
{
    try {
        constexpr size_t limit = std::numeric_limits<uint32_t>::max();
        if(itemSize == 0 || itemSize > limit)
            return 0;
        // Keeps the byte total within 32 bits: items of 4096 bytes are cut to 1048575 a call.
        itemCount = std::min(itemCount, limit / itemSize);
        return streamOf(source)->read(destination, uint32_t(itemSize), uint32_t(itemCount));
    } catch(...) {
        // libvorbisfile takes 0 with errno set as a read error, and 0 alone as the end of the
        // data.
        errno = EIO;
        return 0;
    }
}

int seekStream(void* source, ogg_int64_t offset, int origin)
{
    try {
        FileStream* stream = streamOf(source);
        int64_t position;
        switch(origin) {
            case SEEK_SET: position = offset; break;
            case SEEK_CUR: position = offset + stream->tell(); break;
            case SEEK_END: position = offset + stream->size(); break;
            default: return -1;
        }
        // SEEK_END with offset -10 in a 1000-byte stream gives 990; a target before the start or
        // beyond 32 bits is refused here, as the cast below would wrap it.
        if(position < 0 || position > std::numeric_limits<uint32_t>::max())
            return -1;
        stream->seek(uint32_t(position));
        return 0;
    } catch(...) {
        return -1;
    }
}

int closeStream(void* source)
{
    try {
        streamOf(source)->close();
        return 0;
    } catch(...) {
        return EOF;
    }
}

long tellStream(void* source)
{
    try {
        return long(streamOf(source)->tell());
    } catch(...) {
        return -1;
    }
}

} // namespace

OggSoundFile::OggSoundFile(FileStreamPtr file) : SoundFile(std::move(file))
{
}

OggSoundFile::~OggSoundFile()
{
    // Calls closeStream after a successful open, so the stream must still be alive; m_file belongs
    // to the base class and outlives this body.
    ov_clear(&m_vorbisFile);
}

ov_callbacks OggSoundFile::streamCallbacks()
{
    return ov_callbacks{readStream, seekStream, closeStream, tellStream};
}

bool OggSoundFile::openVorbis()
{
    // A failed open leaves no stream information, which the next step reports.
    ov_open_callbacks(m_file.get(), &m_vorbisFile, nullptr, 0, streamCallbacks());

    const vorbis_info* info = ov_info(&m_vorbisFile, -1);
    if(!info) {
        g_logger.error(stdext::format("ogg file not supported: %s", fileName()));
        return false;
    }
    m_channelCount = info->channels;
    m_rate = int(info->rate);
    m_bitsPerSample = 16;
    // 64-bit: long files overflow 32 bits, and an unknown length stays negative.
    m_size = int64_t(ov_pcm_total(&m_vorbisFile, -1)) * (m_bitsPerSample / 8) * m_channelCount;
    return true;
}

int OggSoundFile::read(void* destination, int byteCount)
{
    char* out = static_cast<char*>(destination);
    int total = 0;
    while(total < byteCount) {
        int bitstream = 0;
        // One call gives at most one packet's worth of samples, hence the loop. The 0, 2, 1 ask
        // for little-endian, 16-bit, signed samples.
        const long got = ov_read(&m_vorbisFile, out + total, byteCount - total, 0, 2, 1, &bitstream);
        if(got == OV_HOLE)
            continue; // a gap in the data: decoding goes on after it
        if(got <= 0)
            break; // end of the stream, or an error that ends the read
        total += int(std::min<long>(got, byteCount - total));
    }
    return total;
}

void OggSoundFile::reset()
{
    ov_pcm_seek(&m_vorbisFile, 0);
}
