/*
 * Runs a real Connection against a peer on the loopback interface and checks the order of writes,
 * exact reads, timeouts, errors and the work done by one poll. Nothing completes on its own:
 * callbacks run while the test polls, mostly through pumpUntil() and pumpFor(). The fixture gives
 * each of its tests an open link and collects reported errors, while the plain tests create their
 * own Connection to cover states without one.
 */
#include "nettest.h"

#include <framework/net/neterror.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connection to a loopback peer, with every error it reports.
class ConnectionLink : public testing::Test
{
protected:
    // The error callback is set before connect(), so a failure while connecting is recorded too.
    // The callbacks capture the fixture and write to its members. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        connection = stdext::make_shared_object<Connection>();
        connection->setErrorCallback([this](const NetError& error) { errors.push_back(error); });
        connection->connect("127.0.0.1", peer.port(), [this] { ++connects; });
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(pumpUntil([this] { return connection->isConnected(); }));
        EXPECT_EQ(connects, 1);
        EXPECT_FALSE(connection->isConnecting());
    }
    // Polling briefly after close() lets handlers that are still queued run while the fixture
    // members they refer to exist.
    void TearDown() override
    {
        connection->close();
        pumpFor(std::chrono::milliseconds(5));
    }

    void write(const std::string& bytes) { connection->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

    LoopbackPeer peer;
    ConnectionPtr connection;
    std::vector<NetError> errors;
    int connects = 0;
};

TEST_F(ConnectionLink, WritesOfOneStepLeaveTogether)
{
    write("one,");
    write("two,");
    write("three");
    // The expected length is 4 + 4 + 5 = 13 bytes, in the order written.
    EXPECT_EQ(peer.receive(13), "one,two,three");
}

TEST_F(ConnectionLink, WritesMadeWhileAWriteIsInFlightFollowIt)
{
    // More than the socket buffers hold, so the first write stays in flight.
    std::string large(8 << 20, '\0');
    // 251 is prime, so the pattern does not line up with power-of-two block sizes, and a lost,
    // repeated or swapped block shows up as a difference.
    for(size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i % 251);
    write(large);
    // Polling between the writes gets the large one started and keeps the two tails in separate
    // steps. The 14 extra bytes expected below are the two 7-byte tails.
    pumpFor(std::chrono::milliseconds(20));
    write("tail-1;");
    pumpFor(std::chrono::milliseconds(5));
    write("tail-2;");
    const std::string received = peer.receive(large.size() + 14, std::chrono::seconds(20));
    ASSERT_EQ(received.size(), large.size() + 14);
    // Comparing inside EXPECT_TRUE avoids printing megabytes of data when the contents differ.
    EXPECT_TRUE(received.compare(0, large.size(), large) == 0);
    EXPECT_EQ(received.substr(large.size()), "tail-1;tail-2;");
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConnectionLink, ReadsExactlyTheBytesAskedFor)
{
    std::vector<std::string> reads;
    // Copies the bytes into a string, so the check does not depend on how long the buffer stays
    // valid after the callback.
    const auto keep = [&](const uint8_t* bytes, uint32_t size) { reads.emplace_back(reinterpret_cast<const char*>(bytes), size); };
    // The second read is requested from inside the first one's callback. All seven bytes arrive in
    // one send, yet they must be split as 3 and 4, with the surplus kept for the next read.
    connection->read(3, [&](const uint8_t* bytes, uint32_t size) {
        keep(bytes, size);
        connection->read(4, keep);
    });
    peer.send("abcdefg");
    ASSERT_TRUE(pumpUntil([&] { return reads.size() == 2; }));
    EXPECT_EQ(reads, (std::vector<std::string>{"abc", "defg"}));
}

// A peer that has sent far more than one poll's share: each poll takes its
// share and leaves the rest waiting for the next ones.
TEST_F(ConnectionLink, APollReadsOnlyItsShareOfWhatArrived)
{
    constexpr uint32_t Chunk = 1000;
    const size_t total = 8 * Connection::PollReadBudget;
    peer.send(std::string(total, 'x'));
    size_t received = 0;
    // Each callback asks for the next chunk until everything has come. The last request is cut to
    // what remains, because a read for more than that would wait for bytes the peer never sends.
    Connection::RecvCallback next = [&](const uint8_t*, uint32_t size) {
        received += size;
        if(received < total)
            connection->read(std::min<uint32_t>(Chunk, uint32_t(total - received)), next);
    };
    connection->read(Chunk, next);
    // Loopback: what was sent lies in the client's socket by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Connection::poll();
    EXPECT_GE(received, Connection::PollReadBudget);
    // Reads are delivered whole, so a poll may pass its budget, but by less than one chunk.
    EXPECT_LT(received, Connection::PollReadBudget + Chunk);
    ASSERT_TRUE(pumpUntil([&] { return received == total; }));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConnectionLink, ReadTimeoutIsOneTimedOutErrorAndCloses)
{
    // The short timeout is in place before the read is requested and lasts for the scope of this
    // object.
    ShortTimeouts timeouts(std::chrono::milliseconds(50));
    bool called = false;
    connection->read(2, [&](const uint8_t*, uint32_t) { called = true; });
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    // Waits three more timeout periods, so a second report of the same timeout would be caught by
    // the count below.
    pumpFor(std::chrono::milliseconds(150));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value, neterror::TimedOut);
    // Nothing had been received on this connection, which selects this wording. The next two tests
    // cover silence after part of a message and silence after a whole one.
    EXPECT_EQ(errors[0].message, "the server accepted the connection but did not answer in 50 ms");
    EXPECT_FALSE(called);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(connection->getError().value, neterror::TimedOut);
    EXPECT_TRUE(peer.waitClosed());
}

