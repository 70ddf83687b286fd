/*
 * Runs a game session over one transport at a time, chosen in connect by the form of the host or
 * set by playRecord. Outgoing messages are recorded, enciphered, given a sequence number or
 * checksum and a size, and handed to the transport. Incoming frames go through beginReceive,
 * receiveSizeField and a body step in that order, which undo the same layers before onRecv passes
 * the message to the scripts. Input that cannot be read ends in failReceive, which reports the
 * error and disconnects. Work posted for later holds a reference to the protocol and tests
 * m_disconnected again when it runs.
 */
#include "protocol.h"
#include "playbacktransport.h"
#include "proxymanager.h"
#include "relaytransport.h"
#include "tcptransport.h"
#include "websockettransport.h"
#include "websocketurl.h"

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/stdext/format.h>
#include <framework/stdext/math.h>

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <random>

namespace {
// A message the peer sent that cannot be read: a line for the person who
// reads the log, without the program's function names.
void logUnreadable(const std::string& what) { g_logger.error("Unreadable message from the server: " + what); }
// The two top bits of a sequence word. A word is at least this value exactly when both are set:
// 0xC0000005 marks a compressed message, 0x80000005 does not.
constexpr uint32_t compressedSequenceFlag = 0xC0000000;

// The loopback address means the relay only while proxies are registered; without one it is an
// ordinary TCP host.
bool isProxyHost(const std::string& host)
{
    return host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_proxy.getProxyCount() > 0);
}
} // namespace

Protocol::Protocol() = default;

Protocol::~Protocol() { disconnect(true); }

const InputMessagePtr& Protocol::receivedMessage()
{
    // Made on first use and then reused for each message, so what a receiver gets in onRecv is
    // overwritten by the next receive.
    if(!m_inputMessage)
        m_inputMessage = stdext::make_shared_object<InputMessage>();
    return m_inputMessage;
}

void Protocol::setTransport(const TransportPtr& transport)
{
    if(const TransportPtr old = std::move(m_transport)) {
        // The member is empty before the old transport closes, so code reached from close finds no
        // transport and cannot close it twice.
        m_transport = nullptr;
        old->close();
    }
    m_transport = transport;
    // Cleared for the new transport, so callers that open at once set m_opened after this call,
    // not before.
    m_opened = false;
}

void Protocol::connect(const std::string& host, uint16_t port)
{
    if(host.starts_with("wss://") || host.starts_with("ws://")) {
        connectWebSocket(websocketurl::withGamePort(host, port));
        return;
    }

    if(isProxyHost(host)) {
        m_disconnected = false;
        const auto relay = std::make_shared<RelayTransport>(sink(), *this);
        setTransport(relay);
        relay->open(port);
        // The relay has no opening phase here: it counts as open at once, and onConnect runs
        // before connect returns.
        m_opened = true;
        onConnect();
        return;
    }

    const auto tcp = std::make_shared<TcpTransport>(sink(), *this);
    setTransport(tcp);
    tcp->connect(host, port);
}

void Protocol::connectWebSocket(const std::string& url)
{
    m_disconnected = false;
    const auto webSocket = std::make_shared<WebSocketTransport>(sink(), *this);
    setTransport(webSocket);
    webSocket->connect(url);
}

ConnectionPtr Protocol::getConnection() const { return m_transport ? m_transport->connection() : nullptr; }

// Takes over a connection made elsewhere, or drops the transport on null. The former transport is
// released without the close call that setTransport makes. The adopted connection counts as
// opened, so a later loss of it is logged by disconnect.
void Protocol::setConnection(const ConnectionPtr& connection)
{
    if(!connection) {
        m_transport = nullptr;
        return;
    }
    const auto tcp = std::make_shared<TcpTransport>(sink(), *this);
    tcp->adopt(connection);
    m_transport = tcp;
    m_opened = true;
}

void Protocol::onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet)
{
    if(m_disconnected)
        return;
    // The test above saves needless posts; the one inside is the one that counts, as the protocol
    // may be disconnected before the posted work runs.
    Connection::post([self = ProtocolPtr(this), packet] {
        if(self->m_disconnected)
            return;
        if(self->m_bigPacketsEnabled) {
            self->onError(RelayTransport::bigPacketsRefused());
            return;
        }
        self->beginReceive();
        const uint32_t width = self->sizeFieldWidth();
        // Too short to hold its own size field: nothing to unframe.
        if(!packet || packet->size() < width)
            return;
        if(self->receiveSizeField(packet->data(), width) < 0)
            return;
        // The packet is split at the size field: of 50 bytes with a 2-byte field, 2 went to
        // receiveSizeField and 48 go on as the body.
        self->receiveFrameBody(packet->data() + width, static_cast<uint32_t>(packet->size() - width));
    });
}

