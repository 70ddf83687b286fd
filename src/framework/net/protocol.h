#pragma once

#include "connection.h"
#include "inputmessage.h"
#include "messageinflater.h"
#include "outputmessage.h"
#include "packetplayer.h"
#include "packetrecorder.h"
#include "websocketconnection.h"
#include "xtea.h"

#include <framework/lua/luaobject.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The message layer over a connection. A frame is a size field, a check word
// (checksum or sequence number) when enabled, and the payload, enciphered with
// XTEA when enabled; received payloads may be raw-deflate compressed.
// Transports: a packet player when one is attached, else a WebSocket for
// "ws://" and "wss://" addresses, else TCP.
class Protocol : public LuaObject
{
public:
    Protocol();
    ~Protocol() override;

    void connect(const std::string& host, uint16_t port);
    void disconnect(bool byClient);
    // Replays a recording instead of talking to a server.
    void playRecord(const PacketPlayerPtr& player);
    // Records every message received and sent from now on.
    void setRecorder(const PacketRecorderPtr& recorder) { m_recorder = recorder; }

    bool isConnected() const;
    bool isConnecting() const;
    ConnectionPtr getConnection() const { return m_connection; }
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    // Frames (unless raw) and transmits the message, then resets it.
    virtual void send(const OutputMessagePtr& message, bool raw = false);
    // Receives one message; the receiver calls it again for the next one.
    virtual void recv();

    void setXteaKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) { m_xteaKey = {k0, k1, k2, k3}; }
    std::vector<uint32_t> getXteaKey() const { return {m_xteaKey.begin(), m_xteaKey.end()}; }
    void generateXteaKey();

    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }
    void enableChecksum() { m_checksumEnabled = true; }
    void enableBigPackets() { m_bigPacketsEnabled = true; }

    void internalRecvHeader(const uint8_t* bytes, uint32_t size);
    void internalRecvData(const uint8_t* bytes, uint32_t size);
    void onPlayerPacket(const PacketPlayer::Packet& packet);
    // A relay session's delivery: one framed message, its size field first.
    // May come from the proxy I/O thread.
    void onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet);
    // The end of a transport that is not a connection (playback, relay
    // session); may come from the proxy I/O thread.
    void onLocalDisconnected(const NetError& error);
    void xteaEncrypt(const OutputMessagePtr& message);
    bool xteaDecrypt(const InputMessagePtr& message);

protected:
    // Switched on by the game protocol once it has logged in.
    void enableSequencedPackets() { m_sequencedPackets = true; }
    void enableForcedDecompression() { m_forcedDecompression = true; }
    // The WebSocket step of connect, with the address already complete.
    void connectWebSocket(const std::string& url);

    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& message);
    virtual void onError(const NetError& error);

    // The receive steps that do not touch the transport: rewind the input
    // message, take the size field, then take the body and deliver it. Each
    // failure ends the connection through onError.
    void beginReceive();
    // The size of the body that follows, or -1 when the frame was refused.
    int64_t receiveSizeField(const uint8_t* bytes, uint32_t size);
    void receiveBody(const uint8_t* bytes, uint32_t size);

    const InputMessagePtr& getInputMessage() const { return m_inputMessage; }

private:
    uint32_t sizeFieldWidth() const { return m_bigPacketsEnabled ? 4 : 2; }
    uint32_t checkWordWidth() const { return m_checksumEnabled || m_sequencedPackets ? 4 : 0; }
    bool inflateMessage();
    void failReceive(const std::string& reason);
    const char* transportName() const { return m_webSocket ? "websocket" : "tcp"; }
    // A transport without a connection, which counts as connected until disconnected.
    bool hasLocalTransport() const { return m_player || m_proxySessionId != 0; }

    // WebSocket messages cut the byte stream anywhere: they are buffered and
    // the frames are read from the buffer.
    void closeTransports();
    void recvWebSocket();
    void receiveWebSocketBody(uint32_t size);
    bool appendWebSocketData(const uint8_t* bytes, uint32_t size);
    void clearWebSocketBuffer();
    void deliverPlayerPacket(const PacketPlayer::Packet& packet);
    void connectProxySession(uint16_t port);
    void endProxySession();
    // Relay data frames carry a 16-bit message size; a 4-byte size field cannot pass.
    bool refuseBigPacketsOverProxy();

    std::atomic<bool> m_disconnected{false};
    uint32_t m_proxySessionId = 0;
    xtea::Key m_xteaKey{};
    uint32_t m_packetNumber = 0;
    bool m_checksumEnabled = false;
    bool m_sequencedPackets = false;
    bool m_xteaEncryptionEnabled = false;
    bool m_bigPacketsEnabled = false;
    bool m_forcedDecompression = false;
    PacketPlayerPtr m_player;
    PacketRecorderPtr m_recorder;
    ConnectionPtr m_connection;
    WebSocketConnectionPtr m_webSocket;
    InputMessagePtr m_inputMessage;
    MessageInflater m_inflater;
    std::vector<uint8_t> m_inflateOutput;
    std::vector<uint8_t> m_webSocketBuffer;
    size_t m_webSocketOffset = 0;
    bool m_deliveringWebSocketFrame = false;
};

using ProtocolPtr = stdext::shared_object_ptr<Protocol>;
