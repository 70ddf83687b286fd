#pragma once

#include <framework/lua/luaobject.h>
#include <framework/markup/declarations.h>

#include <string>
#include <vector>

class Module;
using ModulePtr = stdext::shared_object_ptr<Module>;

// A script module: the data of its ".vkmod" descriptor, its scripts and the
// private global table (the sandbox) they may run in.
class Module : public LuaObject
{
public:
    explicit Module(const std::string& name);
    ~Module() override;

    // Reads the descriptor's "Module" node; lists are appended to.
    void discover(const VKMLNodePtr& moduleNode);

    bool load();
    void unload();
    bool reload();

    bool canUnload() { return m_loaded && m_reloadable && !hasDependents(); }
    bool canReload() { return m_reloadable && !hasDependents(); }
    // Some loaded module lists this one among its dependencies.
    bool hasDependents();
    // `name` is among the dependencies or, when recursive, reachable through
    // the dependencies of the known modules.
    bool hasDependency(const std::string& name, bool recursive = false);
    // Pushes the sandbox table; gives the number of values pushed.
    int getSandbox(LuaInterface* lua);

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getAuthor() const { return m_author; }
    const std::string& getWebsite() const { return m_website; }
    const std::string& getVersion() const { return m_version; }
    bool isLoaded() const { return m_loaded; }
    bool isAutoLoad() const { return m_autoLoad; }
    bool isReloadable() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    int getAutoLoadPriority() const { return m_autoLoadPriority; }

    const std::vector<std::string>& getDependencies() const { return m_dependencies; }
    const std::vector<std::string>& getScripts() const { return m_scripts; }
    const std::vector<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }

private:
    void loadSteps();
    void runScripts();
    // Compiles and runs descriptor code; a script error is thrown.
    void runCode(const std::string& code, const std::string& source, bool logScriptError);
    void setPackageLoaded(bool toSandbox);
    void enterSandbox();
    void leaveSandbox();
    void clearSandbox();
    void failLoad(const std::string& error);
    bool reaches(const std::string& name, std::vector<const Module*>& visited);

    bool m_loaded = false;
    bool m_autoLoad = false;
    bool m_reloadable = false;
    bool m_sandboxed = false;
    bool m_loadedOnce = false;
    int m_autoLoadPriority = 0;
    int m_sandboxRef = -1;
    std::string m_onLoadSource;
    std::string m_onLoadCode;
    std::string m_onUnloadSource;
    std::string m_onUnloadCode;
    std::string m_name;
    std::string m_description;
    std::string m_author;
    std::string m_website;
    std::string m_version;
    std::vector<std::string> m_dependencies;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_loadLaterModules;
};