void Protocol::disconnect(bool byClient)
{
    // A connection that never opened was not disconnected by anyone: its error says why.
    if(!m_disconnected && (byClient || m_opened))
        g_logger.info(stdext::format("Protocol disconnect initiated by %s (%s)", byClient ? "client/local code" : "server/peer or transport", transportName()));
    // Set before the transport closes, so a report that closing sets off is ignored by the
    // handlers that test this flag. A repeated call logs nothing and has no transport left to
    // close.
    m_disconnected = true;
    setTransport(nullptr);
}

bool Protocol::isConnected() const { return m_transport && m_transport->isConnected(); }

bool Protocol::isConnecting() const { return m_transport && m_transport->isConnecting(); }

int64_t Protocol::getIdleMillis() const { return m_transport ? m_transport->idleMillis() : -1; }

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    // PlaybackTransport derives isConnected from this flag, so it has to be cleared before
    // onConnect lets scripts ask.
    m_disconnected = false;
    const auto playback = std::make_shared<PlaybackTransport>(sink(), *this);
    setTransport(playback);
    playback->play(player);
    m_opened = true;
    onConnect();
}

void Protocol::receivePlayback(const PacketPlayer::Packet& packet)
{
    if(m_disconnected)
        return;
    Connection::post([self = ProtocolPtr(this), packet] { self->deliverPlayerPacket(packet); });
}

// Recorded packets are plain payloads: no frame, check word, cipher or compression.
void Protocol::deliverPlayerPacket(const PacketPlayer::Packet& packet)
{
    if(m_disconnected)
        return;
    try {
        // Nothing stands before the payload in a recording, so header and read position both start
        // at 12 and the message size is the payload's size.
        receivedMessage()->reset(MessageBuffer::PayloadStart);
        // A recording is a file anyone may hand over: a packet too large for
        // the message is refused here.
        receivedMessage()->fillBuffer(packet->data(), static_cast<uint32_t>(std::min<size_t>(packet->size(), UINT32_MAX)));
        onRecv(m_inputMessage);
    } catch(const std::exception& e) {
        g_logger.error(std::string("Unreadable message in the recording: ") + e.what());
        failReceive(e.what());
    }
}

// Called when the session ends on this side. The error is posted, not reported directly, so the
// scripts' handler does not run inside the call that found the end.
void Protocol::onLocalDisconnected(const NetError& error)
{
    if(m_disconnected)
        return;
    g_logger.info(stdext::format("Protocol local disconnect reason: %s", error.message));
    Connection::post([self = ProtocolPtr(this), error] {
        if(self->m_disconnected)
            return;
        // Set before onError, so of several posted reports only the first gets through, and the
        // disconnect in onError does not log a second line.
        self->m_disconnected = true;
        self->onError(error);
    });
}

// The recorder comes first, while the payload is still plain. The layers then go on from the
// inside out: a 10-byte payload with 2-byte size fields grows to 12 with its inner length, is
// padded to 16 and enciphered, becomes 20 with the check word and 22 with the outer size, which
// holds 20. A raw message skips all of this.
void Protocol::send(const OutputMessagePtr& message, bool raw)
{
    if(m_transport && m_transport->takeUnframed(message))
        return;
    if(m_recorder)
        m_recorder->addOutputPacket(message);
    if(!raw) {
        if(m_xteaEncryptionEnabled)
            xteaEncrypt(message);
        // Sequence numbers take precedence over checksums, as they do in receiveBody. The checksum
        // covers the enciphered bytes, so it can be tested before deciphering.
        if(m_sequencedPackets)
            message->writeHeaderU32(m_packetNumber++);
        else if(m_checksumEnabled)
            message->writeHeaderU32(stdext::adler32(message->headerPointer(), message->getMessageSize()));
        message->writeMessageSize(m_bigPacketsEnabled);
    }
    if(m_transport)
        m_transport->send(message->headerPointer(), message->getMessageSize());
    // The caller's message is emptied even when there was no transport, so it can be filled anew
    // but not sent twice.
    message->reset();
}

