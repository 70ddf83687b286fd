/*
 * Times on g_dispatcher when short-lived things leave g_map. Effects, animated texts and missiles
 * get a single delayed removal per call, while a static text runs a chain in which an expiry drops
 * one message and schedules the next until none is left. The lambdas hold a smart pointer to the
 * thing, which keeps it alive until its event has run.
 */
#include "timedremovals.h"
#include "map.h"

#include <client/things/animatedtext.h>
#include <client/things/effect.h>

#include <framework/core/eventdispatcher.h>

namespace {

void scheduleTextUpdate(const StaticTextPtr& text)
{
    text->setUpdateEvent(g_dispatcher.scheduleEvent("StaticText::scheduleUpdate", [text] {
        // Cleared first, so that the next link of the chain can store its own event.
        text->setUpdateEvent(nullptr);
        if(text->expireFirstMessage())
            scheduleTextUpdate(text);
        else
            g_dispatcher.addEvent("StaticText::update", [text] { g_map.removeThing(text); });
    }, text->getUpdateWait()));
}

} // namespace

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

bool timedremovals::addStaticTextMessage(const StaticTextPtr& text, const std::string& name, Qln::MessageMode mode,
                                         const std::vector<std::string>& texts)
{
    if(!text->addColoredMessage(name, mode, texts))
        return false;
    // A pending event means the chain already runs and will come to the new message; a second
    // chain would expire messages early.
    if(!text->getUpdateEvent())
        scheduleTextUpdate(text);
    return true;
}
