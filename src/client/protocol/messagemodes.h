#pragma once

#include <cstdint>

// The byte that stands for a message mode on the wire depends on the
// protocol version. Modes and bytes are plain numbers here; 255 is the
// invalid mode and the byte written for a mode the version lacks.
namespace messagemodes {

constexpr uint8_t Invalid = 255;
constexpr int ModeCount = 52;

} // namespace messagemodes

// Rebuilds the translation for a protocol version (empty below 760).
void initMessageModeTable(int version);
// The lowest mode written as the byte, or 255 when no mode is.
uint8_t messageModeFromServer(uint8_t wire);
// The byte of the mode, or 255 when the version has none for it.
uint8_t translateMessageModeToServer(uint8_t mode);
