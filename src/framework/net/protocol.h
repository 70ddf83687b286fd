#pragma once

#include "connection.h"
#include "inputmessage.h"
#include "messageinflater.h"
#include "outputmessage.h"
#include "packetplayer.h"
#include "packetrecorder.h"
#include "transport.h"
#include "xtea.h"

#include <framework/lua/luaobject.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The message layer over a transport. A frame is a size field, a check word
// (checksum or sequence number) when enabled, and the payload, enciphered with
// XTEA when enabled; received payloads may be raw-deflate compressed.
// Transports: TCP, a WebSocket for "ws://" and "wss://" addresses, a relay
// session for the relay pseudo-hosts, or a packet player.
class Protocol : public LuaObject, private TransportSink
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
    // Set by disconnect and by a lost connection (a relay, WebSocket or recording start clears it).
    bool hasDisconnected() const { return m_disconnected; }
    // Milliseconds since the transport connected or last received data; -1 when not connected.
    int64_t getIdleMillis() const;
    // The TCP connection under the protocol, when its transport is one.
    ConnectionPtr getConnection() const;
    // Carries the protocol over this connection from now on, as it is: no callbacks are installed on it.
    void setConnection(const ConnectionPtr& connection);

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

    // A relay session's delivery: one framed message, its size field first.
    // May come from the proxy I/O thread.
    void onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet);
    // The end of a transport that is not a connection (playback, relay
    // session); may come from the proxy I/O thread.
    void onLocalDisconnected(const NetError& error);

protected:
    // Switched on by the game protocol once it has logged in.
    void enableSequencedPackets() { m_sequencedPackets = true; }
    void enableForcedDecompression() { m_forcedDecompression = true; }
    // The WebSocket step of connect, with the address already complete.
    void connectWebSocket(const std::string& url);

    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& message);
    virtual void onError(const NetError& error);
    // The warning line of a transport's error: the transport, the error's text and value.
    void logTransportError(const NetError& error) const;

    // The receive steps that do not touch the transport: rewind the input
    // message, take the size field, then take the body and deliver it. Each
    // failure ends the connection through onError.
    void beginReceive();
    // The size of the body that follows, or -1 when the frame was refused.
    int64_t receiveSizeField(const uint8_t* bytes, uint32_t size);
    void receiveBody(const uint8_t* bytes, uint32_t size);

    const InputMessagePtr& getInputMessage() { return receivedMessage(); }

private:
    // What the transports hand over.
    TransportSink& sink() { return *this; }
    uint32_t sizeFieldWidth() const override { return m_bigPacketsEnabled ? 4 : 2; }
    bool isDisconnected() const override { return m_disconnected; }
    void beginFrame() override { beginReceive(); }
    int64_t receiveFrameSize(const uint8_t* bytes, uint32_t size) override { return receiveSizeField(bytes, size); }
    void receiveFrameBody(const uint8_t* bytes, uint32_t size) override;
    void receiveNext() override { recv(); }
    void receiveRelayFrame(const Packet& packet) override { onProxyPacket(packet); }
    void receivePlayback(const Packet& packet) override;
    void transportConnected() override
    {
        m_opened = true;
        onConnect();
    }
    void transportError(const NetError& error) override { onError(error); }
    void transportEnded(const NetError& error) override { onLocalDisconnected(error); }

    uint32_t checkWordWidth() const { return m_checksumEnabled || m_sequencedPackets ? 4 : 0; }
    void xteaEncrypt(const OutputMessagePtr& message);
    bool xteaDecrypt(const InputMessagePtr& message);
    bool inflateMessage();
    const InputMessagePtr& receivedMessage();
    void failReceive(const std::string& reason);
    const char* transportName() const { return m_transport ? m_transport->name() : "tcp"; }
    // Replaces the transport, closing the old one: it would keep feeding this protocol's input message.
    void setTransport(const TransportPtr& transport);
    void deliverPlayerPacket(const PacketPlayer::Packet& packet);

    std::atomic<bool> m_disconnected{false};
    // The transport has connected since the last connect.
    std::atomic<bool> m_opened{false};
    xtea::Key m_xteaKey{};
    uint32_t m_packetNumber = 0;
    bool m_checksumEnabled = false;
    bool m_sequencedPackets = false;
    bool m_xteaEncryptionEnabled = false;
    bool m_bigPacketsEnabled = false;
    bool m_forcedDecompression = false;
    PacketRecorderPtr m_recorder;
    TransportPtr m_transport;
    // Both made when first needed (each holds 320 KiB): a protocol that never
    // receives, or never a compressed message, costs neither.
    InputMessagePtr m_inputMessage;
    MessageInflater m_inflater;
    std::vector<uint8_t> m_inflateOutput;
};

using ProtocolPtr = stdext::shared_object_ptr<Protocol>;
