#include "protocol.h"
#include "proxymanager.h"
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
const char* const recvDataFunction = "Protocol::internalRecvData";
const char* const recvHeaderFunction = "Protocol::internalRecvHeader";
const char* const xteaDecryptFunction = "Protocol::xteaDecrypt";
const char* const playerPacketFunction = "Protocol::onPlayerPacket";
constexpr size_t webSocketCompactionOffset = 65537;
// Reported when a WebSocket closes while the body of a frame is awaited.
constexpr int webSocketClosedInBody = 106;
constexpr uint8_t logoutOpcode = 20;
constexpr uint32_t compressedSequenceFlag = 0xC0000000;
constexpr int messageTooLong = 10040;

bool isProxyHost(const std::string& host)
{
    return host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_proxy.getProxyCount() > 0);
}

// Holds the protocol for callbacks run on the proxy I/O thread. The holder
// that goes last hands the reference back, so the protocol is never released
// on that thread.
std::shared_ptr<const ProtocolPtr> holdForProxyThread(const ProtocolPtr& protocol)
{
    return std::shared_ptr<const ProtocolPtr>(new ProtocolPtr(protocol), [](const ProtocolPtr* held) {
        const std::shared_ptr<const ProtocolPtr> last(held);
        Connection::post([last] {});
    });
}
} // namespace

Protocol::Protocol() : m_inputMessage(stdext::make_shared_object<InputMessage>()), m_inflateOutput(MessageBuffer::Capacity) {}

Protocol::~Protocol() { disconnect(true); }

void Protocol::connect(const std::string& host, uint16_t port)
{
    endProxySession();
    closeTransports();

    if(host.starts_with("wss://") || host.starts_with("ws://")) {
        connectWebSocket(websocketurl::withGamePort(host, port));
        return;
    }

    if(isProxyHost(host)) {
        connectProxySession(port);
        return;
    }

    const ProtocolPtr self(this);
    m_connection = stdext::make_shared_object<Connection>();
    m_connection->setErrorCallback([self](const NetError& error) { self->onError(error); });
    m_connection->connect(host, port, [self] { self->onConnect(); });
}

// An old transport would keep feeding this protocol's input message.
void Protocol::closeTransports()
{
    if(m_webSocket) {
        const WebSocketConnectionPtr webSocket = std::move(m_webSocket);
        m_webSocket = nullptr;
        webSocket->close();
    }
    if(m_connection) {
        const ConnectionPtr connection = std::move(m_connection);
        m_connection = nullptr;
        connection->close();
    }
}

void Protocol::connectWebSocket(const std::string& url)
{
    closeTransports();
    m_disconnected = false;
    clearWebSocketBuffer();
    const ProtocolPtr self(this);
    m_webSocket = stdext::make_shared_object<WebSocketConnection>();
    m_webSocket->setErrorCallback([self](const NetError& error) { self->onError(error); });
    m_webSocket->connect(url, [self] { self->onConnect(); });
}

void Protocol::connectProxySession(uint16_t port)
{
    m_disconnected = false;
    const auto held = holdForProxyThread(ProtocolPtr(this));
    m_proxySessionId = g_proxy.createSession(
        port, [held](const std::shared_ptr<std::vector<uint8_t>>& packet) { (*held)->onProxyPacket(packet); },
        [held](const NetError& error) { (*held)->onLocalDisconnected(error); });
    onConnect();
}

void Protocol::endProxySession()
{
    if(m_proxySessionId == 0)
        return;
    g_proxy.endSession(m_proxySessionId);
    m_proxySessionId = 0;
}

void Protocol::onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet)
{
    if(m_disconnected)
        return;
    Connection::post([self = ProtocolPtr(this), packet] {
        if(self->m_disconnected || self->refuseBigPacketsOverProxy())
            return;
        self->beginReceive();
        const uint32_t width = self->sizeFieldWidth();
        // Too short to hold its own size field: nothing to unframe.
        if(!packet || packet->size() < width)
            return;
        if(self->receiveSizeField(packet->data(), width) < 0)
            return;
        self->internalRecvData(packet->data() + width, static_cast<uint32_t>(packet->size() - width));
    });
}

bool Protocol::refuseBigPacketsOverProxy()
{
    if(!m_bigPacketsEnabled)
        return false;
    onError(NetError{messageTooLong, "big packets cannot travel over a relay proxy session"});
    return true;
}

