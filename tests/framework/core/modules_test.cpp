/*
 * Checks the life of modules after discovery: automatic loading, dependencies, the order of the
 * module queue, sandboxes, reloading, permissions and failures. Descriptors carry small pieces of
 * Lua that append to events, so the order of loading and unloading can be compared as one string.
 * Tests of a failure that is returned first load the module successfully, because a failing first
 * load ends the program; the death tests at the end cover that case.
 */
#include "modules_fixture.h"

#include <framework/lua/luainterface.h>

#include <lua.hpp>

using testing::ElementsAre;

namespace {

// Descriptor lines of a module that records its loading and unloading in `events`.
std::string recording(const std::string& name, const std::string& keys = "")
{
    // The extra keys come first and must end in a newline, or the @onLoad line would run into the
    // last key.
    return keys + "  @onLoad: table.insert(events, 'load " + name + "')\n" +
           "  @onUnload: table.insert(events, 'unload " + name + "')\n";
}

} // namespace

TEST_F(ModulesTest, AutoLoadGoesByPriorityAndResumesAtAHigherLimit)
{
    writeModule("m1", recording("m1", "  autoload: true\n  autoload-priority: 50\n"));
    writeModule("m2", recording("m2", "  autoload: true\n  autoload-priority: 100\n"));
    writeModule("m3", recording("m3", "  autoload: true\n  autoload-priority: 50\n"));
    writeModule("m4", recording("m4", "  autoload-priority: 1\n"));
    g_modules.discoverModules();

    // The limit is inclusive: 99 takes the two modules at 50, and 100 then adds m2 without loading
    // the others again. m4 has the lowest number but no autoload key, so it stays out.
    g_modules.autoLoadModules(99);
    EXPECT_EQ(events(), "load m1 load m3");
    g_modules.autoLoadModules(100);
    EXPECT_EQ(events(), "load m1 load m3 load m2");
    EXPECT_FALSE(g_modules.getModule("m4")->isLoaded());

    // a second discovery starts the auto-load list afresh and keeps the known modules
    g_modules.unloadModules();
    clearEvents();
    g_modules.discoverModules();
    EXPECT_EQ(g_modules.getModules().size(), 4u);
    g_modules.autoLoadModules(10000);
    EXPECT_EQ(events(), "load m1 load m3 load m2");
}

TEST_F(ModulesTest, AModuleMayDiscoverTheModulesAgainWhileTheyAutoLoad)
{
    // The bound function leaves no results on the Lua stack, hence the 0. Calling it from m1
    // starts the auto-load list afresh while autoLoadModules is still at work; m2 must still load,
    // and only once.
    luaInterface.bindGlobalFunction("rediscover", [](LuaInterface*) {
        g_modules.discoverModules();
        return 0;
    });
    writeModule("m1", "  autoload: true\n  autoload-priority: 1\n  @onLoad: rediscover()\n");
    writeModule("m2", recording("m2", "  autoload: true\n  autoload-priority: 2\n"));
    g_modules.discoverModules();

    g_modules.autoLoadModules(10);
    EXPECT_EQ(events(), "load m2");
}

TEST_F(ModulesTest, DependenciesLoadFirstAndTheQueueFollowsLoading)
{
    writeModule("a", recording("a", "  dependencies: [b]\n"));
    writeModule("b", recording("b"));
    writeModule("c", recording("c"));
    discover("a");
    discover("b");
    discover("c");
    ModulePtr a = g_modules.getModule("a");
    ModulePtr b = g_modules.getModule("b");

    EXPECT_TRUE(a->load());
    EXPECT_TRUE(a->isLoaded());
    EXPECT_TRUE(b->isLoaded());
    EXPECT_EQ(events(), "load b load a");
    // The queue starts as a, b, c. Loading moves a module to the back, b first and then a, giving
    // a, c, b and then c, b, a. The unload further down moves b to the front.
    EXPECT_THAT(namesOf(g_modules.getModules()), ElementsAre("c", "b", "a"));

    EXPECT_TRUE(a->load());
    EXPECT_EQ(events(), "load b load a");

    // unloading does not look at dependents
    b->unload();
    EXPECT_THAT(namesOf(g_modules.getModules()), ElementsAre("b", "c", "a"));
    EXPECT_EQ(events(), "load b load a unload b");
}

