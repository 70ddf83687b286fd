#pragma once

#include "module.h"

#include <deque>
#include <map>
#include <string>

// Every known module, found from the ".vkmod" descriptors one folder below
// "/modules" and "/mods", and the ones to load at start-up by priority.
class ModuleManager
{
public:
    void discoverModules();
    // The module of the descriptor (a known one is updated), or null.
    ModulePtr discoverModule(const std::string& moduleFile);
    // Loads the auto-load modules of priority up to maxPriority, lowest first.
    void autoLoadModules(int maxPriority);
    // A module that cannot be loaded ends the program.
    void ensureModuleLoaded(const std::string& moduleName);
    void unloadModules();
    void reloadModules();

    ModulePtr getModule(const std::string& moduleName);
    std::deque<ModulePtr> getModules() { return m_modules; }

    // Unloaded modules go to the front, loaded ones to the back.
    void updateModuleLoadOrder(ModulePtr module);

    // Forgets every module (at shutdown, after unloading them).
    void clear();

private:
    std::deque<ModulePtr> m_modules;
    std::multimap<int, ModulePtr> m_autoLoadModules;
};

extern ModuleManager g_modules;