void Protocol::disconnect(bool byClient)
{
    if(!m_disconnected)
        g_logger.info(stdext::format("Protocol disconnect initiated by %s (%s)", byClient ? "client/local code" : "server/peer or transport", transportName()));
    m_disconnected = true;
    clearWebSocketBuffer();
    if(m_player) {
        const PacketPlayerPtr player = std::move(m_player);
        m_player = nullptr;
        player->stop();
        return;
    }
    if(m_proxySessionId != 0) {
        endProxySession();
        return;
    }
    closeTransports();
}

bool Protocol::isConnected() const
{
    if(hasLocalTransport())
        return !m_disconnected;
    if(m_webSocket)
        return m_webSocket->isConnected();
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting() const
{
    if(hasLocalTransport())
        return false;
    if(m_webSocket)
        return m_webSocket->isConnecting();
    return m_connection && m_connection->isConnecting();
}

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    m_disconnected = false;
    if(m_player && m_player != player)
        m_player->stop();
    m_player = player;
    const ProtocolPtr self(this);
    player->start([self](const PacketPlayer::Packet& packet) { self->onPlayerPacket(packet); },
                  [self](const NetError& error) { self->onLocalDisconnected(error); });
    onConnect();
}

void Protocol::onPlayerPacket(const PacketPlayer::Packet& packet)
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
        m_inputMessage->reset(MessageBuffer::PayloadStart);
        // A recording is a file anyone may hand over: a packet too large for
        // the message is refused here.
        m_inputMessage->fillBuffer(packet->data(), static_cast<uint32_t>(std::min<size_t>(packet->size(), UINT32_MAX)));
        onRecv(m_inputMessage);
    } catch(const std::exception& e) {
        g_logger.logFunc(Fw::LogError, e.what(), playerPacketFunction);
        failReceive(e.what());
    }
}

void Protocol::onLocalDisconnected(const NetError& error)
{
    if(m_disconnected)
        return;
    g_logger.info(stdext::format("Protocol local disconnect reason: %s (%d)", error.message, error.value));
    Connection::post([self = ProtocolPtr(this), error] {
        if(self->m_disconnected)
            return;
        self->m_disconnected = true;
        self->onError(error);
    });
}

void Protocol::send(const OutputMessagePtr& message, bool raw)
{
    if(m_player) {
        // Nothing is sent during playback; a logout ends it.
        const uint32_t payloadIndex = MessageBuffer::PayloadStart - message->getHeaderPos();
        if(message->getWritePos() > MessageBuffer::PayloadStart && message->headerPointer()[payloadIndex] == logoutOpcode) {
            onLocalDisconnected(neterror::endOfFile());
            if(m_player)
                m_player->stop();
        }
        return;
    }
    if(m_recorder)
        m_recorder->addOutputPacket(message);
    if(!raw) {
        if(m_xteaEncryptionEnabled)
            xteaEncrypt(message);
        if(m_sequencedPackets)
            message->writeHeaderU32(m_packetNumber++);
        else if(m_checksumEnabled)
            message->writeHeaderU32(stdext::adler32(message->headerPointer(), message->getMessageSize()));
        message->writeMessageSize(m_bigPacketsEnabled);
    }
    if(m_proxySessionId != 0) {
        if(!refuseBigPacketsOverProxy()) {
            const uint8_t* framed = message->headerPointer();
            g_proxy.send(m_proxySessionId, std::make_shared<std::vector<uint8_t>>(framed, framed + message->getMessageSize()));
        }
    } else if(m_webSocket)
        m_webSocket->write(message->headerPointer(), message->getMessageSize());
    else if(m_connection)
        m_connection->write(message->headerPointer(), message->getMessageSize());
    message->reset();
}

void Protocol::xteaEncrypt(const OutputMessagePtr& message)
{
    message->writeMessageSize(m_bigPacketsEnabled);
    const uint32_t size = message->getMessageSize();
    if(size % 8 != 0)
        message->addPaddingBytes(static_cast<int>(8 - size % 8), 0);
    xtea::encipher(message->headerPointer(), message->getMessageSize(), m_xteaKey);
}

void Protocol::generateXteaKey()
{
    // The session key must not be guessable from the time it was made.
    if(RAND_bytes(reinterpret_cast<unsigned char*>(m_xteaKey.data()), int(sizeof(uint32_t) * m_xteaKey.size())) == 1)
        return;
    std::random_device random;
    for(uint32_t& word : m_xteaKey)
        word = static_cast<uint32_t>(random());
}

void Protocol::recv()
{
    if(hasLocalTransport())
        return;
    beginReceive();
    if(m_webSocket) {
        recvWebSocket();
        return;
    }
    if(m_connection)
        m_connection->read(sizeFieldWidth(), [self = ProtocolPtr(this)](const uint8_t* bytes, uint32_t size) { self->internalRecvHeader(bytes, size); });
}

