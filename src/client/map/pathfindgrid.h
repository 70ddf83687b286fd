#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

// What one path search keeps per square of its floor, made zeroed in chunks
// of 32 x 32 squares on first touch: the search pays for the area it covers.
// References stay valid for the grid's life. Coordinates are taken as
// unsigned, so any 32-bit coordinate has its own square.
template<class Square>
class PathFindGrid
{
public:
    static constexpr uint32_t Side = 32;

    Square& at(int32_t x, int32_t y)
    {
        const auto ux = static_cast<uint32_t>(x);
        const auto uy = static_cast<uint32_t>(y);
        const uint64_t key = uint64_t(ux / Side) << 32 | uy / Side;
        if(key != m_lastKey) {
            std::unique_ptr<Chunk>& chunk = m_chunks[key];
            if(!chunk)
                chunk = std::make_unique<Chunk>();
            m_last = chunk.get();
            m_lastKey = key;
        }
        return (*m_last)[(uy % Side) * Side + ux % Side];
    }

private:
    using Chunk = std::array<Square, Side * Side>;

    std::unordered_map<uint64_t, std::unique_ptr<Chunk>> m_chunks;
    // The chunk of the previous call: neighbouring squares mostly share one.
    uint64_t m_lastKey = ~uint64_t(0);
    Chunk* m_last = nullptr;
};
