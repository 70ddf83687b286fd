#pragma once

#include <client/things/qln.h>

#include <cstdint>

// The byte that stands for a message mode on the wire depends on the
// protocol version. 255 is the invalid mode and the byte written for a mode
// the version lacks.
namespace messagemodes {

constexpr uint8_t Invalid = Qln::MessageInvalid;
constexpr int ModeCount = 52;

} // namespace messagemodes

// Rebuilds the translation for a protocol version (empty below 760).
void initMessageModeTable(int version);
// The lowest mode written as the byte, or the invalid mode when no mode is.
Qln::MessageMode messageModeFromServer(uint8_t wire);
// The byte of the mode, or 255 when the version has none for it.
uint8_t translateMessageModeToServer(Qln::MessageMode mode);
