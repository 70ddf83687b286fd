/*
 * Gives each test its own mounted directory, Lua state and empty event list, and turns short
 * module names into descriptor files and then into modules.
 */
#include "modules_fixture.h"

#include <framework/lua/luainterface.h>
#include "support/luarun.h"

void ModulesTest::SetUp()
{
    PhysFsTest::SetUp();
    m_data = m_root.path() / "data";
    mount(m_data);
    luaInterface.init();
    clearEvents();
}

void ModulesTest::TearDown()
{
    // Modules go first, while the Lua state they use still exists; the stack check then catches
    // values that were pushed and not popped.
    g_modules.clear();
    EXPECT_EQ(luaInterface.stackSize(), 0);
    luaInterface.terminate();
    PhysFsTest::TearDown();
}

void ModulesTest::write(const std::string& path, const std::string& text)
{
    // The leading slash has to go: joining an absolute path to m_data would replace m_data instead
    // of extending it.
    testfs::writeFile(m_data / path.substr(1), text);
}

void ModulesTest::writeModule(const std::string& name, const std::string& keys)
{
    write("/modules/" + name + "/" + name + ".vkmod", "Module\n  name: " + name + "\n" + keys);
}

ModulePtr ModulesTest::discover(const std::string& name)
{
    return g_modules.discoverModule("/modules/" + name + "/" + name + ".vkmod");
}

std::string ModulesTest::eval(const std::string& chunk)
{
    return runLuaChunk(chunk);
}

std::vector<std::string> ModulesTest::namesOf(const std::deque<ModulePtr>& modules)
{
    std::vector<std::string> names;
    for(const ModulePtr& module : modules)
        names.push_back(module->getName());
    return names;
}