void Protocol::beginReceive()
{
    const uint32_t xteaLength = m_xteaEncryptionEnabled ? sizeFieldWidth() : 0;
    m_inputMessage->reset(MessageBuffer::PayloadStart - (sizeFieldWidth() + checkWordWidth() + xteaLength));
}

void Protocol::internalRecvHeader(const uint8_t* bytes, uint32_t size)
{
    const int64_t bodySize = receiveSizeField(bytes, size);
    if(bodySize < 0)
        return;
    if(m_webSocket) {
        if(m_webSocketBuffer.size() < m_webSocketOffset + sizeFieldWidth()) {
            clearWebSocketBuffer();
            recv();
            return;
        }
        m_webSocketOffset += sizeFieldWidth();
        receiveWebSocketBody(static_cast<uint32_t>(bodySize));
        return;
    }
    if(!m_connection)
        return;
    m_connection->read(static_cast<uint32_t>(bodySize), [self = ProtocolPtr(this)](const uint8_t* bytes, uint32_t size) { self->internalRecvData(bytes, size); });
}

int64_t Protocol::receiveSizeField(const uint8_t* bytes, uint32_t size)
{
    uint32_t bodySize = 0;
    try {
        m_inputMessage->fillBuffer(bytes, size);
        bodySize = m_bigPacketsEnabled ? m_inputMessage->getU32() : m_inputMessage->getU16();
    } catch(const std::exception& e) {
        g_logger.logFunc(Fw::LogError, e.what(), recvHeaderFunction);
        failReceive(e.what());
        return -1;
    }
    // Refused before any of the body is read: it must fit the input message
    // and hold the check word and the enciphered length.
    const uint32_t room = MessageBuffer::Capacity - m_inputMessage->getReadPos();
    const uint32_t least = checkWordWidth() + (m_xteaEncryptionEnabled ? sizeFieldWidth() : 0);
    if(bodySize > room || bodySize < least) {
        g_logger.logFunc(Fw::LogError, stdext::format("got a network message with invalid size: %u", bodySize), recvHeaderFunction);
        failReceive("invalid network message size");
        return -1;
    }
    return bodySize;
}

void Protocol::internalRecvData(const uint8_t* bytes, uint32_t size)
{
    if(!isConnected())
        return;
    receiveBody(bytes, size);
}

void Protocol::receiveBody(const uint8_t* bytes, uint32_t size)
{
    InputMessage& message = *m_inputMessage;
    try {
        message.fillBuffer(bytes, size);

        bool compressed = false;
        if(m_sequencedPackets) {
            compressed = message.getU32() >= compressedSequenceFlag;
        } else if(m_checksumEnabled) {
            const uint32_t checksum = message.getU32();
            if(checksum == 0)
                compressed = true;
            else if(checksum != stdext::adler32(message.readPointer(), static_cast<size_t>(message.getUnreadSize()))) {
                g_logger.logFunc(Fw::LogError, stdext::format("got a network message with invalid checksum, size: %i", static_cast<int>(message.getMessageSize())), recvDataFunction);
                failReceive("invalid network message checksum");
                return;
            }
        }

        if(m_xteaEncryptionEnabled && !xteaDecrypt(m_inputMessage)) {
            g_logger.logFunc(Fw::LogError, "failed to decrypt message", recvDataFunction);
            failReceive("failed to decrypt network message");
            return;
        }

        if((compressed || m_forcedDecompression) && !inflateMessage()) {
            failReceive("failed to decompress network message");
            return;
        }

        if(m_recorder)
            m_recorder->addInputPacket(m_inputMessage);
        onRecv(m_inputMessage);
    } catch(const std::exception& e) {
        g_logger.logFunc(Fw::LogError, e.what(), recvDataFunction);
        failReceive(e.what());
    }
}

bool Protocol::xteaDecrypt(const InputMessagePtr& message)
{
    const int64_t encryptedSize = message->getUnreadSize();
    if(encryptedSize % 8 != 0) {
        g_logger.logFunc(Fw::LogError, stdext::format("invalid encrypted network message %i", static_cast<int>(encryptedSize)), xteaDecryptFunction);
        return false;
    }
    xtea::decipher(message->readPointer(), static_cast<size_t>(encryptedSize), m_xteaKey);

    const uint32_t width = sizeFieldWidth();
    const uint32_t length = m_bigPacketsEnabled ? message->getU32() : message->getU16();
    if(int64_t(length) > encryptedSize - width) {
        g_logger.logFunc(Fw::LogError, "invalid decrypted network message", xteaDecryptFunction);
        return false;
    }
    message->setMessageSize(message->getMessageSize() - static_cast<uint32_t>(encryptedSize - (length + width)));
    return true;
}

