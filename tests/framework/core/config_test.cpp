/*
 * Checks Config and the shared manager g_configs against files on disk. The ConfigFiles fixture
 * sets up a write directory for each test, so a name such as "/config.vkml" stands for a file in
 * m_writeDir, which the tests write and read directly to compare exact text. Errors and warnings
 * are checked by capturing standard output. Between them the tests follow a document from loading
 * through changes to saving, including files that do not parse and saves that fail.
 */
#include "physfs_fixture.h"

#include <framework/core/configmanager.h>
#include <framework/core/resourcemanager.h>
#include <framework/markup/vkmldocument.h>

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

class ConfigFiles : public testfs::PhysFsTest
{
protected:
    void SetUp() override
    {
        testfs::PhysFsTest::SetUp();
        ASSERT_TRUE(g_resources.setupWriteDir("Velda", "velda"));
        m_writeDir = g_resources.getWriteDir();
    }
    void TearDown() override
    {
        // Has to come before the base class's TearDown(), since terminate() saves the settings and
        // needs the write directory for that.
        g_configs.terminate();
        testfs::PhysFsTest::TearDown();
    }

    void write(const std::string& name, const std::string& text) { testfs::writeFile(m_writeDir / name, text); }
    std::string read(const std::string& name) { return testfs::readFile(m_writeDir / name); }

    // Runs f and gives what it logged.
    template<class F>
    std::string logged(F f)
    {
        // The log goes to standard output. GoogleTest allows one capture at a time, so f must not
        // call logged() itself.
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    std::filesystem::path m_writeDir;
};

} // namespace

TEST_F(ConfigFiles, ValuesListsAndSaveOrder)
{
    Config config;
    EXPECT_FALSE(config.load("/config.vkml")); // missing: named all the same
    EXPECT_EQ(config.getFileName(), "/config.vkml");

    config.setValue("a", "1");
    config.setValue("b", "2");
    // Setting a key again moves it to the end, which is why b comes before a in the saved file.
    config.setValue("a", "3");
    config.setList("l", {"x", "y"});
    config.setValue("gone", "1");
    // An empty value removes the key, and so does an empty list.
    config.setValue("gone", "");
    config.setList("empty", {"z"});
    config.setList("empty", {});
    config.setValue("", "ignored");
    EXPECT_EQ(config.getList("l"), (Texts{"x", "y"}));
    // A list does not read as a value, nor a value as a list; both give an empty result.
    EXPECT_EQ(config.getValue("l"), "");
    EXPECT_EQ(config.getList("a"), Texts{});
    EXPECT_FALSE(config.exists("gone"));
    EXPECT_FALSE(config.exists("empty"));
    // A list counts as one child however many items it has.
    EXPECT_EQ(config.getNodeSize("l"), 1);
    EXPECT_EQ(config.getNodeSize("missing"), 0);
    EXPECT_EQ(config.getValue("missing"), "");
    EXPECT_EQ(config.getNode("missing"), nullptr);

    ASSERT_TRUE(config.save());
    EXPECT_EQ(read("config.vkml"), "b: 2\na: 3\nl:\n  - x\n  - y\n");

    Config again;
    ASSERT_TRUE(again.load("/config.vkml"));
    EXPECT_EQ(again.getValue("a"), "3");
    EXPECT_EQ(again.getList("l"), (Texts{"x", "y"}));
}

