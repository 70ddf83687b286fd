#pragma once

#include <framework/core/logger.h>
#include <framework/net/inputmessage.h>

#include <algorithm>
#include <cstddef>

// Shorthands the message readers and writers share.
namespace protocolchecks {

// The error line of a handler whose message needs a local player the protocol lacks.
inline void logNoLocalPlayer(const char* handler) { g_logger.logFunc(Fw::LogError, "no local player", handler); }

// A room to reserve for `count` records read from the message: no more than
// the rest of the message can hold, at recordBytes each at least.
inline std::size_t reservable(const InputMessagePtr& msg, std::size_t count, std::size_t recordBytes)
{
    return std::min(count, static_cast<std::size_t>(std::max(msg->getUnreadSize(), 0)) / recordBytes);
}

} // namespace protocolchecks
