/*
 * Keeps one zlib inflate stream open from construction to destruction and runs each call's input
 * through it, so a message may refer back to bytes inflated for earlier ones.
 */
#include "messageinflater.h"

#include <framework/stdext/exception.h>

#include <zlib.h>

struct MessageInflater::Stream
{
    z_stream z{};
};

MessageInflater::MessageInflater() : m_stream(std::make_unique<Stream>())
{
    // Negative window bits select raw deflate; 15 gives a window of 2^15 = 32768 bytes.
    if(inflateInit2(&m_stream->z, -15) != Z_OK)
        stdext::throw_exception("failed to initialize inflate stream");
}

MessageInflater::~MessageInflater() { inflateEnd(&m_stream->z); }

int64_t MessageInflater::inflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize)
{
    z_stream& z = m_stream->z;
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(inputSize);
    z.next_out = output;
    z.avail_out = static_cast<uInt>(outputSize);
    const int result = ::inflate(&z, Z_SYNC_FLUSH);
    const int64_t produced = static_cast<int64_t>(outputSize - z.avail_out);
    z.next_in = nullptr;
    z.avail_in = 0;
    // Z_BUF_ERROR, zlib's answer when it can make no progress, counts as a failure here too.
    if(result != Z_OK && result != Z_STREAM_END)
        return -1;
    return produced;
}
