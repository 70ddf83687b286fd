/*
 * Checks how module descriptors are found and read: which files a directory scan takes, what the
 * keys and their defaults become, which texts are refused, and what happens when a known name
 * turns up again. The tests write descriptors into the fixture's tree, have g_modules discover
 * them and read the getters of the resulting modules. Files must be written before discovery,
 * since that is when they are read. No module is loaded here, so scripts and dependencies may name
 * things that do not exist.
 */
#include "modules_fixture.h"

using testing::ElementsAre;

// The expected list leaves out notes.txt for its extension, top.vkmod for lying directly in
// /modules and deep.vkmod for lying two levels down. Zeta is written before beta but comes after
// it, and alpha comes last because /mods follows /modules.
TEST_F(ModulesTest, DiscoveryTakesDescriptorsOneLevelBelowModulesThenMods)
{
    write("/modules/zeta/zeta.vkmod", "Module\n  name: zeta\n");
    write("/modules/beta/beta.vkmod", "Module\n  name: beta\n");
    write("/modules/beta/notes.txt", "Module\n  name: notes\n");
    write("/modules/top.vkmod", "Module\n  name: top\n");
    write("/mods/alpha/alpha.vkmod", "Module\n  name: alpha\n");
    write("/mods/alpha/deeper/deep.vkmod", "Module\n  name: deep\n");

    g_modules.discoverModules();

    EXPECT_THAT(namesOf(g_modules.getModules()), ElementsAre("beta", "zeta", "alpha"));
}

TEST_F(ModulesTest, DescriptorKeysAndDefaults)
{
    write("/modules/full/full.vkmod",
          "Module\n"
          "  name: full\n"
          "  description: \"a \\\"quoted\\\" text\"\n"
          "  author: someone\n"
          "  website: example.org\n"
          "  version: 1.2\n"
          "  autoload: true\n"
          "  reloadable: false\n"
          "  sandboxed: true\n"
          "  autoload-priority: 42\n"
          "  dependencies: [one, two]\n"
          "  scripts:\n"
          "    - first\n"
          "    - sub/second.lua\n"
          "    - /elsewhere/third\n"
          "  load-later: [later]\n");
    writeModule("bare", "");

    ModulePtr full = g_modules.discoverModule("/modules/full/full.vkmod");
    ModulePtr bare = discover("bare");
    ASSERT_TRUE(full && bare);

    EXPECT_EQ(full->getDescription(), "a \"quoted\" text");
    EXPECT_EQ(full->getAuthor(), "someone");
    EXPECT_EQ(full->getWebsite(), "example.org");
    EXPECT_EQ(full->getVersion(), "1.2");
    EXPECT_TRUE(full->isAutoLoad());
    EXPECT_FALSE(full->isReloadable());
    EXPECT_TRUE(full->isSandboxed());
    EXPECT_EQ(full->getAutoLoadPriority(), 42);
    EXPECT_THAT(full->getDependencies(), ElementsAre("one", "two"));
    // Relative script names are joined to the descriptor's directory as written, so "first" gets
    // no extension at this stage; a name starting with a slash is kept.
    EXPECT_THAT(full->getScripts(),
                ElementsAre("/modules/full/first", "/modules/full/sub/second.lua", "/elsewhere/third"));
    EXPECT_THAT(full->getLoadLaterModules(), ElementsAre("later"));

    EXPECT_EQ(bare->getDescription(), "none");
    EXPECT_EQ(bare->getAuthor(), "none");
    EXPECT_EQ(bare->getWebsite(), "none");
    EXPECT_EQ(bare->getVersion(), "none");
    EXPECT_FALSE(bare->isAutoLoad());
    EXPECT_TRUE(bare->isReloadable());
    EXPECT_FALSE(bare->isSandboxed());
    EXPECT_EQ(bare->getAutoLoadPriority(), 9999);
    EXPECT_TRUE(bare->getDependencies().empty());
    EXPECT_TRUE(bare->getScripts().empty());
}

TEST_F(ModulesTest, NullKeysCountAsAbsent)
{
    // A tilde is a null value, which must yield the default rather than the text "~" or a failed
    // number conversion.
    writeModule("nulls", "  author: ~\n  autoload-priority: ~\n  dependencies: ~\n");
    ModulePtr module = discover("nulls");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->getAuthor(), "none");
    EXPECT_EQ(module->getAutoLoadPriority(), 9999);
    EXPECT_TRUE(module->getDependencies().empty());
}

TEST_F(ModulesTest, UnreadableDescriptorsGiveNoModule)
{
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"/modules/a/nomodule.vkmod", "Other\n  name: a\n"},
        {"/modules/a/noname.vkmod", "Module\n  author: x\n"},
        {"/modules/a/badescape.vkmod", "Module\n  name: a\n  dependencies: [x\\q]\n"},
        {"/modules/a/badindent.vkmod", "Module\n   name: a\n"},
        {"/modules/a/badbool.vkmod", "Module\n  name: a\n  autoload: maybe\n"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.text);
        // The module leaves the lambda through this variable because logged() returns only the
        // captured text.
        ModulePtr module;
        const std::string log = logged([&] { module = g_modules.discoverModule(c.file); });
        EXPECT_FALSE(module);
        EXPECT_NE(log.find(std::string("ERROR: Unable to discover module from file '") + c.file + "': "),
                  std::string::npos)
            << log;
    }
    const std::string log = logged([&] { EXPECT_FALSE(g_modules.discoverModule("/modules/missing.vkmod")); });
    EXPECT_NE(log.find("Unable to discover module from file '/modules/missing.vkmod'"), std::string::npos);
    // Most of these texts do carry the name a, yet a failed read must leave nothing registered
    // under it.
    EXPECT_TRUE(g_modules.getModules().empty());
}

TEST_F(ModulesTest, RediscoveryUpdatesTheKnownModuleAndAppendsItsLists)
{
    writeModule("a", "  author: first\n  autoload: true\n  dependencies: [b]\n  scripts: [s]\n  load-later: [c]\n");
    ModulePtr first = discover("a");
    write("/mods/a/a.vkmod", "Module\n  name: a\n  dependencies: [d]\n");
    ModulePtr second = g_modules.discoverModule("/mods/a/a.vkmod");
    ModulePtr third = discover("a");

    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(g_modules.getModules().size(), 1u);
    // Single values come from the latest read: the /mods descriptor had no author, and the third
    // discovery put it back. Lists only grow, so the dependencies are b, then d, then b again.
    EXPECT_EQ(first->getAuthor(), "first");
    EXPECT_THAT(first->getDependencies(), ElementsAre("b", "d", "b"));
    EXPECT_THAT(first->getScripts(), ElementsAre("/modules/a/s", "/modules/a/s"));
    EXPECT_THAT(first->getLoadLaterModules(), ElementsAre("c", "c"));

    write("/mods/a/a.vkmod", "Module\n  name: a\n");
    g_modules.discoverModule("/mods/a/a.vkmod");
    // Keys missing from the latest descriptor fall back to their defaults, so autoload goes from
    // true to false.
    EXPECT_EQ(first->getAuthor(), "none");
    EXPECT_FALSE(first->isAutoLoad());
}
