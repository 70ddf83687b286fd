/*
 * Checks both directions of packet recordings: a live session written to a text file, and such
 * files played back through a protocol without a network. Each line holds ">" for sent or "<" for
 * received, the milliseconds since the start, and the payload in hex. The tests read or write
 * these files directly, move the test clock by hand, and run step() to let playback deliver what
 * is due.
 */
#include "nettest.h"
#include "testprotocol.h"
#include "wireencoder.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/tempdir.h>
#include <framework/core/testclock.h>
#include <framework/net/neterror.h>
#include <framework/net/packetplayer.h>
#include <framework/net/packetrecorder.h>
#include <framework/stdext/exception.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Runs the test in a working directory of its own, where "records" lives.
class RecordsTest : public testing::Test
{
protected:
    // m_dir is declared before m_saved, so it exists when the body switches to it. The destructor
    // switches back before the members go, so the process is not left inside a temporary
    // directory.
    RecordsTest() : m_saved(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.file("")); }
    ~RecordsTest() override { std::filesystem::current_path(m_saved); }

    static void writeRecord(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directory("records");
        std::ofstream("records/" + name, std::ios::binary) << text;
    }
    static std::string readRecord(const std::string& name)
    {
        std::ifstream file("records/" + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Sends one payload. A message marked as kept out still goes to the peer but must not appear
    // in the recording.
    static void sendPayload(Protocol& protocol, const std::string& payload, bool keptOut = false)
    {
        auto message = stdext::make_shared_object<OutputMessage>();
        message->setBuffer(payload);
        if(keptOut)
            message->keepOutOfRecords();
        protocol.send(message);
    }

    TestClock clock;

private:
    TempDir m_dir;
    std::filesystem::path m_saved;
};

// One processing step: connections, events, then the work they posted.
void step()
{
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
}

TEST_F(RecordsTest, SessionIsRecordedWithoutTheMessagesKeptOut)
{
    LoopbackPeer peer;
    // Matches enableChecksum below, as both ends have to agree on the frame format.
    ServerEncoder encoder({.checksum = true});
    auto protocol = stdext::make_shared_object<TestProtocol>();
    protocol->enableChecksum();
    protocol->setRecorder(stdext::make_shared_object<PacketRecorder>("session.txt"));
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(pumpUntil([&] { return protocol->connects == 1; }));

    sendPayload(*protocol, "line");
    sendPayload(*protocol, "login", true);
    clock.advanceMillis(250);
    sendPayload(*protocol, "\x0A\x0B");
    protocol->recv();
    // Two frames in one write must become two records. The second payload gives its length because
    // it starts with a zero byte.
    peer.send(encoder.frame("hello", true) + encoder.frame(std::string("\x00\xFF", 2)));
    ASSERT_TRUE(pumpUntil([&] { return protocol->payloads.size() == 2; }));
    // The next record's time is 250 + 1000 = 1250.
    clock.advanceMillis(1000);
    sendPayload(*protocol, "\xFF");
    pumpFor(std::chrono::milliseconds(5));
    protocol->disconnect(true);
    // Lets go of the protocol, and with it the test's hold on the recorder, before the file is
    // read.
    protocol = nullptr;

    // Four sends were made and three are listed: "login" is missing. The received packets carry
    // 250, as the clock stood still while they came in.
    EXPECT_EQ(readRecord("session.txt"), "> 0 6c696e65\n"
                                         "> 250 0a0b\n"
                                         "< 250 68656c6c6f\n"
                                         "< 250 00ff\n"
                                         "> 1250 ff\n");
}

TEST_F(RecordsTest, PlaybackFollowsTheRecordedTimesAndEndsAtTheEnd)
{
    LogCapture log;
    // Mixes in a sent line, which playback must not deliver, an upper-case hex digit, and two
    // packets with the same time.
    writeRecord("play.txt", "< 0 0a0b\n> 5 ffff\n< 1500 0C\n< 1500 0d\n< 3000 0e\n");
    auto protocol = stdext::make_shared_object<TestProtocol>();
    protocol->playRecord(stdext::make_shared_object<PacketPlayer>("play.txt"));
    // Playback reports the connect right away, before any step.
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());

    const auto payloadsAt = [&](int64_t millis) {
        // Sets the clock to an absolute time counted from the start of playback, so the calls
        // below must go upwards.
        clock.setMillis(1000000 + millis);
        step();
        return protocol->payloads;
    };
    using Payloads = std::vector<std::string>;
    EXPECT_EQ(payloadsAt(49), Payloads{});
    // The packet recorded at 0 is delivered at 50 ms and not at 49.
    EXPECT_EQ(payloadsAt(50), (Payloads{"\x0A\x0B"}));
    EXPECT_EQ(payloadsAt(1497), (Payloads{"\x0A\x0B"}));
    // Both packets of the same time come in one step, in file order.
    EXPECT_EQ(payloadsAt(1500), (Payloads{"\x0A\x0B", "\x0C", "\x0D"}));
    EXPECT_TRUE(protocol->errors.empty());
    // The last packet and the end of the recording fall into the same step, the packet first.
    EXPECT_EQ(payloadsAt(3000), (Payloads{"\x0A\x0B", "\x0C", "\x0D", "\x0E"}));

    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0].value, neterror::EndOfFile);
    // Told as the end of a recording, not of a network connection.
    EXPECT_EQ(log.count("Protocol local disconnect reason: The recording ended"), 1);
    EXPECT_EQ(log.count("WARNING: Protocol transport error (recording): The recording ended"), 1);
    EXPECT_EQ(log.count("tcp"), 0);
    EXPECT_EQ(log.count("(2)"), 0);
    EXPECT_FALSE(protocol->isConnected());
}

