#include "programbitmap.h"

#include <cstddef>

// Defined only by programs that link the generated image source; absent, the
// weak references are null.
extern "C" const unsigned char vk_program_bitmap_105[] __attribute__((weak));
extern "C" const std::size_t vk_program_bitmap_105_size __attribute__((weak));

std::span<const std::uint8_t> findProgramBitmap(int id)
{
    if(id != 105 || !&vk_program_bitmap_105 || !&vk_program_bitmap_105_size)
        return {};
    return {vk_program_bitmap_105, vk_program_bitmap_105_size};
}
