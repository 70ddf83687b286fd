#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

// What a path search knows of one square.
struct SearchSquare
{
    // Not read yet; not to be entered; to be entered at its step cost.
    enum State : uint8_t { Unread, Blocked, Open };

    float stepCost; // of entering the square
    float cost;     // from the start, infinity until reached
    float priority; // cost + the estimate to the goal, as last pushed
    uint8_t direction; // of the step into the square; InvalidDirection at the start
    State state;

    void open(float step) { *this = {step, std::numeric_limits<float>::infinity(), 0, 0, Open}; }
};

// A path search's squares of its floor, made zeroed (unread) in chunks of
// 32 x 32 squares on first touch: the search pays for the area it covers.
// References stay valid for the grid's life. Coordinates are taken as
// unsigned, so any 32-bit coordinate has its own square. The chunks within
// 1024 squares of the first square touched are found by index, the others
// by hash. Each square also has a 32-bit id, small enough for heap entries.
class SearchGrid
{
public:
    using Square = SearchSquare;
    static constexpr uint32_t Side = 32;
    using Chunk = std::array<Square, Side * Side>;
    // Called with a chunk's coordinates (square / Side) when it is made.
    using Fill = std::function<void(uint32_t cx, uint32_t cy, Chunk& chunk)>;

    explicit SearchGrid(Fill fill) : m_fill(std::move(fill)) {}

    Square& at(int32_t x, int32_t y) { return *locate(x, y).square; }
    // The square and its id.
    struct Located
    {
        Square* square;
        uint32_t id;
    };
    Located locate(int32_t x, int32_t y)
    {
        const auto ux = static_cast<uint32_t>(x);
        const auto uy = static_cast<uint32_t>(y);
        const uint64_t key = uint64_t(ux / Side) << 32 | uy / Side;
        if(key != m_lastKey) {
            m_lastOrdinal = chunk(ux / Side, uy / Side);
            m_lastKey = key;
        }
        const uint32_t slot = (uy % Side) * Side + ux % Side;
        return {&(*m_chunks[m_lastOrdinal].squares)[slot], m_lastOrdinal * Side * Side + slot};
    }
    Square& byId(uint32_t id) { return (*m_chunks[id / (Side * Side)].squares)[id % (Side * Side)]; }
    // The x, y of a square's id.
    std::array<int32_t, 2> positionOf(uint32_t id) const
    {
        const Made& made = m_chunks[id / (Side * Side)];
        const uint32_t slot = id % (Side * Side);
        return {int32_t(made.cx * Side + slot % Side), int32_t(made.cy * Side + slot / Side)};
    }

private:
    static constexpr uint32_t NearSide = 64; // chunks across the indexed area
    static constexpr uint32_t None = ~uint32_t(0);

    struct Made
    {
        std::unique_ptr<Chunk> squares;
        uint32_t cx, cy;
    };

    // The chunk's ordinal, made when missing.
    [[gnu::noinline]] uint32_t chunk(uint32_t cx, uint32_t cy)
    {
        if(!m_near) {
            m_near = std::make_unique<std::array<uint32_t, NearSide * NearSide>>();
            m_near->fill(None);
            m_nearX = cx - NearSide / 2;
            m_nearY = cy - NearSide / 2;
        }
        const uint32_t nx = cx - m_nearX;
        const uint32_t ny = cy - m_nearY;
        if(nx < NearSide && ny < NearSide)
            return ordinal((*m_near)[ny * NearSide + nx], cx, cy);
        const auto [slot, created] = m_far.try_emplace(uint64_t(cx) << 32 | cy, None);
        return ordinal(slot->second, cx, cy);
    }
    uint32_t ordinal(uint32_t& slot, uint32_t cx, uint32_t cy)
    {
        if(slot == None) {
            slot = uint32_t(m_chunks.size());
            m_chunks.push_back({std::make_unique<Chunk>(), cx, cy});
            m_fill(cx, cy, *m_chunks.back().squares);
        }
        return slot;
    }

    Fill m_fill;
    std::vector<Made> m_chunks; // in the order they were made: the ordinals
    std::unique_ptr<std::array<uint32_t, NearSide * NearSide>> m_near;
    uint32_t m_nearX = 0, m_nearY = 0; // the indexed area's first chunk, wrapping
    std::unordered_map<uint64_t, uint32_t> m_far;
    // The chunk of the previous call: neighbouring squares mostly share one.
    uint64_t m_lastKey = ~uint64_t(0);
    uint32_t m_lastOrdinal = 0;
};
