/*
 * Steps positions across the map grid and turns the offset between two positions into an angle or
 * a compass direction. Paths are built by repeated neighbour steps, while both position
 * comparisons share angleOf and ignore the floor.
 */
#include "position.h"

#include <cmath>
#include <ostream>

namespace {

// a + d in 32 bits, wrapping instead of overflowing.
int32_t wrappingAdd(int32_t a, int32_t d)
{
    // Unsigned arithmetic makes overflow defined: one step east of 2147483647 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(d));
}

// The angle of (dx, dy) in single precision, in [0, 2pi); north is +pi/2.
float angleOf(int64_t dx, int64_t dy)
{
    // y grows southward, so dy is negated: north (0, -1) becomes atan2(1, 0), pi/2.
    float angle = static_cast<float>(std::atan2(static_cast<double>(-dy), static_cast<double>(dx)));
    // atan2 gives negative angles for southern directions; south's -pi/2 becomes 3pi/2.
    if(angle < 0)
        angle += 6.2831855f;
    return angle;
}

} // namespace

Position Position::neighbour(Qln::Direction direction) const
{
    int32_t dx = 0;
    int32_t dy = 0;
    switch(direction) {
        case Qln::North: dy = -1; break;
        case Qln::East: dx = 1; break;
        case Qln::South: dy = 1; break;
        case Qln::West: dx = -1; break;
        case Qln::NorthEast: dx = 1; dy = -1; break;
        case Qln::SouthEast: dx = 1; dy = 1; break;
        case Qln::SouthWest: dx = -1; dy = 1; break;
        case Qln::NorthWest: dx = -1; dy = -1; break;
        default: break;
    }
    return Position(wrappingAdd(x, dx), wrappingAdd(y, dy), z);
}

std::vector<Position> Position::pathPositions(const std::vector<Qln::Direction>& directions) const
{
    std::vector<Position> positions;
    if(!isValid())
        return positions;
    positions.reserve(directions.size() + 1);
    Position current = *this;
    positions.push_back(current);
    for(Qln::Direction direction : directions) {
        current = current.neighbour(direction);
        // A step onto the invalid position ends the list early, leaving that position out.
        if(!current.isValid())
            break;
        positions.push_back(current);
    }
    return positions;
}

bool Position::projectTo(int delta)
{
    // Computed in 64 bits and checked before any member is written, so a refused move changes
    // nothing: (100, 100, 7) with delta 1 becomes (101, 101, 6), but from floor 0 it fails.
    const int64_t nx = int64_t(x) + delta;
    const int64_t ny = int64_t(y) + delta;
    const int64_t nz = int64_t(z) - delta;
    if(nx < 0 || nx > 65535 || ny < 0 || ny > 65535 || nz < 0 || nz > 15)
        return false;
    x = static_cast<int32_t>(nx);
    y = static_cast<int32_t>(ny);
    z = static_cast<int16_t>(nz);
    return true;
}

float getAngleFromPos(const Position& from, const Position& to)
{
    const int64_t dx = int64_t(to.x) - from.x;
    const int64_t dy = int64_t(to.y) - from.y;
    if(dx == 0 && dy == 0)
        return -1.0f;
    return angleOf(dx, dy);
}

Qln::Direction getDirectionFromDegrees(float degrees)
{
    // East straddles zero, hence the two-sided test; each later test relies on the earlier ones
    // having returned.
    if(degrees >= 337.5f || degrees < 22.5f)
        return Qln::East;
    if(degrees < 67.5f)
        return Qln::NorthEast;
    if(degrees < 112.5f)
        return Qln::North;
    if(degrees < 157.5f)
        return Qln::NorthWest;
    if(degrees < 202.5f)
        return Qln::West;
    if(degrees < 247.5f)
        return Qln::SouthWest;
    if(degrees < 292.5f)
        return Qln::South;
    return Qln::SouthEast;
}

Qln::Direction getDirectionFromPos(const Position& from, const Position& to)
{
    const int64_t dx = int64_t(to.x) - from.x;
    const int64_t dy = int64_t(to.y) - from.y;
    if(dx == 0 && dy == 0)
        return Qln::East;
    // Radians to degrees: an offset of (1, -1) gives about 45, so NorthEast.
    const float degrees = static_cast<float>(static_cast<double>(angleOf(dx, dy)) * 57.29577951308232);
    return getDirectionFromDegrees(degrees);
}

std::ostream& operator<<(std::ostream& out, const Position& position)
{
    return out << position.x << ' ' << position.y << ' ' << position.z;
}