TEST_F(RecordsTest, SentLogoutEndsPlaybackOnce)
{
    LogCapture log;
    writeRecord("logout.txt", "< 0 01\n< 5000 02\n");
    auto protocol = stdext::make_shared_object<TestProtocol>();
    protocol->playRecord(stdext::make_shared_object<PacketPlayer>("logout.txt"));
    clock.advanceMillis(50);
    step();
    ASSERT_EQ(protocol->payloads.size(), 1u);

    // An ordinary sent packet leaves playback running.
    sendPayload(*protocol, "\x21");
    step();
    EXPECT_TRUE(protocol->errors.empty());
    // This first byte ends it, although a packet for 5000 ms is still to come.
    sendPayload(*protocol, "\x14");
    step();
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0].value, neterror::EndOfFile);
    // Reports the end a second time by hand; neither the log nor the errors may grow.
    protocol->onLocalDisconnected(neterror::endOfFile());
    // Goes past 5000 ms to show that the remaining packet is no longer delivered.
    clock.advanceMillis(6000);
    step();
    EXPECT_EQ(log.count("Protocol local disconnect reason: "), 1);
    EXPECT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->payloads.size(), 1u);
}

TEST_F(RecordsTest, RecordingsWithoutPacketsEndAtTheFirstStep)
{
    writeRecord("sent-only.txt", "> 0 0a\n> 10 0b\n");
    // A file without received packets and a file that does not exist behave alike.
    for(const char* name : {"sent-only.txt", "missing.txt"}) {
        SCOPED_TRACE(name);
        auto protocol = stdext::make_shared_object<TestProtocol>();
        protocol->playRecord(stdext::make_shared_object<PacketPlayer>(name));
        // 49 ms is too early and 49 + 1 = 50 ms is the first step of playback, which ends it
        // without a payload.
        clock.advanceMillis(49);
        step();
        EXPECT_TRUE(protocol->errors.empty());
        clock.advanceMillis(1);
        step();
        ASSERT_EQ(protocol->errors.size(), 1u);
        EXPECT_EQ(protocol->errors[0].value, neterror::EndOfFile);
        EXPECT_TRUE(protocol->payloads.empty());
    }
}

TEST_F(RecordsTest, MalformedHexIsAnError)
{
    // An odd number of digits, a character that is no hex digit, and bad hex in a sent line, which
    // is checked although it is never played.
    for(const char* text : {"< 0 0a0\n", "< 0 0g\n", "> 0 zz\n"}) {
        writeRecord("bad.txt", text);
        // The constructor throws, so a bad file is found on loading and not in the middle of
        // playback.
        EXPECT_THROW(PacketPlayer("bad.txt"), stdext::exception) << text;
    }
}

TEST_F(RecordsTest, PacketLargerThanTheMessageIsRefused)
{
    LogCapture log;
    const size_t largest = MessageBuffer::Capacity - MessageBuffer::PayloadStart;
    // Two hex digits make one byte, hence the doubling. The first packet just fits a message and
    // the second is one byte too long.
    writeRecord("large.txt", "< 0 " + std::string(largest * 2, 'a') + "\n< 0 " + std::string((largest + 1) * 2, 'b') + "\n");
    auto protocol = stdext::make_shared_object<TestProtocol>();
    protocol->playRecord(stdext::make_shared_object<PacketPlayer>("large.txt"));
    clock.advanceMillis(50);
    step();
    // Both packets are due in this step: the first is delivered, the second ends the playback with
    // BadMessage instead of being cut short.
    ASSERT_EQ(protocol->payloads.size(), 1u);
    EXPECT_EQ(protocol->payloads[0], std::string(largest, '\xAA'));
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0].value, neterror::BadMessage);
    EXPECT_EQ(log.count("ERROR: Unreadable message in the recording: InputMessage max buffer size reached"), 1);
    EXPECT_FALSE(protocol->isConnected());
}

} // namespace
