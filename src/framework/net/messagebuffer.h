#pragma once

#include <cstdint>

// Layout shared by both message kinds: one fixed buffer whose first bytes are
// room for the frame fields written in front of the payload.
namespace MessageBuffer {
constexpr uint32_t Capacity = 327680;
constexpr uint32_t PayloadStart = 12;
} // namespace MessageBuffer