bool Protocol::inflateMessage()
{
    static constexpr uint8_t syncFlushMarker[4] = {0x00, 0x00, 0xFF, 0xFF};
    InputMessage& message = *m_inputMessage;
    message.appendToMessage(syncFlushMarker, sizeof(syncFlushMarker));

    const int64_t produced = m_inflater.inflate(message.readPointer(), static_cast<size_t>(message.getUnreadSize()),
                                                m_inflateOutput.data(), m_inflateOutput.size());
    if(produced < 0) {
        g_logger.logFunc(Fw::LogError, "failed to decompress message", recvDataFunction);
        return false;
    }
    if(produced == 0) {
        g_logger.logFunc(Fw::LogError, stdext::format("invalid size of decompressed message - %i", 0), recvDataFunction);
        return false;
    }
    message.fillBuffer(m_inflateOutput.data(), static_cast<uint32_t>(produced));
    message.setMessageSize(static_cast<uint32_t>(produced) + message.getReadPos() - message.getHeaderPos());
    return true;
}

void Protocol::failReceive(const std::string& reason)
{
    onError(NetError{neterror::BadMessage, reason});
    // A receiver that keeps the connection would be left neither reading nor closed.
    if(isConnected() || isConnecting())
        disconnect(false);
}

void Protocol::onConnect() { callLuaField("onConnect"); }

void Protocol::onRecv(const InputMessagePtr& message) { callLuaField("onRecv", message); }

void Protocol::onError(const NetError& error)
{
    g_logger.warning(stdext::format("Protocol transport error (%s): %s (%d)", transportName(), error.message, error.value));
    callLuaField("onError", error.message, error.value);
    disconnect(false);
}

void Protocol::recvWebSocket()
{
    // Asked from inside a delivery: one WebSocket message may hold any number
    // of frames, so the next one is read from a fresh call, not a deeper one.
    if(m_deliveringWebSocketFrame) {
        Connection::post([self = ProtocolPtr(this)] {
            if(self->m_webSocket)
                self->recv();
        });
        return;
    }
    if(!m_webSocket->isConnected() || m_webSocket->isReading())
        return;
    if(m_webSocketOffset > m_webSocketBuffer.size()) {
        clearWebSocketBuffer();
        recv();
        return;
    }
    if(m_webSocketOffset == m_webSocketBuffer.size())
        clearWebSocketBuffer();
    const uint32_t width = sizeFieldWidth();
    if(m_webSocketBuffer.size() - m_webSocketOffset < width) {
        m_webSocket->read_some([self = ProtocolPtr(this)](const uint8_t* bytes, uint32_t size) {
            if(self->appendWebSocketData(bytes, size))
                self->recv();
        });
        return;
    }
    internalRecvHeader(m_webSocketBuffer.data() + m_webSocketOffset, width);
}

void Protocol::receiveWebSocketBody(uint32_t size)
{
    if(m_webSocketBuffer.size() - m_webSocketOffset >= size) {
        const uint8_t* body = m_webSocketBuffer.data() + m_webSocketOffset;
        m_webSocketOffset += size;
        m_deliveringWebSocketFrame = true;
        internalRecvData(body, size);
        m_deliveringWebSocketFrame = false;
        return;
    }
    if(!m_webSocket->isConnected()) {
        onError(NetError{webSocketClosedInBody, "WebSocket closed while a message body was awaited"});
        return;
    }
    m_webSocket->read_some([self = ProtocolPtr(this), size](const uint8_t* bytes, uint32_t received) {
        if(self->appendWebSocketData(bytes, received))
            self->receiveWebSocketBody(size);
    });
}

// False when the WebSocket has gone: the read chain then ends.
bool Protocol::appendWebSocketData(const uint8_t* bytes, uint32_t size)
{
    if(!m_webSocket || !m_webSocket->isConnected())
        return false;
    if(size > 0) {
        if(m_webSocketOffset >= m_webSocketBuffer.size())
            clearWebSocketBuffer();
        else if(m_webSocketOffset >= webSocketCompactionOffset && 2 * m_webSocketOffset >= m_webSocketBuffer.size()) {
            m_webSocketBuffer.erase(m_webSocketBuffer.begin(), m_webSocketBuffer.begin() + static_cast<std::ptrdiff_t>(m_webSocketOffset));
            m_webSocketOffset = 0;
        }
        m_webSocketBuffer.insert(m_webSocketBuffer.end(), bytes, bytes + size);
    }
    return true;
}

void Protocol::clearWebSocketBuffer()
{
    m_webSocketBuffer.clear();
    m_webSocketOffset = 0;
}
