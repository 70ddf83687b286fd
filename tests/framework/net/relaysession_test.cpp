/*
 * Runs proxy sessions end to end through the global g_proxy manager against fake relays on
 * loopback. A test adds relays, creates a session, then reads the frames that reach each relay and
 * the messages or errors handed back to the owner. The owner's callbacks run on the proxy I/O
 * thread and write into a shared, mutex-guarded Deliveries, which the test polls while pumping.
 * The manager is initialised and terminated around each test, and relays must be ready before
 * their links can carry a session.
 */
#include "fakerelay.h"
#include "nettest.h"

#include <framework/net/proxymanager.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace std::chrono_literals;

// What a session hands to its owner, collected from the proxy I/O thread.
struct Deliveries
{
    std::mutex mutex;
    std::vector<std::string> packets;
    std::vector<NetError> errors;

    size_t packetCount()
    {
        std::lock_guard lock(mutex);
        return packets.size();
    }
    // Returns a copy, so the caller can compare it after the lock is released while the I/O thread
    // keeps adding packets.
    std::vector<std::string> packetList()
    {
        std::lock_guard lock(mutex);
        return packets;
    }
    std::vector<NetError> errorList()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
};

// A framed game message: its u16 size, then the bytes.
proxywire::BytesPtr gameMessage(const std::string& payload)
{
    // For "hello" this gives the size 5 as two bytes followed by the text, 7 bytes in all.
    const std::string framed = u16Bytes(static_cast<uint16_t>(payload.size())) + payload;
    return std::make_shared<proxywire::Bytes>(framed.begin(), framed.end());
}

bool isOpen(const RelayFrame& frame, uint32_t id) { return frame.sessionId == id && frame.packetId == 0; }
bool isClose(const RelayFrame& frame, uint32_t id) { return frame.sessionId == id && frame.packetId == proxywire::ClosePacketId; }
// Packet id 0 marks an open and ClosePacketId a close, so what remains for the session is data.
bool isData(const RelayFrame& frame, uint32_t id) { return frame.sessionId == id && frame.packetId != 0 && !isClose(frame, id); }

class RelaySessionTest : public testing::Test
{
protected:
    void SetUp() override { g_proxy.init(); }
    void TearDown() override
    {
        g_proxy.terminate();
        pumpFor(5ms);
    }

    uint32_t createSession(uint16_t port = 7172)
    {
        // The callbacks own the sink through this copy. It outlives the fixture's pointer if
        // needed, and a test may replace deliveries without an earlier session writing into the
        // new object.
        auto sink = deliveries;
        return g_proxy.createSession(
            port,
            [sink](const proxywire::BytesPtr& message) {
                std::lock_guard lock(sink->mutex);
                sink->packets.emplace_back(message->begin(), message->end());
            },
            [sink](const NetError& error) {
                std::lock_guard lock(sink->mutex);
                sink->errors.push_back(error);
            });
    }
    void addReadyRelay(FakeRelay& relay, int32_t priority)
    {
        // The manager has to dial first, since acceptReady() then serves that incoming link. A
        // lower priority number ranks better, so 30 is preferred to 80.
        g_proxy.addProxy("127.0.0.1", relay.port(), priority);
        ASSERT_TRUE(relay.acceptReady());
    }
    bool waitError(int value)
    {
        return pumpUntil([&] {
            const auto errors = deliveries->errorList();
            // Requires exactly one error, so a session that reports its end twice fails the wait.
            return errors.size() == 1 && errors[0].value == value;
        });
    }

    TestTime time;
    std::shared_ptr<Deliveries> deliveries = std::make_shared<Deliveries>();
};

