#pragma once

#include <client/things/missile.h>

#include <framework/core/scheduledevent.h>

// The map's removals of the things that leave it on their own: effects and
// animated texts a while after they appear, missiles when their flight is over.
namespace timedremovals {

// Schedules the removal of an effect or an animated text that has just
// appeared; null for any other thing.
ScheduledEventPtr afterAppearing(const ThingPtr& thing);
// Sets the missile's path and schedules its removal after the flight time;
// every call schedules one more removal.
void setMissilePath(const MissilePtr& missile, const Position& fromPosition, const Position& toPosition);

} // namespace timedremovals
