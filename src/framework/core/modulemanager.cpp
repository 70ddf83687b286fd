/*
 * Collects the script modules named by descriptor files and loads, unloads and reloads them.
 * Discovery fills two containers that share the same module objects: a deque of known modules and
 * a map, ordered by priority, of those to load at start-up. It has to run before the loading
 * calls, which look in these containers. Walks that unload modules go over a copy of the deque,
 * since updateModuleLoadOrder may rearrange the original meanwhile.
 */
#include "modulemanager.h"
#include <framework/stdext/globalorder.h>
#include "logger.h"
#include "resourcemanager.h"

#include <framework/markup/vkmldocument.h>
#include <framework/stdext/format.h>

#include <boost/tokenizer.hpp>

#include <algorithm>

VK_GLOBAL(Modules) ModuleManager g_modules;

void ModuleManager::discoverModules()
{
    m_autoLoadModules.clear();

    std::vector<std::string> folders = g_resources.listDirectoryFiles("/modules", true);
    // Mods follow the modules, so a mod descriptor that repeats a module's name updates the object
    // already made from "/modules".
    for(const std::string& folder : g_resources.listDirectoryFiles("/mods", true))
        folders.push_back(folder);

    std::vector<std::string> candidates;
    for(const std::string& folder : folders) {
        for(const std::string& file : g_resources.listDirectoryFiles(folder, true))
            candidates.push_back(file);
    }

    for(const std::string& file : candidates) {
        if(!g_resources.isFileType(file, "vkmod"))
            continue;
        ModulePtr module = discoverModule(file);
        // The multimap keeps equal priorities in order of insertion, so such modules load in the
        // order their files were found.
        if(module && module->isAutoLoad())
            m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    std::string error;
    try {
        VKMLDocumentPtr doc = VKMLDocument::parseCode(moduleFile);
        VKMLNodePtr moduleNode = doc->at("Module");
        const std::string name = moduleNode->valueAt<std::string>("name");

        ModulePtr module = getModule(name);
        if(!module) {
            module = stdext::make_shared_object<Module>(name);
            // Read before the module is listed: if this throws, a new module leaves no trace in
            // the deque.
            module->discover(moduleNode);
            m_modules.push_back(module);
        } else {
            module->discover(moduleNode);
        }
        return module;
    } catch(const stdext::exception& e) {
        error = e.what();
    } catch(const boost::escaped_list_error& e) {
        error = e.what();
    }
    g_logger.error(stdext::format("Unable to discover module from file '%s': %s", moduleFile, error));
    return nullptr;
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // a copy: scripts run by a load may discover the modules again
    const auto autoLoad = m_autoLoadModules;
    for(const auto& [priority, module] : autoLoad) {
        if(priority > maxPriority)
            break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(const std::string& moduleName)
{
    ModulePtr module = getModule(moduleName);
    if(!module || !module->load())
        g_logger.fatal(stdext::format("Unable to load '%s' module", moduleName));
}

void ModuleManager::unloadModules()
{
    for(const ModulePtr& module : getModules())
        module->unload();
}

void ModuleManager::reloadModules()
{
    // Filled from the front, so the last one unloaded is the first loaded again: if C needs B and
    // B needs A, they unload as C, B, A and load as A, B, C.
    std::deque<ModulePtr> toLoad;
    // a module depended on becomes unloadable once its dependents went in an earlier pass
    for(int pass = 0; pass < 10; ++pass) {
        for(const ModulePtr& module : getModules()) {
            if(module->isLoaded() && module->isReloadable() && !module->hasDependents()) {
                module->unload();
                toLoad.push_front(module);
            }
        }
    }
    for(const ModulePtr& module : toLoad)
        module->load();
}

ModulePtr ModuleManager::getModule(const std::string& moduleName)
{
    for(const ModulePtr& module : m_modules) {
        if(module->getName() == moduleName)
            return module;
    }
    return nullptr;
}

void ModuleManager::updateModuleLoadOrder(ModulePtr module)
{
    // Taken out and put back, so the module stands in the deque once; one not yet listed is simply
    // added.
    auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if(it != m_modules.end())
        m_modules.erase(it);
    if(module->isLoaded())
        m_modules.push_back(module);
    else
        m_modules.push_front(module);
}

void ModuleManager::clear()
{
    m_modules.clear();
    m_autoLoadModules.clear();
}
