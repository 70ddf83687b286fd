#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

// What one path search keeps per square of its floor, made zeroed in chunks
// of 32 x 32 squares on first touch: the search pays for the area it covers.
// References stay valid for the grid's life. Coordinates are taken as
// unsigned, so any 32-bit coordinate has its own square. The chunks within
// 1024 squares of the first square touched are found by index, the others
// by hash.
template<class Square>
class PathFindGrid
{
public:
    static constexpr uint32_t Side = 32;
    using Chunk = std::array<Square, Side * Side>;
    // Called with a chunk's coordinates (square / Side) when it is made.
    using Fill = std::function<void(uint32_t cx, uint32_t cy, Chunk& chunk)>;

    PathFindGrid() = default;
    explicit PathFindGrid(Fill fill) : m_fill(std::move(fill)) {}

    Square& at(int32_t x, int32_t y)
    {
        const auto ux = static_cast<uint32_t>(x);
        const auto uy = static_cast<uint32_t>(y);
        const uint64_t key = uint64_t(ux / Side) << 32 | uy / Side;
        if(key != m_lastKey) {
            m_last = &chunk(ux / Side, uy / Side);
            m_lastKey = key;
        }
        return (*m_last)[(uy % Side) * Side + ux % Side];
    }

private:
    static constexpr uint32_t NearSide = 64; // chunks across the indexed area

    Chunk& chunk(uint32_t cx, uint32_t cy)
    {
        if(!m_near) {
            m_near = std::make_unique<std::array<std::unique_ptr<Chunk>, NearSide * NearSide>>();
            m_nearX = cx - NearSide / 2;
            m_nearY = cy - NearSide / 2;
        }
        const uint32_t nx = cx - m_nearX;
        const uint32_t ny = cy - m_nearY;
        std::unique_ptr<Chunk>& slot =
            nx < NearSide && ny < NearSide ? (*m_near)[ny * NearSide + nx] : m_far[uint64_t(cx) << 32 | cy];
        if(!slot) {
            slot = std::make_unique<Chunk>();
            if(m_fill)
                m_fill(cx, cy, *slot);
        }
        return *slot;
    }

    Fill m_fill;
    std::unique_ptr<std::array<std::unique_ptr<Chunk>, NearSide * NearSide>> m_near;
    uint32_t m_nearX = 0, m_nearY = 0; // the indexed area's first chunk, wrapping
    std::unordered_map<uint64_t, std::unique_ptr<Chunk>> m_far;
    // The chunk of the previous call: neighbouring squares mostly share one.
    uint64_t m_lastKey = ~uint64_t(0);
    Chunk* m_last = nullptr;
};
