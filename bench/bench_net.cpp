// Framed game messages through receive (checksum + XTEA + inflate) and send,
// in memory and over a loopback socket, beside memcpy, zlib's inflate alone
// and a plain copy of each message. Each message is deflated with a full
// flush, so one protocol receives the same frames again pass after pass.
#include "benchgoal.h"
#include "framework/net/protocol.h"
#include "framework/net/xtea.h"
#include "framework/stdext/math.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Messages per pass. report() multiplies by this, so payloads() has to return exactly this many.
constexpr int batch = 256;
const xtea::Key key = {1, 2, 3, 4};

// Opens the protected receive steps to callers, so the same class can be driven by hand from
// memory or by a real connection.
class BenchProtocol : public Protocol
{
public:
    // Both settings have to agree with the frames encode() builds: four bytes for the checksum,
    // then a block enciphered with the same key.
    BenchProtocol()
    {
        enableChecksum();
        enableXteaEncryption();
        setXteaKey(key[0], key[1], key[2], key[3]);
    }
    // One frame from memory; gives its length on the wire.
    size_t feed(const uint8_t* frame)
    {
        // The three receive steps run in wire order: the size field gives the body's length, which
        // the body step then needs.
        beginReceive();
        const int64_t body = receiveSizeField(frame, 2);
        receiveBody(frame + 2, static_cast<uint32_t>(body));
        return 2 + static_cast<size_t>(body);
    }
    // Unpacked bytes since the last reset; BM_ReceiveLoopback waits on it to know when a pass is
    // complete.
    int64_t received = 0;

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        received += message->getUnreadSize();
        // Frames fed from memory have no connection, so nothing more is requested. Over a socket
        // this asks for the next frame, so a single recv() at the start keeps the chain going.
        if(isConnected())
            recv();
    }
    void onError(const NetError&) override {}
    void onConnect() override {}
};

// Game-like payloads: small records with repeated names and numbers.
std::vector<std::string> payloads(size_t size)
{
    // The fixed seed gives every benchmark the same payloads for a given size, so their times
    // compare like with like.
    std::mt19937 random(7);
    std::vector<std::string> result;
    for(int i = 0; i < batch; ++i) {
        std::string payload;
        // Whole records are added until the size is reached or passed, then the resize below cuts
        // the last one: four 18-byte records make 72 bytes, cut to 64.
        while(payload.size() < size)
            payload += "creature " + std::to_string(random() % 50) + " hp " + std::to_string(random() % 100) + ";";
        payload.resize(size);
        result.push_back(payload);
    }
    return result;
}

struct Wire
{
    std::string frames;     // the server's frames, compressed in one stream
    std::string compressed; // the deflate stream alone, with its flush markers
    // Total size before compression, for example 256 x 64 = 16384.
    int64_t payloadBytes = 0;
};

// One deflate stream runs through the whole batch. The full flush drops the history after each
// message, so no frame refers back to an earlier one, and the stream is never finished, so the
// first frame can follow the last again.
Wire encode(const std::vector<std::string>& messages)
{
    Wire wire;
    z_stream z{};
    // The negative window bits mean raw deflate without a zlib header; the inflating side has to
    // use -15 too.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    for(const std::string& payload : messages) {
        // The extra 16 bytes leave room for the flush marker, so one deflate call can take the
        // whole payload.
        std::string deflated(deflateBound(&z, payload.size()) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
        z.avail_in = static_cast<uInt>(payload.size());
        z.next_out = reinterpret_cast<Bytef*>(deflated.data());
        z.avail_out = static_cast<uInt>(deflated.size());
        deflate(&z, Z_FULL_FLUSH);
        deflated.resize(deflated.size() - z.avail_out);
        wire.compressed += deflated;
        // A full flush ends with the bytes 00 00 FF FF. Frames go without them, while
        // wire.compressed, appended just before, keeps them for plain inflate.
        deflated.resize(deflated.size() - 4);

        // The deflated length, low byte first, goes inside the enciphered block so that the
        // padding can be told from the data; 300 is stored as 2C 01.
        std::string block(2, '\0');
        block[0] = static_cast<char>(deflated.size());
        block[1] = static_cast<char>(deflated.size() >> 8);
        block += deflated;
        // XTEA works on 8-byte blocks, so padding comes before enciphering: 47 bytes become 48,
        // and 48 stay 48.
        block.resize((block.size() + 7) / 8 * 8, '\0');
        xtea::encipher(reinterpret_cast<uint8_t*>(block.data()), block.size(), key);
        // Counts the four checksum bytes and the block but not the size field itself: a 48-byte
        // block gives 52, and feed() moves on by 54.
        const uint32_t size = static_cast<uint32_t>(block.size() + 4);
        wire.frames += static_cast<char>(size);
        wire.frames += static_cast<char>(size >> 8);
        wire.frames += std::string(4, '\0') + block;
        wire.payloadBytes += static_cast<int64_t>(payload.size());
    }
    deflateEnd(&z);
    return wire;
}