TEST_F(RelaySessionTest, OpensOnTheTwoBestLinksAndSendsThroughBoth)
{
    FakeRelay fast, slow;
    addReadyRelay(fast, 30);
    addReadyRelay(slow, 80);
    const uint32_t id = createSession(7172);
    for(FakeRelay* relay : {&fast, &slow}) {
        const auto open = relay->readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->thirdWord, 7172u);
        // The length counts the three 4-byte header words but not its own two bytes; an open has
        // no payload.
        EXPECT_EQ(open->length, 12);
    }

    g_proxy.send(id, gameMessage("hello"));
    for(FakeRelay* relay : {&fast, &slow}) {
        const auto data = relay->readUntil([&](const RelayFrame& f) { return isData(f, id); });
        ASSERT_TRUE(data);
        // Data ids start at 1, and both links carry the same id, so the far side can recognise the
        // second copy.
        EXPECT_EQ(data->packetId, 1u);
        EXPECT_EQ(data->thirdWord, 0u);
        EXPECT_EQ(data->payload, u16Bytes(5) + "hello");
    }
}

class LinkReplacementTest : public RelaySessionTest, public testing::WithParamInterface<std::pair<int32_t, bool>>
{
};

TEST_P(LinkReplacementTest, ABetterLinkReplacesTheWorstOnlyByMoreThan20)
{
    // The first value is the third relay's priority, the second whether it should push out the
    // slow link.
    const auto [priority, replaces] = GetParam();
    FakeRelay fast, slow, third;
    addReadyRelay(fast, 30);
    addReadyRelay(slow, 80);
    const uint32_t id = createSession();
    ASSERT_TRUE(fast.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));
    ASSERT_TRUE(slow.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));

    addReadyRelay(third, priority);
    // Waits longer when the open is expected and shorter when its absence is being shown, since an
    // absent frame uses up the full time.
    const auto open = third.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, replaces ? 3000ms : 1200ms);
    EXPECT_EQ(open.has_value(), replaces);
    const auto close = slow.readUntil([&](const RelayFrame& f) { return isClose(f, id); }, replaces ? 2000ms : 300ms);
    EXPECT_EQ(close.has_value(), replaces);
    if(close) {
        EXPECT_EQ(close->length, 12);
    }
    // The best link is kept in both cases; only the worst one may be exchanged.
    EXPECT_FALSE(fast.readUntil([&](const RelayFrame& f) { return isClose(f, id); }, 300ms));
}

// The worst link has 80. Against 60 the gain is exactly 20, which is not enough, while 59 gains 21
// and replaces it.
INSTANTIATE_TEST_SUITE_P(Scores, LinkReplacementTest, testing::Values(std::pair{60, false}, std::pair{59, true}));

TEST_F(RelaySessionTest, DeliversInOrderAndOnce)
{
    FakeRelay relay;
    addReadyRelay(relay, 0);
    const uint32_t id = createSession();
    ASSERT_TRUE(relay.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));

    // Packet 3 has to wait because 2 is missing, so only "a" is delivered at first.
    relay.send(relayData(id, 1, 0, "a") + relayData(id, 3, 0, "c"));
    pumpUntil([&] { return deliveries->packetCount() == 1; });
    // Packet 2 closes the gap and releases "b" and the waiting "c", then 4 follows. The repeated 2
    // and 1 carry capital letters, so a duplicate that slipped through would show in the list.
    relay.send(relayData(id, 2, 0, "b") + relayData(id, 2, 0, "B") + relayData(id, 1, 0, "A") + relayData(id, 4, 0, "d"));
    ASSERT_TRUE(pumpUntil([&] { return deliveries->packetCount() == 4; }));
    const std::vector<std::string> expected = {u16Bytes(1) + "a", u16Bytes(1) + "b", u16Bytes(1) + "c", u16Bytes(1) + "d"};
    EXPECT_EQ(deliveries->packetList(), expected);
    // Packets for another session are not delivered here.
    relay.send(relayData(id + 1, 5, 0, "x"));
    pumpFor(100ms);
    EXPECT_EQ(deliveries->packetCount(), 4u);
}

