#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One raw deflate stream (no zlib header) that lasts across messages: each
// message ends at a sync-flush point of the stream.
class MessageInflater
{
public:
    MessageInflater();
    ~MessageInflater();
    MessageInflater(const MessageInflater&) = delete;
    MessageInflater& operator=(const MessageInflater&) = delete;

    // Inflates all of the input with a sync flush into output; the produced
    // size, or -1 when the stream reports an error.
    int64_t inflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize);

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};