// Bytes are payload bytes before compression and framing, which keeps the rates of the different
// benchmarks comparable.
void report(benchmark::State& state, int64_t bytes)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_ReceiveInMemory(benchmark::State& state)
{
    const Wire wire = encode(payloads(static_cast<size_t>(state.range(0))));
    const auto protocol = stdext::make_shared_object<BenchProtocol>();
    for(auto _ : state) {
        const auto* at = reinterpret_cast<const uint8_t*>(wire.frames.data());
        // The protocol outlives the pass, so its state carries over from the last frame to the
        // first. There is no end check: the count of frames alone stops the walk.
        for(int i = 0; i < batch; ++i)
            at += protocol->feed(at);
        benchmark::DoNotOptimize(protocol->received);
    }
    report(state, wire.payloadBytes);
}

void BM_InflateAlone(benchmark::State& state)
{
    const Wire wire = encode(payloads(static_cast<size_t>(state.range(0))));
    std::vector<uint8_t> output(MessageBuffer::Capacity);
    for(auto _ : state) {
        // A fresh inflate state per pass, so its setup and release are part of the measured time.
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.compressed.data()));
        z.avail_in = static_cast<uInt>(wire.compressed.size());
        // Takes the batch as one continuous input, and each call overwrites the same output.
        while(z.avail_in > 0) {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            ::inflate(&z, Z_SYNC_FLUSH);
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(output.data());
    }
    report(state, wire.payloadBytes);
}

void BM_MemcpyOfThePayloads(benchmark::State& state)
{
    const Wire wire = encode(payloads(static_cast<size_t>(state.range(0))));
    std::vector<char> source(static_cast<size_t>(wire.payloadBytes)), target(source.size());
    for(auto _ : state) {
        // One copy of the whole batch; only the size comes from the wire, the source being zeros.
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    report(state, wire.payloadBytes);
}

void BM_SendInMemory(benchmark::State& state)
{
    const auto messages = payloads(static_cast<size_t>(state.range(0)));
    const auto protocol = stdext::make_shared_object<BenchProtocol>();
    const auto message = stdext::make_shared_object<OutputMessage>();
    int64_t bytes = 0;
    for(const auto& payload : messages)
        bytes += static_cast<int64_t>(payload.size());
    for(auto _ : state) {
        for(const std::string& payload : messages) {
            // The one message object is refilled before each send, so no message is allocated per
            // send here.
            message->setBuffer(payload);
            protocol->send(message);
        }
    }
    report(state, bytes);
    protocol->disconnect(true);
}

// The baseline of send: each message copied once into an output buffer.
void BM_CopyEachMessage(benchmark::State& state)
{
    const auto messages = payloads(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(MessageBuffer::Capacity);
    int64_t bytes = 0;
    for(const auto& payload : messages)
        bytes += static_cast<int64_t>(payload.size());
    for(auto _ : state) {
        for(const std::string& payload : messages) {
            std::memcpy(buffer.data(), payload.data(), payload.size());
            // Forces every copy to count as seen; otherwise the next one, into the same buffer,
            // could make it redundant.
            benchmark::ClobberMemory();
        }
    }
    report(state, bytes);
}

// A protocol connected to a plain socket of this process.
struct LoopbackLink
{
    LoopbackLink()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 1);
        // The address was bound with port 0, so the system chose a free port, read back here for
        // the connect.
        socklen_t length = sizeof(address);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        protocol->connect("127.0.0.1", ntohs(address.sin_port));
        // Connecting needs poll() to progress. The listen backlog lets it complete before accept
        // is called, so one thread can do both ends.
        while(!protocol->isConnected())
            Connection::poll();
        // The peer is made non-blocking below because this thread also runs poll(): a send or recv
        // that waited here would stall the other end.
        peer = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ::fcntl(peer, F_SETFL, O_NONBLOCK);
    }
    ~LoopbackLink()
    {
        protocol->disconnect(true);
        Connection::poll();
        ::close(peer);
    }
    stdext::shared_object_ptr<BenchProtocol> protocol = stdext::make_shared_object<BenchProtocol>();
    int peer = -1;
};