TEST_F(ModulesTest, RecursiveDependencySearchEndsOnCycles)
{
    // The dependencies run from a to b, from b to c, and from c to b and d, so the recursive
    // search meets b again and has to stop there. The undiscovered "unknown" is passed over.
    // Nothing leads back to a, which is why a does not depend on itself.
    writeModule("a", "  dependencies: [b, unknown]\n");
    writeModule("b", "  dependencies: [c]\n");
    writeModule("c", "  dependencies: [b, d]\n");
    writeModule("d", "");
    ModulePtr a = discover("a");
    discover("b");
    discover("c");
    discover("d");

    EXPECT_TRUE(a->hasDependency("b"));
    EXPECT_FALSE(a->hasDependency("c"));
    EXPECT_TRUE(a->hasDependency("c", true));
    EXPECT_TRUE(a->hasDependency("d", true));
    EXPECT_FALSE(a->hasDependency("a", true));
    EXPECT_FALSE(a->hasDependency("elsewhere", true));
}

TEST_F(ModulesTest, LoadLaterModulesFollowAndAnUnknownOneIsOnlyReported)
{
    writeModule("a", recording("a", "  load-later: [ghost, later]\n"));
    writeModule("later", recording("later"));
    ModulePtr a = discover("a");
    discover("later");

    bool loaded = false;
    const std::string log = logged([&] { loaded = a->load(); });
    EXPECT_TRUE(loaded);
    EXPECT_NE(log.find("ERROR: Unable to find module 'ghost' required by 'a'"), std::string::npos) << log;
    EXPECT_EQ(events(), "load a load later");
}

TEST_F(ModulesTest, SandboxHoldsTheModuleGlobalsAndIsEmptiedOnUnload)
{
    writeModule("s", "  sandboxed: true\n"
                     "  @onLoad: secret = 'kept' table.insert(events, 'load ' .. secret)\n"
                     "  @onUnload: table.insert(events, 'unload ' .. tostring(secret))\n");
    writeModule("p", "  @onLoad: plain = 'global'\n");
    ModulePtr s = discover("s");
    ModulePtr p = discover("p");

    ASSERT_TRUE(s->load());
    ASSERT_TRUE(p->load());
    // The 1 is the number of values pushed; setGlobal takes the table off the stack again, which
    // the fixture's final check for an empty stack requires.
    EXPECT_EQ(s->getSandbox(&luaInterface), 1);
    luaInterface.setGlobal("box");

    EXPECT_EQ(events(), "load kept");
    EXPECT_EQ(eval("return tostring(secret)"), "nil");
    EXPECT_EQ(eval("return box.secret"), "kept");
    EXPECT_EQ(eval("return plain"), "global");
    EXPECT_EQ(eval("return rawequal(package.loaded.s, box) and rawequal(require('s'), box)"), "true");
    EXPECT_EQ(eval("return type(package.loaded.p)"), "table");

    s->unload();
    EXPECT_EQ(events(), "load kept unload kept");
    // The unload code still saw secret, so the table is emptied after that code has run. The
    // metatable stays, so that reads of table and events in the next load still reach _G.
    EXPECT_EQ(eval("return next(box) == nil and package.loaded.s == nil"), "true");
    EXPECT_EQ(eval("return rawequal(getmetatable(box).__index, _G)"), "true");

    ASSERT_TRUE(s->load());
    EXPECT_EQ(events(), "load kept unload kept load kept");
    EXPECT_EQ(eval("return box.secret"), "kept");
}

TEST_F(ModulesTest, ASandboxMadeWhileAnotherIsActiveReadsTheProgramGlobals)
{
    writeModule("s", "  sandboxed: true\n");
    writeModule("t", "");
    ModulePtr s = discover("s");
    s->getSandbox(&luaInterface);
    const int outer = luaInterface.ref();

    luaInterface.setGlobalEnvironment(outer);
    ModulePtr t = discover("t");
    // Pushes the running thread and its environment, drops the thread and adds the outer table for
    // comparison: discovering t must not have changed the active environment.
    luaInterface.pushThread();
    luaInterface.getEnv();
    luaInterface.remove(-2);
    luaInterface.getRef(outer);
    EXPECT_TRUE(lua_rawequal(luaInterface.getLuaState(), -1, -2));
    luaInterface.pop(2);
    luaInterface.resetGlobalEnvironment();
    luaInterface.unref(outer);

    t->getSandbox(&luaInterface);
    luaInterface.setGlobal("inner");
    // t was discovered under the outer sandbox, yet its own table must fall back to _G, not to
    // that sandbox.
    EXPECT_EQ(eval("return rawequal(getmetatable(inner).__index, _G)"), "true");
}

