#pragma once

#include <cstdint>
#include <span>

// Image bytes linked into the program under a number; empty when the program
// carries no image of that number.
std::span<const std::uint8_t> findProgramBitmap(int id);
