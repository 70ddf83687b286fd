/*
 * Takes a module from its description through loading and unloading, with a Lua table as its
 * sandbox. discover() fills the fields that load() works from; load() brings up dependencies
 * first, then runs the scripts and the load code, and afterwards loads the modules listed for
 * later. unload() runs the unload code while the sandbox still has its contents, then empties it.
 * Failures inside the steps travel as stdext::exception and are turned into log messages at the
 * top.
 */
#include "module.h"
#include "logger.h"
#include "modulemanager.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <algorithm>

namespace {

// Pushes the program's globals table, whatever environment the running thread has now.
void pushProgramGlobals()
{
    // Saves the thread's environment, resets it to read the globals, then restores it. A module
    // created while another's sandbox is in force would otherwise get that sandbox. Exactly one
    // value, the globals table, is left on the stack.
    LuaInterface& lua = luaInterface;
    lua.pushThread();
    lua.getEnv();
    lua.remove(-2);
    lua.resetGlobalEnvironment();
    lua.pushThread();
    lua.getEnv();
    lua.remove(-2);
    // give the thread back the environment it had
    lua.pushThread();
    lua.pushValue(-3);
    lua.setEnv(-2);
    lua.pop();
    lua.remove(-2);
}

void appendTexts(const VKMLNodePtr& moduleNode, const std::string& key, std::vector<std::string>& list)
{
    if(VKMLNodePtr node = moduleNode->get(key)) {
        for(const VKMLNodePtr& child : node->children())
            list.push_back(child->value<std::string>());
    }
}

void readCode(const VKMLNodePtr& moduleNode, const std::string& key, std::string& source, std::string& code)
{
    if(VKMLNodePtr node = moduleNode->get(key)) {
        code = node->value<std::string>();
        // Lua takes a chunk name that starts with "@" as a file name, so script errors show the
        // file and the tag.
        source = "@" + node->source() + ":[" + node->tag() + "]";
    }
}

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

Module::Module(const std::string& name) : m_name(name)
{
    // The second table becomes the first one's metatable with the globals as "__index": names
    // missing from the sandbox are read from the globals, while assignments stay in the sandbox.
    LuaInterface& lua = luaInterface;
    lua.newTable();
    lua.newTable();
    pushProgramGlobals();
    lua.setField("__index");
    lua.setMetatable();
    m_sandboxRef = lua.ref();
}

Module::~Module()
{
    luaInterface.releaseRef(m_sandboxRef);
}

void Module::discover(const VKMLNodePtr& moduleNode)
{
    m_description = moduleNode->valueAt<std::string>("description", "none");
    m_author = moduleNode->valueAt<std::string>("author", "none");
    m_website = moduleNode->valueAt<std::string>("website", "none");
    m_version = moduleNode->valueAt<std::string>("version", "none");
    m_autoLoad = moduleNode->valueAt<bool>("autoload", false);
    m_reloadable = moduleNode->valueAt<bool>("reloadable", true);
    m_sandboxed = moduleNode->valueAt<bool>("sandboxed", false);
    m_autoLoadPriority = moduleNode->valueAt<int>("autoload-priority", 9999);

    appendTexts(moduleNode, "dependencies", m_dependencies);
    if(VKMLNodePtr node = moduleNode->get("scripts")) {
        // Script paths are relative to the file that declares them, so they are resolved against
        // that node's source.
        for(const VKMLNodePtr& child : node->children())
            m_scripts.push_back(stdext::resolve_path(child->value<std::string>(), node->source()));
    }
    appendTexts(moduleNode, "load-later", m_loadLaterModules);
    readCode(moduleNode, "@onLoad", m_onLoadSource, m_onLoadCode);
    readCode(moduleNode, "@onUnload", m_onUnloadSource, m_onUnloadCode);
}

bool Module::load()
{
    if(m_loaded)
        return true;

    try {
        loadSteps();
    } catch(const stdext::exception& e) {
        failLoad(e.what());
        return false;
    }

    g_modules.updateModuleLoadOrder(ModulePtr(this));

    // Runs once this module counts as loaded, so two modules that name each other here do not load
    // each other forever. A missing or failing one does not change this module's result.
    for(const std::string& name : m_loadLaterModules) {
        ModulePtr module = g_modules.getModule(name);
        if(!module) {
            g_logger.error(stdext::format("Unable to find module '%s' required by '%s'", name, m_name));
            continue;
        }
        if(!module->isLoaded())
            module->load();
    }

    m_loadedOnce = true;
    return true;
}

void Module::loadSteps()
{
    // Registered before any script runs, so scripts can already find the module in package.loaded;
    // failLoad() takes the entry out again.
    setPackageLoaded(true);

    for(const std::string& name : m_dependencies) {
        if(name == m_name)
            throw stdext::exception("cannot depend on itself");
        ModulePtr dependency = g_modules.getModule(name);
        if(!dependency)
            throw stdext::exception(stdext::format("dependency '%s' was not found", name));
        // Checked before the dependency is loaded, since a cycle would otherwise recurse without
        // end. With A needing B, B needing C and C needing A, loading A stops here at B.
        if(dependency->hasDependency(m_name, true))
            throw stdext::exception(stdext::format("dependency '%s' is recursively depending on itself", name));
        if(!dependency->isLoaded() && !dependency->load())
            throw stdext::exception(stdext::format("dependency '%s' has failed to load", name));
    }

    // Entered only after the dependencies: a sandboxed one resets the environment to the globals
    // when it finishes, which would undo an earlier entry.
    if(m_sandboxed)
        enterSandbox();
    runScripts();
    if(!m_onLoadCode.empty())
        runCode(m_onLoadCode, m_onLoadSource, false);
    if(m_sandboxed)
        leaveSandbox();

    m_loaded = true;
    g_logger.debug(stdext::format("Loaded module '%s'", m_name));
}

void Module::runScripts()
{
    LuaInterface& lua = luaInterface;
    for(const std::string& script : m_scripts) {
        lua.loadScript(script);
        auto error = std::make_shared<std::string>();
        lua.protectedCall(0, 0, error);
        // The first script that fails stops the load; those after it do not run.
        if(!error->empty())
            throw stdext::exception(*error);
    }
}

void Module::runCode(const std::string& code, const std::string& source, bool logScriptError)
{
    LuaInterface& lua = luaInterface;
    lua.loadBuffer(code, source);
    // The chunk itself is given the sandbox too, besides the environment set for the thread.
    if(m_sandboxed) {
        lua.getRef(m_sandboxRef);
        lua.setEnv();
    }
    // Used for unloading: an error while the code runs is not thrown, so the unload goes on.
    if(logScriptError) {
        lua.protectedCall(0, 0);
        return;
    }
    auto error = std::make_shared<std::string>();
    lua.protectedCall(0, 0, error);
    if(!error->empty())
        throw stdext::exception(*error);
}

void Module::failLoad(const std::string& error)
{
    setPackageLoaded(false);
    if(m_sandboxed)
        leaveSandbox();
    const std::string message = stdext::format("Unable to load module '%s': %s", m_name, error);
    // A module that has never loaded ends the process here, because a fatal message does not
    // return. After an earlier success, as in a reload, load() goes on to return false.
    g_logger.log(m_loadedOnce ? Fw::LogError : Fw::LogFatal, message);
}

void Module::unload()
{
    if(!m_loaded)
        return;

    try {
        if(m_sandboxed)
            enterSandbox();
        if(!m_onUnloadCode.empty())
            runCode(m_onUnloadCode, m_onUnloadSource, true);
        if(m_sandboxed)
            leaveSandbox();
    } catch(const stdext::exception& e) {
        if(m_sandboxed)
            leaveSandbox();
        g_logger.error(stdext::format("Unable to unload module '%s': %s", m_name, e.what()));
    }

    // Only after the unload code, which may still use the names it holds.
    clearSandbox();
    setPackageLoaded(false);
    m_loaded = false;
    g_modules.updateModuleLoadOrder(ModulePtr(this));
}

bool Module::reload()
{
    unload();
    return load();
}

bool Module::hasDependents()
{
    // Looks at direct dependencies of loaded modules only, not at chains through others.
    for(const ModulePtr& module : g_modules.getModules()) {
        if(module->isLoaded() && contains(module->getDependencies(), m_name))
            return true;
    }
    return false;
}

bool Module::hasDependency(const std::string& name, bool recursive)
{
    if(contains(m_dependencies, name))
        return true;
    if(!recursive)
        return false;
    // Starts with this module, so a cycle leading back here is not searched again.
    std::vector<const Module*> visited{this};
    return reaches(name, visited);
}

// Depth first through the dependency lists; every module is searched once, so cycles end.
bool Module::reaches(const std::string& name, std::vector<const Module*>& visited)
{
    for(const std::string& dependencyName : m_dependencies) {
        ModulePtr dependency = g_modules.getModule(dependencyName);
        // Names without a module are passed over here; loadSteps() reports them.
        if(!dependency || std::find(visited.begin(), visited.end(), dependency.get()) != visited.end())
            continue;
        visited.push_back(dependency.get());
        if(contains(dependency->m_dependencies, name) || dependency->reaches(name, visited))
            return true;
    }
    return false;
}

int Module::getSandbox(LuaInterface* lua)
{
    lua->getRef(m_sandboxRef);
    // The number of values returned to Lua.
    return 1;
}

void Module::setPackageLoaded(bool toSandbox)
{
    LuaInterface& lua = luaInterface;
    lua.getGlobalField("package", "loaded");
    if(lua.isTable()) {
        if(toSandbox)
            lua.getRef(m_sandboxRef);
        else
            lua.pushNil();
        lua.setField(m_name);
    }
    lua.pop();
}

void Module::enterSandbox()
{
    luaInterface.setGlobalEnvironment(m_sandboxRef);
}

void Module::leaveSandbox()
{
    // Returns to the program's globals, not to whichever environment was set before
    // enterSandbox(), so sandboxes do not nest.
    luaInterface.resetGlobalEnvironment();
}

void Module::clearSandbox()
{
    // Empties the table in place, so the reference and the metatable stay valid for the next load.
    // Lua allows existing fields to be set to nil during a traversal. The key is copied because
    // rawSet uses up one copy and next() needs the other to continue.
    LuaInterface& lua = luaInterface;
    lua.getRef(m_sandboxRef);
    lua.pushNil();
    while(lua.next()) {
        lua.pop();
        lua.pushValue(-1);
        lua.pushNil();
        lua.rawSet(-4);
    }
    lua.pop();
}