void Protocol::xteaEncrypt(const OutputMessagePtr& message)
{
    // The length goes inside the enciphered part so the receiver can tell payload from padding.
    message->writeMessageSize(m_bigPacketsEnabled);
    const uint32_t size = message->getMessageSize();
    // XTEA works on blocks of 8 bytes. A size of 12 gets 4 zero bytes; a size of 16 gets none.
    if(size % 8 != 0)
        message->addPaddingBytes(static_cast<int>(8 - size % 8), 0);
    // The size is asked for again because the padding has changed it.
    xtea::encipher(message->headerPointer(), message->getMessageSize(), m_xteaKey);
}

void Protocol::generateXteaKey()
{
    // The session key must not be guessable from the time it was made.
    if(RAND_bytes(reinterpret_cast<unsigned char*>(m_xteaKey.data()), int(sizeof(uint32_t) * m_xteaKey.size())) == 1)
        return;
    // Reached only when OpenSSL could not supply random bytes; whatever it left in the key is
    // overwritten word by word.
    std::random_device random;
    for(uint32_t& word : m_xteaKey)
        word = static_cast<uint32_t>(random());
}

void Protocol::recv()
{
    if(m_transport)
        m_transport->receive();
}

void Protocol::beginReceive()
{
    const uint32_t xteaLength = m_xteaEncryptionEnabled ? sizeFieldWidth() : 0;
    // Places the header so that the payload starts at index 12 once all frame fields are read.
    // With 2-byte sizes, a 4-byte check word and enciphering, that is 12 - (2 + 4 + 2) = 4. The
    // settings must not change between this call and the end of the frame, or the positions no
    // longer match.
    receivedMessage()->reset(MessageBuffer::PayloadStart - (sizeFieldWidth() + checkWordWidth() + xteaLength));
}

// Returns the size of the body to come, or -1 after the failure has been reported, in which case
// the caller just stops.
int64_t Protocol::receiveSizeField(const uint8_t* bytes, uint32_t size)
{
    uint32_t bodySize = 0;
    try {
        receivedMessage()->fillBuffer(bytes, size);
        bodySize = m_bigPacketsEnabled ? receivedMessage()->getU32() : receivedMessage()->getU16();
    } catch(const std::exception& e) {
        logUnreadable(e.what());
        failReceive(e.what());
        return -1;
    }
    // Refused before any of the body is read: it must fit the input message
    // and hold the check word and the enciphered length.
    const uint32_t room = MessageBuffer::Capacity - receivedMessage()->getReadPos();
    // With a 4-byte check word and an enciphered 2-byte length, for example, a body of fewer than
    // 6 bytes is refused.
    const uint32_t least = checkWordWidth() + (m_xteaEncryptionEnabled ? sizeFieldWidth() : 0);
    if(bodySize > room || bodySize < least) {
        logUnreadable(stdext::format("got a network message with invalid size: %u", bodySize));
        failReceive("invalid network message size");
        return -1;
    }
    return bodySize;
}

// A body can arrive after the protocol was disconnected; it is dropped here, since receiveBody
// itself does not test for that.
void Protocol::receiveFrameBody(const uint8_t* bytes, uint32_t size)
{
    if(!isConnected())
        return;
    receiveBody(bytes, size);
}

void Protocol::receiveBody(const uint8_t* bytes, uint32_t size)
{
    InputMessage& message = *receivedMessage();
    try {
        // The size field has been read already, so the body lands right behind it.
        message.fillBuffer(bytes, size);

        bool compressed = false;
        if(m_sequencedPackets) {
            // Reading the word also moves the read position past it, which deciphering and
            // inflating rely on: both work from there to the message's end.
            compressed = message.getU32() >= compressedSequenceFlag;
        } else if(m_checksumEnabled) {
            const uint32_t checksum = message.getU32();
            // Zero is not compared as a checksum; it marks a compressed message.
            if(checksum == 0)
                compressed = true;
            else if(checksum != stdext::adler32(message.readPointer(), static_cast<size_t>(message.getUnreadSize()))) {
                logUnreadable(stdext::format("got a network message with invalid checksum, size: %i", static_cast<int>(message.getMessageSize())));
                failReceive("invalid network message checksum");
                return;
            }
        }

        if(m_xteaEncryptionEnabled && !xteaDecrypt(m_inputMessage)) {
            logUnreadable("failed to decrypt message");
            failReceive("failed to decrypt network message");
            return;
        }

        if((compressed || m_forcedDecompression) && !inflateMessage()) {
            failReceive("failed to decompress network message");
            return;
        }

        // Recorded after deciphering and inflating, which is why deliverPlayerPacket can hand a
        // recorded payload on as it is.
        if(m_recorder)
            m_recorder->addInputPacket(m_inputMessage);
        onRecv(m_inputMessage);
    } catch(const std::exception& e) {
        // Reads past the end of a short message throw and end up here, as do frame fields that are
        // cut off.
        logUnreadable(e.what());
        failReceive(e.what());
    }
}

