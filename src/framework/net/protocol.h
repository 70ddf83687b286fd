#pragma once

#include "connection.h"
#include "inputmessage.h"
#include "messageinflater.h"
#include "outputmessage.h"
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
class Protocol : public LuaObject
{
public:
    Protocol();
    ~Protocol() override;

    void connect(const std::string& host, uint16_t port);
    void disconnect(bool byClient);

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
    void xteaEncrypt(const OutputMessagePtr& message);

    // A relay session's deliveries: one framed message, its size field first;
    // and the session's end. Either may come from the proxy I/O thread.
    void onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet);
    void onLocalDisconnected(const NetError& error);
    bool xteaDecrypt(const InputMessagePtr& message);

protected:
    // Switched on by the game protocol once it has logged in.
    void enableSequencedPackets() { m_sequencedPackets = true; }
    void enableForcedDecompression() { m_forcedDecompression = true; }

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
    void connectProxySession(uint16_t port);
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
    ConnectionPtr m_connection;
    InputMessagePtr m_inputMessage;
    MessageInflater m_inflater;
    std::vector<uint8_t> m_inflateOutput;
};

using ProtocolPtr = stdext::shared_object_ptr<Protocol>;
