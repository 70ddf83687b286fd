// Arbitrary relay bytes through the link's frame splitter. The first byte
// picks where the stream is cut into WebSocket messages; whatever the cuts,
// the frames handed over are the same as for the whole stream at once, each
// body at least a header long and inside the received bytes.
#include "support/fuzz_driver.h"

#include <framework/net/proxywire.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Outcome
{
    std::vector<std::string> bodies;
    bool badLength = false;
};

void require(bool condition)
{
    if(!condition)
        std::abort();
}

// Feeds the stream in messages of at most step bytes, as the link does:
// append, cut the whole frames, drop what was consumed.
Outcome split(const uint8_t* data, size_t size, size_t step)
{
    Outcome outcome;
    proxywire::Bytes stream;
    for(size_t offset = 0; offset < size && !outcome.badLength; offset += step) {
        const size_t count = std::min(step, size - offset);
        stream.insert(stream.end(), data + offset, data + offset + count);
        const proxywire::SplitResult result = proxywire::splitFrames(stream.data(), stream.size(), [&](const uint8_t* body, uint32_t length) {
            require(length >= proxywire::HeaderSize);
            require(body >= stream.data() && body + length <= stream.data() + stream.size());
            outcome.bodies.emplace_back(reinterpret_cast<const char*>(body), length);
            return true;
        });
        require(result.end != proxywire::SplitEnd::Stopped);
        require(result.consumed <= stream.size());
        outcome.badLength = result.end == proxywire::SplitEnd::BadLength;
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(result.consumed));
    }
    return outcome;
}

std::string frame(uint32_t session, uint32_t packet, uint32_t third, const std::string& payload)
{
    const proxywire::BytesPtr bytes = proxywire::makeFrame({session, packet, third}, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    if(size < 1)
        return 0;
    const size_t step = data[0] % 32 + 1;
    const Outcome whole = split(data + 1, size - 1, size);
    const Outcome pieces = split(data + 1, size - 1, step);
    require(whole.badLength == pieces.badLength);
    require(whole.bodies == pieces.bodies);

    // A stop asked by the receiver ends the run at once.
    int calls = 0;
    const proxywire::SplitResult stopped = proxywire::splitFrames(data + 1, size - 1, [&](const uint8_t*, uint32_t) { return ++calls < 2; });
    if(stopped.end == proxywire::SplitEnd::Stopped)
        require(calls == 2);
    return 0;
}

VK_FUZZ_SEEDS
{
    const std::string pong = frame(0, 0, 0, "");
    const std::string data = frame(7, 1, 0, std::string("\x03\x00" "abc", 5));
    const std::string closeSession = frame(7, proxywire::ClosePacketId, 0, "");
    const std::string shortBody = std::string("\x0b\x00", 2) + std::string(11, '\0');
    return {std::string(1, '\x04') + pong + data + closeSession, std::string(1, '\x00') + pong + shortBody + data,
            std::string(1, '\x1f') + data + data.substr(0, 7), std::string(1, '\x02') + frame(3, 9, 1, std::string(600, 'x'))};
}