TEST_F(RelaySessionTest, AcknowledgedFramesAreDroppedTheRestResentOnTheNextLink)
{
    FakeRelay first, second;
    addReadyRelay(first, 0);
    const uint32_t id = createSession();
    ASSERT_TRUE(first.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));
    for(int i = 1; i <= 7; ++i)
        g_proxy.send(id, gameMessage("m" + std::to_string(i)));
    for(int i = 1; i <= 7; ++i)
        ASSERT_TRUE(first.readUntil([&](const RelayFrame& f) { return isData(f, id) && f.packetId == uint32_t(i); }));

    // The third word acknowledges everything up to 5, which leaves frames 6 and 7 to be resent.
    // The packet's own id, 1, is what the session will acknowledge in later frames.
    first.send(relayData(id, 1, 5, "ack"));
    ASSERT_TRUE(pumpUntil([&] { return deliveries->packetCount() == 1; }));
    g_proxy.removeProxy("127.0.0.1", first.port());
    EXPECT_TRUE(first.linkClosed());
    pumpFor(300ms);
    // Sent while no link exists, so it has to be kept and go out behind 6 and 7.
    g_proxy.send(id, gameMessage("m8"));

    addReadyRelay(second, 0);
    const auto open = second.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s);
    ASSERT_TRUE(open);
    for(int i = 6; i <= 8; ++i) {
        // Takes the very next frame instead of searching, which also proves that 6, 7 and 8 follow
        // the open directly and in order.
        const auto data = second.readFrame();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->packetId, uint32_t(i));
        // Kept frames go out as they were built: only m8 was sent after packet 1 arrived.
        EXPECT_EQ(data->thirdWord, i == 8 ? 1u : 0u);
        EXPECT_EQ(data->payload, u16Bytes(2) + "m" + std::to_string(i));
    }
}

TEST_F(RelaySessionTest, EndsAfter120SecondsWithoutPackets)
{
    LogCapture log;
    const uint32_t id = createSession();
    pumpFor(300ms);
    // Exactly 120000 ms of silence is still allowed; the extra millisecond below makes 120001 and
    // ends the session.
    time.advance(120000ms);
    pumpFor(400ms);
    EXPECT_TRUE(deliveries->errorList().empty());
    time.advance(1ms);
    EXPECT_TRUE(waitError(10060));
    EXPECT_TRUE(pumpUntil([&] { return log.count("Proxy session " + std::to_string(id) + " timed out after 120001 ms without packets.") == 1; }));
}

TEST_F(RelaySessionTest, MessageSizeLimit)
{
    FakeRelay relay;
    addReadyRelay(relay, 0);
    const uint32_t id = createSession();
    ASSERT_TRUE(relay.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));
    // 65519 bytes plus the 2-byte size and the 12-byte header give 65533. With the frame's own
    // length field that is 65535 bytes.
    g_proxy.send(id, gameMessage(std::string(65519, 'x')));
    const auto data = relay.readUntil([&](const RelayFrame& f) { return isData(f, id); });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length, 65533);

    // One byte more is over the limit: the session ends with an error and the relay is told by a
    // close frame.
    g_proxy.send(id, gameMessage(std::string(65520, 'x')));
    EXPECT_TRUE(waitError(2));
    EXPECT_TRUE(relay.readUntil([&](const RelayFrame& f) { return isClose(f, id); }));
}

TEST_F(RelaySessionTest, EndedByCloseFromTheProxyOrByClear)
{
    FakeRelay relay;
    addReadyRelay(relay, 0);
    const uint32_t id = createSession();
    ASSERT_TRUE(relay.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));
    relay.send(relayFrame(id, proxywire::ClosePacketId, 0));
    EXPECT_TRUE(waitError(2));

    // A fresh collector is needed because waitError() accepts exactly one error and the first
    // session has already reported its own.
    deliveries = std::make_shared<Deliveries>();
    createSession();
    pumpFor(50ms);
    g_proxy.clear();
    EXPECT_TRUE(waitError(2));
    EXPECT_EQ(g_proxy.getProxyCount(), 0u);
}