TEST_F(ModulesTest, AMissingScriptFailsTheLoad)
{
    writeModule("a", "");
    ModulePtr a = discover("a");
    // A failure in the first load would end the program, so the module loads once before its
    // descriptor gains a missing script. The second discovery updates the same object that a
    // points to.
    ASSERT_TRUE(a->load());
    a->unload();
    writeModule("a", "  scripts: [absent.lua]\n  @onLoad: ran = true\n");
    discover("a");

    const std::string log = logged([&] { EXPECT_FALSE(a->load()); });
    EXPECT_NE(log.find("ERROR: Unable to load module 'a': "), std::string::npos) << log;
    EXPECT_NE(log.find("/modules/a/absent.lua"), std::string::npos) << log;
    EXPECT_EQ(eval("return tostring(ran)"), "nil");
}

TEST_F(ModulesTest, AReloadThatFailsIsReportedAndTheProgramGoesOn)
{
    writeModule("a", "  sandboxed: true\n"
                     "  @onLoad: if fail then error('boom') end x = 1\n");
    ModulePtr a = discover("a");
    ASSERT_TRUE(a->load());

    eval("fail = true");
    bool reloaded = true;
    const std::string log = logged([&] { reloaded = a->reload(); });
    EXPECT_FALSE(reloaded);
    EXPECT_FALSE(a->isLoaded());
    EXPECT_NE(log.find("ERROR: Unable to load module 'a': "), std::string::npos) << log;
    EXPECT_NE(log.find("boom"), std::string::npos) << log;
    EXPECT_EQ(eval("return tostring(package.loaded.a)"), "nil");
    // the environment is the program's again, and the sandbox keeps what ran
    EXPECT_EQ(eval("return tostring(x)"), "nil");

    // A failed reload leaves the module unloaded but usable; once the global fail is cleared, an
    // ordinary load succeeds.
    eval("fail = false");
    EXPECT_TRUE(a->load());
}