// The words say what came before the silence, with no byte counts.
TEST_F(ConnectionLink, ReadTimeoutSaysWhatArrivedInWords)
{
    ShortTimeouts timeouts(std::chrono::milliseconds(50));
    // Three of the five requested bytes arrive, so the read is still unfinished when the time runs
    // out.
    connection->read(5, [](const uint8_t*, uint32_t) {});
    peer.send("abc");
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0].value, neterror::TimedOut);
    EXPECT_EQ(errors[0].message, "the server sent part of a message, then nothing for 50 ms");
}

TEST_F(ConnectionLink, ReadTimeoutAfterAWholeMessageSaysNothingCame)
{
    ShortTimeouts timeouts(std::chrono::milliseconds(50));
    bool read = false;
    connection->read(2, [&](const uint8_t*, uint32_t) {
        read = true;
        // The first message is fully consumed before this read begins, so the timeout here finds
        // no partial message and must not report one.
        connection->read(2, [](const uint8_t*, uint32_t) {});
    });
    peer.send("ab");
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_TRUE(read);
    EXPECT_EQ(errors[0].message, "the server sent nothing for 50 ms");
}

TEST_F(ConnectionLink, PeerAddressIsPackedFromTheLowestByte)
{
    // 127 is 0x7F in the lowest byte and the final 1 is 0x01 in the highest, giving 0x0100007F for
    // 127.0.0.1.
    EXPECT_EQ(connection->getIp(), 0x0100007Fu);
}

TEST(Connection, CloseWhileConnectingReportsNothing)
{
    LoopbackPeer peer;
    auto connection = stdext::make_shared_object<Connection>();
    int errors = 0, connects = 0;
    connection->setErrorCallback([&](const NetError&) { ++errors; });
    // Closing a connection that was never opened must report nothing and must not prevent the
    // connect() that follows.
    connection->close();
    connection->connect("127.0.0.1", peer.port(), [&] { ++connects; });
    EXPECT_TRUE(connection->isConnecting());
    connection->close();
    EXPECT_FALSE(connection->isConnecting());
    // Gives a cancelled connect time to complete late, which would show up as a call to either
    // callback.
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(connects, 0);
}

TEST(Connection, RefusedConnectGivesTheWindowsCode)
{
    auto connection = stdext::make_shared_object<Connection>();
    std::vector<NetError> errors;
    connection->setErrorCallback([&](const NetError& error) { errors.push_back(error); });
    // Held until the end of the test so that the port stays reserved while the connect is tried.
    const ReservedLoopbackPort refusing;
    connection->connect("127.0.0.1", refusing.port(), [] {});
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    // 10061 is the Windows socket code for a refused connection, expected here although the test
    // is built on POSIX socket headers.
    EXPECT_EQ(errors[0].value, 10061);
    EXPECT_FALSE(errors[0].message.empty());
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_FALSE(connection->isConnected());
}

// Posted work past the handler share waits for the next polls, in order.
TEST(Connection, APollRunsOnlyItsShareOfReadyHandlers)
{
    // An earlier test's cancelled resolve completes on the resolver's own
    // thread whenever its lookup returns, so a handler this test did not post
    // may take a place in the share: at most one such is allowed for.
    pumpFor(std::chrono::milliseconds(5));
    std::vector<int> ran;
    // Two full shares and five more handlers need at least three polls. The fourth poll leaves
    // room for a foreign handler that takes a place in one of the shares.
    const int posted = 2 * Connection::PollHandlerBudget + 5;
    for(int i = 0; i < posted; ++i)
        Connection::post([&ran, i] { ran.push_back(i); });
    Connection::poll();
    EXPECT_LE(ran.size(), size_t(Connection::PollHandlerBudget));
    EXPECT_GE(ran.size(), size_t(Connection::PollHandlerBudget - 1));
    Connection::poll();
    Connection::poll();
    Connection::poll();
    ASSERT_EQ(ran.size(), size_t(posted));
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
}

TEST(Connection, WritesAndReadsWithoutAConnectionAreIgnored)
{
    auto connection = stdext::make_shared_object<Connection>();
    connection->write(reinterpret_cast<const uint8_t*>("x"), 1);
    // The callback fails the test if it ever runs, and polling afterwards gives a wrongly queued
    // read the chance to do so.
    connection->read(1, [](const uint8_t*, uint32_t) { FAIL(); });
    pumpFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(connection->isConnected());
}

} // namespace
