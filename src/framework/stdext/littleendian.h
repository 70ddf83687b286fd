#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace stdext {

// The integer kept in the sizeof(T) bytes at `bytes`, lowest byte first.
template<class T>
constexpr T readLittleEndian(const uint8_t* bytes)
{
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    for(size_t i = 0; i < sizeof(T); ++i)
        value = Unsigned(value | Unsigned(bytes[i]) << (8 * i));
    return static_cast<T>(value);
}

} // namespace stdext
