#pragma once

#include <client/game/game.h>

#include <framework/core/logger.h>

// Shorthands the message readers and writers share.
namespace protocolchecks {

inline bool hasFeature(int number) { return g_game.getFeature(number); }

// The error line of a handler whose message needs a local player the protocol lacks.
inline void logNoLocalPlayer(const char* handler) { g_logger.logFunc(Fw::LogError, "no local player", handler); }

} // namespace protocolchecks