TEST_F(RelaySessionTest, PacketsFarAheadAreNotKept)
{
    FakeRelay relay;
    addReadyRelay(relay, 0);
    const uint32_t id = createSession();
    ASSERT_TRUE(relay.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));

    // The next expected id is 1, so this is the farthest id the session holds back; edge + 1 is
    // beyond the window.
    const uint32_t edge = 1 + Session::ReorderWindow;
    // The far packets go first, while nothing has been delivered. Ids 1 to edge - 1 then fill the
    // gap and release "edge", giving exactly edge deliveries without "beyond".
    std::string burst = relayData(id, edge + 1, 0, "beyond") + relayData(id, edge, 0, "edge");
    for(uint32_t packetId = 1; packetId < edge; ++packetId)
        burst += relayData(id, packetId, 0, "p");
    relay.send(burst);
    ASSERT_TRUE(pumpUntil([&] { return deliveries->packetCount() == edge; }));
    EXPECT_EQ(deliveries->packetList().back(), u16Bytes(4) + "edge");
    pumpFor(100ms);
    EXPECT_EQ(deliveries->packetCount(), edge);

    // The same id is accepted now that it is next in line, so the dropped copy was not remembered
    // as a duplicate.
    relay.send(relayData(id, edge + 1, 0, "again"));
    ASSERT_TRUE(pumpUntil([&] { return deliveries->packetCount() == edge + 1; }));
    EXPECT_EQ(deliveries->packetList().back(), u16Bytes(5) + "again");
}

TEST_F(RelaySessionTest, TooManyUnacknowledgedFramesEndTheSession)
{
    const uint32_t id = createSession();
    // With no relay nothing can be acknowledged, so every message stays queued. The queue may hold
    // exactly MaxUnacknowledged frames, and one more ends the session.
    for(size_t i = 0; i < Session::MaxUnacknowledged; ++i)
        g_proxy.send(id, gameMessage("m"));
    pumpFor(200ms);
    EXPECT_TRUE(deliveries->errorList().empty());
    g_proxy.send(id, gameMessage("m"));
    EXPECT_TRUE(waitError(10055));
}

TEST_F(RelaySessionTest, ManagerKeepsOneProxyPerHostPortAndPriority)
{
    g_proxy.addProxy("127.0.0.1", 7171, 0);
    g_proxy.addProxy("127.0.0.1", 7171, 0);
    EXPECT_EQ(g_proxy.getProxies().size(), 1u);
    EXPECT_EQ(g_proxy.getPing(), 0);
    // Another priority makes a second proxy at the same address. The count becomes 2, but
    // getProxies() is keyed by host and port and still shows one entry.
    g_proxy.addProxy("127.0.0.1", 7171, 50);
    EXPECT_EQ(g_proxy.getProxyCount(), 2u);
    const auto proxies = g_proxy.getProxies();
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies.begin()->first, "127.0.0.1:7171");
    // Removal takes no priority, so it drops both proxies at this address.
    g_proxy.removeProxy("127.0.0.1", 7171);
    EXPECT_TRUE(g_proxy.getProxies().empty());
    EXPECT_EQ(g_proxy.getProxyCount(), 0u);

    // Values below 1 are raised to 1, so 0 and -3 both read back as 1.
    for(const auto& [count, expected] : {std::pair{0, 1}, std::pair{-3, 1}, std::pair{3, 3}}) {
        g_proxy.setMaxActiveProxies(count);
        EXPECT_EQ(g_proxy.getMaxActiveProxies(), expected);
    }
    g_proxy.setMaxActiveProxies(2);
    // An unknown session id must be tolerated by both calls.
    g_proxy.send(12345, gameMessage("nobody"));
    g_proxy.endSession(12345);
}

TEST_F(RelaySessionTest, MaximumOfOneKeepsItsLink)
{
    FakeRelay first, second;
    // The limit in force at creation stays with the session: raising it to 2 afterwards does not
    // give this session a second link.
    g_proxy.setMaxActiveProxies(1);
    addReadyRelay(first, 100);
    const uint32_t id = createSession();
    g_proxy.setMaxActiveProxies(2);
    ASSERT_TRUE(first.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 2s));
    // Priority 0 beats 100 by far more than 20, yet a session limited to one link must not move to
    // it.
    addReadyRelay(second, 0);
    EXPECT_FALSE(second.readUntil([&](const RelayFrame& f) { return isOpen(f, id); }, 1000ms));
    const auto debug = g_proxy.getProxiesDebugInfo();
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_NE(debug.at("127.0.0.1:" + std::to_string(first.port())).find(" Sess: 1 "), std::string::npos);
}

} // namespace
