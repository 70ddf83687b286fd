#pragma once

#include "inputmessage.h"
#include "outputmessage.h"

#include <framework/lua/luaobject.h>

#include <cstdint>
#include <fstream>
#include <string>

// Writes a session to "records/<name>": one line per message, "<" for
// received and ">" for sent, the milliseconds since creation and the
// payload in lowercase hexadecimal. Messages kept out of records (the login
// packet) are left out.
class PacketRecorder : public LuaObject
{
public:
    explicit PacketRecorder(const std::string& name);

    // A received message after its frame was taken off.
    void addInputPacket(const InputMessagePtr& message);
    // A message to send, before it is framed.
    void addOutputPacket(const OutputMessagePtr& message);

private:
    void writeLine(char direction, const uint8_t* bytes, size_t size);

    int64_t m_startTime;
    std::ofstream m_stream;
};

using PacketRecorderPtr = stdext::shared_object_ptr<PacketRecorder>;