TEST_F(ConfigFiles, ValuesThatLookLikeMarkupSurviveSaving)
{
    const Texts values = {"~", "[1,2,3]", "[{\"a\":\"b, c\"}]", "[\"say \\\"hi\\\"\"]", "|", "|-", "|+", "  padded  ", "\"quoted\"",
                          "multi\nline\n\n", "C:\\path\\file", "a: b"};
    Config config;
    config.load("/values.vkml");
    for(size_t i = 0; i < values.size(); ++i)
        config.setValue("k" + std::to_string(i), values[i]);
    // Taken before saving, because setting a value can already change it; the loaded values are
    // compared with these and not with the raw ones.
    Texts before;
    for(size_t i = 0; i < values.size(); ++i)
        before.push_back(config.getValue("k" + std::to_string(i)));
    EXPECT_EQ(before[8], "quoted"); // read as text, a quoted raw value loses its quotes at once
    ASSERT_TRUE(config.save());

    Config loaded;
    ASSERT_TRUE(loaded.load("/values.vkml"));
    for(size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(loaded.getValue("k" + std::to_string(i)), before[i]) << values[i];
}

TEST_F(ConfigFiles, ReadingAFile)
{
    write("settings.vkml",
          "// comment\n"
          "name: \"Quoted \\\"name\\\"\"\n"
          "hidden: ~\n"
          "list: [a, b, c]\n"
          "tree\n"
          "  a: 1\n"
          "  b: 2\n"
          "  a\n");
    Config config;
    ASSERT_TRUE(config.load("/settings.vkml"));
    EXPECT_EQ(config.getValue("name"), "Quoted \"name\"");
    // An entry with the value ~ is treated as absent.
    EXPECT_FALSE(config.exists("hidden"));
    EXPECT_EQ(config.getNodeSize("list"), 1);
    // The second a does not count as a third child.
    EXPECT_EQ(config.getNodeSize("tree"), 2);
    EXPECT_EQ(config.getList("list"), (Texts{"a", "b", "c"}));

    VKMLNodePtr node = VKMLNode::create("ignored");
    node->writeAt("x", "1");
    // Replaces the whole tree, so a and b are gone. The node's own tag gives way to the key it is
    // stored under.
    config.setNode("tree", node);
    EXPECT_EQ(config.getNodeSize("tree"), 1);
    VKMLNodePtr more = VKMLNode::create();
    more->writeAt("y", "2");
    // Unlike setNode(), this keeps the x already there and adds y.
    config.mergeNode("tree", more);
    EXPECT_EQ(config.getNodeSize("tree"), 2);

    ASSERT_TRUE(config.save());
    // Saving writes the document and not the original text: the comment and the hidden entry are
    // lost, and the inline list comes out one item to a line.
    EXPECT_EQ(read("settings.vkml"),
              "name: Quoted \"name\"\nlist:\n  - a\n  - b\n  - c\ntree:\n  x: 1\n  y: 2\n");
}

TEST_F(ConfigFiles, BrokenFilesKeepThePreviousDocument)
{
    write("good.vkml", "key: 1\n");
    write("broken.vkml", "a\n   b\n");
    write("badlist.vkml", "l: [a\\q]\n");
    Config config;
    ASSERT_TRUE(config.load("/good.vkml"));
    // Each message names the file on disk; the damaged file is kept at once.
    const auto keptAside = [&](const std::string& name) {
        const std::string file = (m_writeDir / name).string();
        return "WARNING: Configuration file '" + file + "' could not be parsed; kept as '" + file + ".bad'\n";
    };
    std::string log = logged([&] { EXPECT_FALSE(config.load("/broken.vkml")); });
    EXPECT_EQ(log, "ERROR: Unable to parse configuration file '" + (m_writeDir / "broken.vkml").string() + "': "
                   "VKML error in '/broken.vkml' at line 2: must indent every 2 spaces\n" + keptAside("broken.vkml"));
    EXPECT_EQ(read("broken.vkml.bad"), "a\n   b\n");
    EXPECT_EQ(config.getValue("key"), "1");
    // The name has moved on to the broken file although the values are still those of good.vkml.
    EXPECT_EQ(config.getFileName(), "/broken.vkml");
    log = logged([&] { EXPECT_FALSE(config.load("/badlist.vkml")); });
    EXPECT_EQ(log, "ERROR: Unable to parse configuration file '" + (m_writeDir / "badlist.vkml").string() +
                   "': unknown escape sequence\n" + keptAside("badlist.vkml"));

    // An empty file counts as one that does not parse, and is kept aside too.
    write("empty.vkml", "");
    log = logged([&] { EXPECT_FALSE(config.load("/empty.vkml")); });
    EXPECT_EQ(log, "ERROR: Unable to parse configuration file '" + (m_writeDir / "empty.vkml").string() + "': "
                   "VKML error in '/empty.vkml': cannot read from input stream\n" + keptAside("empty.vkml"));

    EXPECT_TRUE(config.unload());
    // The first call dropped the document, so there is nothing left to unload or to save.
    EXPECT_FALSE(config.unload());
    EXPECT_FALSE(config.save());
    config.setValue("a", "1"); // no document: nothing happens
    EXPECT_EQ(config.getValue("a"), "");
}

TEST_F(ConfigFiles, FailedSaveKeepsThePreviousFile)
{
    write("config.vkml", "old: 1\n");
    Config config;
    ASSERT_TRUE(config.load("/config.vkml"));
    config.setValue("new", "2");
    // A directory of that name makes opening the temporary file fail. Saving goes through that
    // file, so config.vkml itself is not touched.
    std::filesystem::create_directory(m_writeDir / "config.vkml.tmp"); // the temporary file cannot be written
    const std::string log = logged([&] { EXPECT_FALSE(config.save()); });
    EXPECT_NE(log.find("ERROR: "), std::string::npos);
    EXPECT_EQ(read("config.vkml"), "old: 1\n");

    std::filesystem::remove(m_writeDir / "config.vkml.tmp");
    // The failed save lost nothing in memory, so the same object can save again once the obstacle
    // is gone.
    ASSERT_TRUE(config.save());
    EXPECT_EQ(read("config.vkml"), "old: 1\nnew: 2\n");
    EXPECT_FALSE(std::filesystem::exists(m_writeDir / "config.vkml.tmp"));
}

TEST_F(ConfigFiles, Manager)
{
    write("a.vkml", "v: 1\n");
    ConfigPtr a = g_configs.load("/a.vkml");
    ASSERT_TRUE(a);
    write("a.vkml", "v: 2\n");
    EXPECT_EQ(g_configs.load("/a.vkml"), a); // not read again
    EXPECT_EQ(a->getValue("v"), "1");
    EXPECT_EQ(g_configs.get("/a.vkml"), a);
    // Names are matched as given, so the one without the slash is not found.
    EXPECT_EQ(g_configs.get("a.vkml"), nullptr);
    EXPECT_EQ(g_configs.load("/missing.vkml"), nullptr);

    write("kept.vkml", "// kept as written\nk: 1\n");
    // For a file that exists, create() loads it and does not write it back; the comment in it
    // would otherwise be lost.
    ConfigPtr kept = g_configs.create("/kept.vkml");
    EXPECT_EQ(kept->getValue("k"), "1");
    EXPECT_EQ(read("kept.vkml"), "// kept as written\nk: 1\n");

    ConfigPtr fresh = g_configs.create("/fresh.vkml");
    ASSERT_TRUE(fresh);
    // A new file is written at once, with just a newline for the empty document.
    EXPECT_EQ(read("fresh.vkml"), "\n");
    write("broken.vkml", "  x\n");
    const std::string log = logged([&] { EXPECT_TRUE(g_configs.create("/broken.vkml")); });
    EXPECT_NE(log.find("Unable to parse configuration file '" + (m_writeDir / "broken.vkml").string() + "'"), std::string::npos);
    // create() moves the broken file aside and starts an empty one in its place.
    EXPECT_EQ(read("broken.vkml"), "\n");
    EXPECT_EQ(read("broken.vkml.bad"), "  x\n");

    EXPECT_FALSE(g_configs.unload("/never.vkml"));
    EXPECT_TRUE(g_configs.unload("/a.vkml"));
    EXPECT_EQ(g_configs.get("/a.vkml"), nullptr);
    // The caller's pointer outlives the unload, but its document is gone and every value reads as
    // empty.
    EXPECT_EQ(a->getValue("v"), "");

    EXPECT_EQ(logged([&] { EXPECT_EQ(g_configs.load(""), nullptr); }),
              "ERROR: Must provide a configuration file to load.\n");
    EXPECT_EQ(logged([&] { EXPECT_EQ(g_configs.loadSettings(""), nullptr); }),
              "ERROR: Must provide a configuration file to load.\n");
}

TEST_F(ConfigFiles, SettingsAreSavedAtShutdown)
{
    g_configs.setSettings(ConfigPtr(new Config));
    EXPECT_EQ(g_configs.loadSettings("/config.vkml"), nullptr); // missing: named for the first save
    ConfigPtr settings = g_configs.getSettings();
    settings->setValue("volume", "7");
    ConfigPtr other = g_configs.create("/other.vkml");
    other->setValue("unsaved", "1");

    // Only the settings are saved here. The value set in other.vkml is dropped, and that file
    // keeps the newline create() wrote.
    g_configs.terminate();
    EXPECT_EQ(g_configs.getSettings(), nullptr);
    EXPECT_EQ(read("config.vkml"), "volume: 7\n");
    EXPECT_EQ(read("other.vkml"), "\n");
    EXPECT_EQ(g_configs.get("/other.vkml"), nullptr);

    // terminate() let go of the settings object, so a new one must be set before loadSettings()
    // can fill it.
    g_configs.setSettings(ConfigPtr(new Config));
    EXPECT_EQ(g_configs.loadSettings("/config.vkml"), g_configs.getSettings());
    EXPECT_EQ(g_configs.getSettings()->getValue("volume"), "7");
}

TEST_F(ConfigFiles, SettingsThatDoNotParseAreKeptAside)
{
    const std::string broken = "volume: 3\n\tmusic: 1\n";
    write("config.vkml", broken);
    // Takes the first name for a kept copy, so the next one has to become .bad.1 and not overwrite
    // it.
    write("config.vkml.bad", "older copy\n");
    g_configs.setSettings(ConfigPtr(new Config));
    // Kept as soon as it is found, beside the copy kept before, both named as on disk.
    const std::string file = (m_writeDir / "config.vkml").string();
    std::string log = logged([&] { EXPECT_EQ(g_configs.loadSettings("/config.vkml"), nullptr); });
    EXPECT_NE(log.find("ERROR: Unable to parse configuration file '" + file + "'"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: Configuration file '" + file + "' could not be parsed; kept as '" + file + ".bad.1'\n"),
              std::string::npos) << log;
    EXPECT_EQ(read("config.vkml.bad"), "older copy\n");
    EXPECT_EQ(read("config.vkml.bad.1"), broken);
    // The broken file was moved and not copied, so its old name is free for the next save.
    EXPECT_FALSE(std::filesystem::exists(m_writeDir / "config.vkml"));
    g_configs.getSettings()->setValue("sound", "1");

    log = logged([&] { g_configs.terminate(); });
    // The file was already set aside on loading, so saving has nothing more to report.
    EXPECT_EQ(log, "");
    EXPECT_EQ(read("config.vkml"), "sound: 1\n");

    // Once saved, the new file is the one kept: a second save moves nothing.
    Config config;
    ASSERT_TRUE(config.load("/config.vkml"));
    config.setValue("more", "2");
    log = logged([&] { EXPECT_TRUE(config.save()); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(read("config.vkml.bad.1"), broken);
}
