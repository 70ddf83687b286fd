/*
 * Checks what happens when a module's scripts run: their order, the sandbox they share with the
 * load code, failures, and downloaded files that need a signed manifest. The fixture supplies two
 * scripts for module s, where the second reads a global set by the first. Tests discover a module,
 * load it and compare the words gathered in events. A failure in a module's first load ends the
 * program and is therefore checked in a child process, while a failure on reload is logged and
 * returned.
 */
#include "modules_fixture.h"

#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>

#include "support/signeddownloads.h"

namespace {

const char* const sandboxedWithScripts = "  sandboxed: true\n"
                                         "  scripts:\n"
                                         "    - one\n"
                                         "    - sub/two.lua\n"
                                         "  @onLoad: table.insert(events, 'onload ' .. value)\n";

} // namespace

class ModulesScriptsTest : public ModulesTest
{
protected:
    void SetUp() override
    {
        // The base set-up assigns m_data, which write() needs, so it has to run first.
        ModulesTest::SetUp();
        write("/modules/s/one.lua", "value = 'one'\ntable.insert(events, 'one')\n");
        write("/modules/s/sub/two.lua", "table.insert(events, 'two ' .. value)\n");
    }
};

TEST_F(ModulesScriptsTest, ScriptsRunInOrderInTheSandboxBeforeTheLoadCode)
{
    writeModule("s", sandboxedWithScripts);
    ModulePtr s = discover("s");

    ASSERT_TRUE(s->load());
    EXPECT_EQ(events(), "one two one onload one");
    EXPECT_EQ(eval("return tostring(value)"), "nil");
    EXPECT_EQ(eval("return package.loaded.s.value"), "one");

    // a reload runs the scripts again into the same, emptied table
    eval("package.loaded.s.extra = 1");
    s->getSandbox(&luaInterface);
    luaInterface.setGlobal("box");
    clearEvents();
    ASSERT_TRUE(s->reload());
    EXPECT_EQ(events(), "one two one onload one");
    // Gives "nil" only if the table is the same one and extra is gone; a new table would give
    // "false".
    EXPECT_EQ(eval("return rawequal(package.loaded.s, box) and tostring(box.extra)"), "nil");
}

TEST_F(ModulesScriptsTest, ADescriptorDiscoveredTwiceRunsEachScriptTwice)
{
    writeModule("s", sandboxedWithScripts);
    discover("s");
    ModulePtr s = discover("s");

    ASSERT_TRUE(s->load());
    // The second discovery appended to the scripts, making the list one, two, one, two, but
    // replaced the load code, which therefore runs once.
    EXPECT_EQ(events(), "one two one one two one onload one");
}

TEST_F(ModulesScriptsTest, AScriptErrorOnReloadIsReportedAndStopsTheLoad)
{
    write("/modules/s/one.lua", "if fail then error('script broke') end\ntable.insert(events, 'one')\n");
    writeModule("s", "  scripts: [one, sub/two]\n  @onLoad: table.insert(events, 'onload')\n");
    // This one.lua does not set value, and without a global one sub/two.lua would fail on
    // concatenating nil during the first load.
    eval("value = 'global'");
    ModulePtr s = discover("s");
    ASSERT_TRUE(s->load());

    eval("fail = true");
    clearEvents();
    const std::string log = logged([&] { EXPECT_FALSE(s->reload()); });
    EXPECT_NE(log.find("ERROR: Unable to load module 's': "), std::string::npos) << log;
    EXPECT_NE(log.find("script broke"), std::string::npos) << log;
    EXPECT_EQ(events(), "");
}

TEST_F(ModulesScriptsTest, AScriptRequiringAModuleGetsItsSandbox)
{
    writeModule("s", "  sandboxed: true\n  @onLoad: shared = 'from s'\n");
    writeModule("user", "  dependencies: [s]\n  scripts: [use]\n");
    write("/modules/user/use.lua", "table.insert(events, require('s').shared)\n");
    ModulePtr user = discover("user");
    // Discovering s after user is fine, because the dependency is looked up at load. It is loaded
    // before the scripts of user run, so its sandbox is already filled when use.lua asks for it.
    discover("s");

    ASSERT_TRUE(user->load());
    EXPECT_EQ(events(), "from s");
}

using ModulesScriptsDeathTest = ModulesScriptsTest;

TEST_F(ModulesScriptsDeathTest, AScriptErrorOnTheFirstLoadEndsTheProgram)
{
    write("/modules/s/one.lua", "error('script broke')\n");
    writeModule("s", "  scripts: [one]\n");
    EXPECT_EXIT(discover("s")->load(), testing::ExitedWithCode(255), "Unable to load module 's': .*script broke");
}

TEST_F(ModulesScriptsTest, DownloadedDescriptorsAreUsedOnlyWhenTheSignedManifestCoversThem)
{
    SignedDownloads downloads(g_resources);
    writeModule("s", "  @onLoad: table.insert(events, 'local')\n");
    discover("s");
    // A downloaded descriptor of the same name would take over the module's code.
    downloads.files["dl/s.vkmod"] = "Module\n  name: s\n  @onLoad: table.insert(events, 'downloaded')\n";
    const std::string log = logged([&] { EXPECT_EQ(g_modules.discoverModule("/downloads/dl/s.vkmod"), nullptr); });
    EXPECT_NE(log.find(std::string("unable to load '/downloads/dl/s.vkmod': ") + SignedDownloads::refusal), std::string::npos) << log;
    ASSERT_TRUE(g_modules.getModule("s")->load());
    EXPECT_EQ(events(), "local");

    // Loading an already loaded module runs nothing, so s must be unloaded before the downloaded
    // code can show itself.
    g_modules.getModule("s")->unload();
    clearEvents();
    downloads.sign({"dl/s.vkmod"});
    ModulePtr s = g_modules.discoverModule("/downloads/dl/s.vkmod");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->load());
    EXPECT_EQ(events(), "downloaded");
}

TEST_F(ModulesScriptsDeathTest, ADownloadedScriptNamedByAModuleRunsOnlyWhenTheSignedManifestCoversIt)
{
    SignedDownloads downloads(g_resources);
    downloads.files["dl/m.vkmod"] = "Module\n  name: m\n  scripts:\n    - code\n";
    downloads.files["dl/code.lua"] = "table.insert(events, 'downloaded code')\n";
    downloads.sign({"dl/m.vkmod"});
    // Discovery happens in the child process too, so the parent still does not know m. Its own
    // discovery below then lists the script once, and the event appears once.
    EXPECT_EXIT(g_modules.discoverModule("/downloads/dl/m.vkmod")->load(), testing::ExitedWithCode(255),
                "Unable to load module 'm': unable to load '/downloads/dl/code.lua': downloaded code runs only when");

    downloads.sign({"dl/m.vkmod", "dl/code.lua"});
    ASSERT_TRUE(g_modules.discoverModule("/downloads/dl/m.vkmod")->load());
    EXPECT_EQ(events(), "downloaded code");
}