TEST_F(ModulesTest, ADependencyFailingOnReloadFailsTheDependent)
{
    writeModule("a", "  dependencies: [b]\n");
    writeModule("b", "  @onLoad: if fail then error('boom') end\n");
    ModulePtr a = discover("a");
    ModulePtr b = discover("b");
    // Loading a brings in b as well, so both have had their first load and the later failure of
    // either is returned instead of ending the program.
    ASSERT_TRUE(a->load());
    a->unload();
    b->unload();

    eval("fail = true");
    const std::string log = logged([&] { EXPECT_FALSE(a->load()); });
    EXPECT_NE(log.find("ERROR: Unable to load module 'b': "), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Unable to load module 'a': dependency 'b' has failed to load"), std::string::npos) << log;
}

TEST_F(ModulesTest, AnUnloadErrorIsReportedAndUnloadingGoesOn)
{
    writeModule("u", "  sandboxed: true\n  @onLoad: v = 1\n  @onUnload: error('bad unload')\n");
    ModulePtr u = discover("u");
    ASSERT_TRUE(u->load());
    u->getSandbox(&luaInterface);
    luaInterface.setGlobal("box");

    const std::string log = logged([&] { u->unload(); });
    EXPECT_NE(log.find("ERROR: Lua error: "), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Unable to unload module 'u': "), std::string::npos) << log;
    EXPECT_NE(log.find("bad unload"), std::string::npos) << log;
    EXPECT_FALSE(u->isLoaded());
    // If the table still held anything this would give "false"; "nil" also shows that v did not
    // reach the globals.
    EXPECT_EQ(eval("return next(box) == nil and tostring(v)"), "nil");
}

TEST_F(ModulesTest, ReloadUnloadsDependentsFirstAndLoadsInReverse)
{
    writeModule("a", recording("a", "  dependencies: [b]\n"));
    writeModule("b", recording("b"));
    writeModule("fixed", recording("fixed", "  reloadable: false\n"));
    writeModule("idle", recording("idle"));
    discover("a");
    discover("b");
    discover("fixed");
    discover("idle");
    ASSERT_TRUE(g_modules.getModule("a")->load());
    ASSERT_TRUE(g_modules.getModule("fixed")->load());
    clearEvents();

    // fixed is loaded but not reloadable, and idle is not loaded, so the reload touches neither. a
    // goes before b because it depends on b, and they return in the opposite order.
    g_modules.reloadModules();
    EXPECT_EQ(events(), "unload a unload b load b load a");
    EXPECT_FALSE(g_modules.getModule("idle")->isLoaded());

    clearEvents();
    // Unloading put a and then b at the front, and loading put b and then a at the back, so fixed
    // is now ahead of both. unloadModules follows this queue: b goes before its dependent a, and
    // fixed is not spared.
    EXPECT_THAT(namesOf(g_modules.getModules()), ElementsAre("idle", "fixed", "b", "a"));
    g_modules.unloadModules();
    EXPECT_EQ(events(), "unload fixed unload b unload a");
}

TEST_F(ModulesTest, UnloadAndReloadPermissions)
{
    writeModule("a", "  dependencies: [b]\n");
    writeModule("b", "");
    writeModule("fixed", "  reloadable: false\n");
    ModulePtr a = discover("a");
    ModulePtr b = discover("b");
    ModulePtr fixed = discover("fixed");

    // b is not loaded yet: there is nothing to unload, but a reload is allowed, and a does not
    // count as a dependent until it is loaded.
    EXPECT_FALSE(b->canUnload());
    EXPECT_TRUE(b->canReload());
    EXPECT_FALSE(b->hasDependents());

    ASSERT_TRUE(a->load());
    ASSERT_TRUE(fixed->load());
    EXPECT_TRUE(b->hasDependents());
    EXPECT_FALSE(b->canUnload());
    EXPECT_FALSE(b->canReload());
    EXPECT_TRUE(a->canUnload());
    EXPECT_FALSE(fixed->canUnload());
    EXPECT_FALSE(fixed->canReload());
}

using ModulesDeathTest = ModulesTest;

TEST_F(ModulesDeathTest, AFirstLoadThatFailsEndsTheProgram)
{
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {"  dependencies: [a]\n", "Unable to load module 'a': cannot depend on itself"},
        {"  dependencies: [nowhere]\n", "Unable to load module 'a': dependency 'nowhere' was not found"},
        {"  dependencies: [b]\n", "Unable to load module 'a': dependency 'b' is recursively depending on itself"},
        {"  @onLoad: error('first load broke')\n", "Unable to load module 'a': .*first load broke"},
        {"  @onLoad: this is not lua\n", "Unable to load module 'a': .*onLoad"},
    };
    // With the case in which a names b, these two descriptors close the cycle a, b, c, a.
    writeModule("b", "  dependencies: [c]\n");
    writeModule("c", "  dependencies: [a]\n");
    for(const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        writeModule("a", c.keys);
        // Each case discovers its modules in a child process, so the parent's g_modules stays
        // empty and dependencies do not pile up from case to case. The exit with 0 makes a load
        // that returns at all fail the check for 255.
        EXPECT_EXIT(
            {
                discover("b");
                discover("c");
                discover("a")->load();
                std::exit(0);
            },
            testing::ExitedWithCode(255), c.message);
    }
}

TEST_F(ModulesDeathTest, EnsureModuleLoadedEndsTheProgramForAnUnknownOrBrokenModule)
{
    writeModule("good", "");
    writeModule("broken", "  @onLoad: error('x')\n");
    discover("good");
    g_modules.ensureModuleLoaded("good");
    EXPECT_TRUE(g_modules.getModule("good")->isLoaded());

    EXPECT_EXIT(g_modules.ensureModuleLoaded("ghost"), testing::ExitedWithCode(255), "Unable to load 'ghost' module");
    EXPECT_EXIT(
        {
            g_modules.discoverModule("/modules/broken/broken.vkmod");
            g_modules.ensureModuleLoaded("broken");
        },
        testing::ExitedWithCode(255), "Unable to load module 'broken'");
}
