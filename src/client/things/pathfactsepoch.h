#pragma once

#include <atomic>
#include <cstdint>

// Tiles keep what path searches read of their stack (walkability, pathability,
// creatures, ground speed), and the map keeps copies of those, stamped with
// this counter. A change that can alter the answers without going through the
// tile (an item's id, a creature's outfit or passability, the thing types)
// moves it on: every kept answer is then worked out again on its next use.
namespace pathfacts {

inline std::atomic<uint64_t> epoch{1};

inline uint64_t current() { return epoch.load(std::memory_order_relaxed); }
inline void changed() { epoch.fetch_add(1, std::memory_order_relaxed); }

} // namespace pathfacts
