#include "timedremovals.h"
#include "map.h"

#include <client/things/animatedtext.h>
#include <client/things/effect.h>

#include <framework/core/eventdispatcher.h>

ScheduledEventPtr timedremovals::afterAppearing(const ThingPtr& thing)
{
    if(auto* effect = dynamic_cast<Effect*>(thing.get()))
        return g_dispatcher.scheduleEvent("Effect::onAppear", [thing] { g_map.removeThing(thing); }, effect->getDuration());
    if(dynamic_cast<AnimatedText*>(thing.get()))
        return g_dispatcher.scheduleEvent("AnimatedText::onAppear", [thing] { g_map.removeThing(thing); },
                                          AnimatedText::Lifetime);
    return nullptr;
}

void timedremovals::setMissilePath(const MissilePtr& missile, const Position& fromPosition, const Position& toPosition)
{
    missile->setPath(fromPosition, toPosition);
    g_dispatcher.scheduleEvent("Missile::setPath", [missile] { g_map.removeThing(missile); },
                               static_cast<int>(missile->getDuration()));
}