// Deciphers the unread bytes in place, reads the inner length and cuts the padding off the
// message.
bool Protocol::xteaDecrypt(const InputMessagePtr& message)
{
    const int64_t encryptedSize = message->getUnreadSize();
    if(encryptedSize % 8 != 0) {
        logUnreadable(stdext::format("invalid encrypted network message %i", static_cast<int>(encryptedSize)));
        return false;
    }
    xtea::decipher(message->readPointer(), static_cast<size_t>(encryptedSize), m_xteaKey);

    const uint32_t width = sizeFieldWidth();
    const uint32_t length = m_bigPacketsEnabled ? message->getU32() : message->getU16();
    // Compared in 64 bits, so a 4-byte length near the top of its range cannot wrap around and
    // pass.
    if(int64_t(length) > encryptedSize - width) {
        logUnreadable("invalid decrypted network message");
        return false;
    }
    // Of 16 enciphered bytes with a 2-byte length of 10, 16 - (10 + 2) = 4 are padding, so a
    // message size of 22 becomes 18.
    message->setMessageSize(message->getMessageSize() - static_cast<uint32_t>(encryptedSize - (length + width)));
    return true;
}

// Replaces the unread compressed bytes with their inflated form. The stream carries over from one
// message to the next, so messages have to pass through here in the order they came.
bool Protocol::inflateMessage()
{
    static constexpr uint8_t syncFlushMarker[4] = {0x00, 0x00, 0xFF, 0xFF};
    InputMessage& message = *receivedMessage();
    // A deflate sync flush ends with these four bytes. They are added behind the message's data so
    // that the stream reaches its flush point.
    message.appendToMessage(syncFlushMarker, sizeof(syncFlushMarker));
    // Made with the first compressed message: most protocols never receive one.
    if(m_inflateOutput.empty())
        m_inflateOutput.resize(MessageBuffer::Capacity);

    // Output goes to a separate buffer because the input still lies in the message, where writing
    // would overwrite bytes not yet read.
    const int64_t produced = m_inflater.inflate(message.readPointer(), static_cast<size_t>(message.getUnreadSize()),
                                                m_inflateOutput.data(), m_inflateOutput.size());
    if(produced < 0) {
        logUnreadable("failed to decompress message");
        return false;
    }
    // An empty result is refused although the stream reported no error, so onRecv is not called
    // with an empty message after inflating.
    if(produced == 0) {
        logUnreadable(stdext::format("invalid size of decompressed message - %i", 0));
        return false;
    }
    message.fillBuffer(m_inflateOutput.data(), static_cast<uint32_t>(produced));
    // fillBuffer added the inflated size to the compressed one, so the total is set afresh. With
    // the header at 4, the read position at 12 and 500 bytes produced it is 500 + 12 - 4 = 508,
    // which puts the end at 512.
    message.setMessageSize(static_cast<uint32_t>(produced) + message.getReadPos() - message.getHeaderPos());
    return true;
}

void Protocol::failReceive(const std::string& reason)
{
    // Each unreadable frame or recorded packet carries the same value, 10022; only the text tells
    // the causes apart.
    onError(NetError{neterror::BadMessage, reason});
    // A receiver that keeps the connection would be left neither reading nor closed.
    if(isConnected() || isConnecting())
        disconnect(false);
}

void Protocol::onConnect() { callLuaField("onConnect"); }

void Protocol::onRecv(const InputMessagePtr& message) { callLuaField("onRecv", message); }

void Protocol::logTransportError(const NetError& error) const
{
    g_logger.warning(stdext::format("Protocol transport error (%s): %s", transportName(), error.message));
}

void Protocol::onError(const NetError& error)
{
    // Logged while the transport is still set, as its name is part of the line. The scripts hear
    // of the error next, and the disconnect comes last, so their handler can still query the
    // transport.
    logTransportError(error);
    callLuaField("onError", error.message, error.value);
    disconnect(false);
}