void BM_ReceiveLoopback(benchmark::State& state)
{
    const Wire wire = encode(payloads(static_cast<size_t>(state.range(0))));
    LoopbackLink link;
    link.protocol->recv();
    for(auto _ : state) {
        link.protocol->received = 0;
        size_t sent = 0;
        // Sending and polling take turns, since the batch may not fit in the socket buffers. A
        // partial send advances by what was taken, and a refused one is tried again after the
        // poll.
        while(link.protocol->received < wire.payloadBytes) {
            if(sent < wire.frames.size()) {
                const ssize_t n = ::send(link.peer, wire.frames.data() + sent, wire.frames.size() - sent, MSG_NOSIGNAL);
                if(n > 0)
                    sent += static_cast<size_t>(n);
            }
            Connection::poll();
        }
    }
    report(state, wire.payloadBytes);
}

void BM_SendLoopback(benchmark::State& state)
{
    const auto messages = payloads(static_cast<size_t>(state.range(0)));
    LoopbackLink link;
    const auto message = stdext::make_shared_object<OutputMessage>();
    int64_t bytes = 0, framed = 0;
    for(const auto& payload : messages) {
        bytes += static_cast<int64_t>(payload.size());
        // Size field, checksum, then the length-prefixed payload padded to 8: 64 bytes make 2 + 4
        // + 72 = 78. The sum must equal what send() writes, or the drain loop below would wait
        // forever or leave bytes for the next pass.
        framed += 2 + 4 + static_cast<int64_t>((2 + payload.size() + 7) / 8 * 8);
    }
    std::vector<char> sink(1 << 20);
    for(auto _ : state) {
        for(const std::string& payload : messages) {
            message->setBuffer(payload);
            link.protocol->send(message);
        }
        // The pass ends when the peer has taken in the whole batch, so delivery is timed as well
        // as queuing. An empty socket returns at once and the loop polls again.
        for(int64_t arrived = 0; arrived < framed;) {
            Connection::poll();
            const ssize_t n = ::recv(link.peer, sink.data(), sink.size(), 0);
            if(n > 0)
                arrived += n;
        }
    }
    report(state, bytes);
}

} // namespace

BENCHMARK(BM_ReceiveInMemory)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_InflateAlone)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_MemcpyOfThePayloads)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_SendInMemory)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_CopyEachMessage)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_ReceiveLoopback)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_SendLoopback)->Arg(64)->Arg(1024)->Arg(16384);

// Both names in a pair carry the same argument, so the two sides handle payloads of equal size.
VK_BENCH_RATIO("BM_ReceiveInMemory/64", "BM_InflateAlone/64");
VK_BENCH_RATIO("BM_ReceiveInMemory/16384", "BM_InflateAlone/16384");
VK_BENCH_RATIO("BM_SendInMemory/64", "BM_CopyEachMessage/64");
VK_BENCH_RATIO("BM_SendInMemory/16384", "BM_CopyEachMessage/16384");
