/*
 * Gives scripts the methods of the core objects they handle: configurations, modules and events.
 * Each entry pairs the name used in scripts with a C++ member. Renaming the member breaks the
 * build here, but changing the string breaks only the scripts that call it, and only when they
 * run.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/core/config.h>
#include <framework/core/event.h>
#include <framework/core/module.h>
#include <framework/core/scheduledevent.h>
#include <framework/markup/vkmlnode.h>

void registerCoreClassLuaFunctions()
{
    luabinder::registerClass<Config>()
        .method("save", &Config::save)
        .method("setValue", &Config::setValue)
        .method("setList", &Config::setList)
        .method("getValue", &Config::getValue)
        .method("getList", &Config::getList)
        .method("exists", &Config::exists)
        .method("remove", &Config::remove)
        .method("setNode", &Config::setNode)
        .method("getNode", &Config::getNode)
        .method("getNodeSize", &Config::getNodeSize)
        .method("mergeNode", &Config::mergeNode)
        .method("getFileName", &Config::getFileName);

    // The script name need not equal the C++ one: isReloadble reaches Module::isReloadable, and
    // scripts have to use the spelling in the string.
    luabinder::registerClass<Module>()
        .method("load", &Module::load)
        .method("unload", &Module::unload)
        .method("reload", &Module::reload)
        .method("canReload", &Module::canReload)
        .method("canUnload", &Module::canUnload)
        .method("isLoaded", &Module::isLoaded)
        .method("isReloadble", &Module::isReloadable)
        .method("isSandboxed", &Module::isSandboxed)
        .method("getDescription", &Module::getDescription)
        .method("getName", &Module::getName)
        .method("getAuthor", &Module::getAuthor)
        .method("getWebsite", &Module::getWebsite)
        .method("getVersion", &Module::getVersion)
        .method("getSandbox", &Module::getSandbox)
        .method("isAutoLoad", &Module::isAutoLoad)
        .method("getAutoLoadPriority", &Module::getAutoLoadPriority);

    // ScheduledEvent below names this class as its base, so a change to these four entries
    // concerns both kinds of event.
    luabinder::registerClass<Event>()
        .method("cancel", &Event::cancel)
        .method("execute", &Event::execute)
        .method("isCanceled", &Event::isCanceled)
        .method("isExecuted", &Event::isExecuted);

    // The second template argument gives the base class. cancel, execute, isCanceled and
    // isExecuted are therefore listed for Event and not repeated here.
    luabinder::registerClass<ScheduledEvent, Event>()
        .method("nextCycle", &ScheduledEvent::nextCycle)
        .method("ticks", &ScheduledEvent::ticks)
        .method("remainingTicks", &ScheduledEvent::remainingTicks)
        .method("delay", &ScheduledEvent::delay)
        .method("cyclesExecuted", &ScheduledEvent::cyclesExecuted)
        .method("maxCycles", &ScheduledEvent::maxCycles);
}
