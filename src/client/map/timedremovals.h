#pragma once

#include <client/things/missile.h>
#include <client/things/statictext.h>

#include <framework/core/scheduledevent.h>

// The map's removals of the things that leave it on their own: effects and
// animated texts a while after they appear, missiles when their flight is
// over, speech bubbles with their last message.
namespace timedremovals {

// Schedules the removal of an effect or an animated text that has just
// appeared; null for any other thing.
ScheduledEventPtr afterAppearing(const ThingPtr& thing);
// Sets the missile's path and schedules its removal after the flight time;
// every call schedules one more removal.
void setMissilePath(const MissilePtr& missile, const Position& fromPosition, const Position& toPosition);

// Adds the message to the bubble and keeps its timer running: each message
// leaves in turn, and the bubble leaves the map with its last one. False,
// changing nothing, where StaticText::addColoredMessage refuses the message.
bool addStaticTextMessage(const StaticTextPtr& text, const std::string& name, Qln::MessageMode mode,
                          const std::vector<std::string>& texts);

} // namespace timedremovals
