#pragma once

#include "qln.h"
#include "thing.h"

#include <cstdint>

class Missile;
using MissilePtr = stdext::shared_object_ptr<Missile>;

// A projectile flying from its source to its destination; the map removes it
// when its flight time is over.
class Missile : public Thing
{
public:
    Missile();
    ~Missile() override = default;

    static MissilePtr create() { return stdext::make_shared_object<Missile>(); }

    // Drawn at dest moved towards the destination by the time flown.
    void draw(const Point& dest, bool animate, LightSink* lightView) override;

    // Ids outside the missile table are stored as 0, which draws nothing.
    void setId(uint32_t id) override;
    uint32_t getId() override { return m_id; }
    bool isMissile() override { return true; }
    ThingTypePtr getThingType() override;
    ThingType* getRawThingType() override;

    // Starts the flight.
    void setPath(const Position& fromPosition, const Position& toPosition);

    const Position& getSource() const { return m_source; }
    const Position& getDestination() const { return m_destination; }
    Qln::Direction getDirection() const { return m_direction; }
    float getDuration() const { return m_duration; }
    const Point& getDelta() const { return m_delta; }

private:
    int64_t m_animationStart = 0;
    Point m_delta;
    float m_duration = 0;
    uint16_t m_id = 0;
    Qln::Direction m_direction = Qln::North;
    Position m_source;
    Position m_destination;
};
