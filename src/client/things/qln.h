#pragma once

#include <cstdint>

// The game's enumerations, shared by things, the map, the protocol, the game
// controller and the scripts (which see them as plain numbers).
namespace Qln {

enum Direction : int32_t {
    North = 0,
    East,
    South,
    West,
    NorthEast,
    SouthEast,
    SouthWest,
    NorthWest,
    InvalidDirection
};

// The four diagonal directions follow the four straight ones.
constexpr bool isDiagonal(Direction direction) { return direction >= NorthEast && direction <= NorthWest; }

// Feature switches are referred to by number (0 to 130); they carry no names.
enum GameFeature : int32_t {
    LastGameFeature = 131
};

// The talk mode of a message, in the client's own numbering (the wire bytes
// differ between protocol versions).
enum MessageMode : int32_t {
    MessageNone = 0,
    MessageSay = 1,
    MessageWhisper = 2,
    MessageYell = 3,
    MessageInvalid = 255
};

// The combat settings, known to the server and the scripts only as numbers.
enum FightModes : int32_t {};
enum ChaseModes : int32_t {};
enum PVPModes : int32_t {};

// The local player's inventory slots, 0 to 15.
enum InventorySlot : int32_t {
    InventorySlotFirst = 0,
    InventorySlotLast = 15,
    InventorySlotCount = 16
};

// Bit flags of the local player's conditions, held in one 32-bit value.
enum PlayerStates : int32_t {
    PlayerStateNone = 0
};

// The map view's drawing flags: stored for the scripts, one 32-bit value.
enum DrawFlags : uint32_t {};

// The outcome of a path search.
enum PathFindResult : int32_t {
    PathFindResultOk = 0,
    PathFindResultSamePosition = 1,
    PathFindResultImpossible = 2,
    PathFindResultTooFar = 3,
    PathFindResultNoWay = 4
};

} // namespace Qln
