/*
 * Checks where ResourceManager finds its data: a folder with init.lua, a data.zip, or an archive
 * appended to the program file. Each test lays out files under the fixture's temporary folders,
 * runs the discovery, and compares the PhysicsFS search path, the loaded script and the flags
 * telling where the data came from. Every script carries its own APP_NAME, so the text that comes
 * back shows which source won. The case that depends on PhysicsFS's base directory runs in a copy
 * of this executable, started as a child process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <physfs.h>

#include <framework/core/compactname.h>
#include <framework/core/resourcemanager.h>

#include "physfs_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// PhysicsFS allocates the list and ends it with a null pointer, so the entries are copied before
// the list is freed.
std::vector<std::string> searchPath()
{
    std::vector<std::string> dirs;
    char** list = PHYSFS_getSearchPath();
    for(char** entry = list; *entry; ++entry)
        dirs.emplace_back(*entry);
    PHYSFS_freeList(list);
    return dirs;
}

std::string initScript(const std::string& name) { return "-- start-up\nAPP_NAME = \"" + name + "\"\n"; }

// A data archive over the memory-mount threshold, holding the start-up script first.
std::string dataZip(const std::string& name)
{
    // makeZip stores entries in name order, which puts init.lua ahead of pad.bin. The 1500 bytes
    // of noise keep the archive above 1024 bytes even after deflating.
    return testfs::makeZip({{"init.lua", initScript(name)}, {"pad.bin", testfs::noise(1500)}});
}

// A real program file with a data archive appended to it.
std::string programWithZip(const std::string& zip)
{
    return testfs::readFile("/bin/true") + zip;
}

// Runs in a copy of this test program placed beside an "init.lua": PhysicsFS's
// base directory is then the copy's folder.
struct ProgramDirectoryChild
{
    // Runs while static objects are constructed, before main and thus before GoogleTest starts.
    // Without the environment variable it returns at once, so a normal run is not affected.
    ProgramDirectoryChild()
    {
        if(!std::getenv("VK_RESOURCES_PROGRAM_DIR_CHILD"))
            return;
        PHYSFS_init(nullptr);
        ResourceManager resources;
        resources.setupWriteDir("Velda", "velda");
        const bool found = resources.discoverWorkDir();
        const auto path = searchPath();
        // The program's folder must stand in front, with the write directory as the only other
        // entry.
        const bool ok = found && path.size() == 2 && path[0] == PHYSFS_getBaseDir() && resources.fileExists("/init.lua");
        PHYSFS_deinit();
        // Ends the process here, so the child never reaches main and runs no tests. The parent
        // reads the result from the exit status.
        std::_Exit(ok ? 0 : 3);
    }
} programDirectoryChild;

} // namespace

class ResourceDiscovery : public testfs::PhysFsTest
{
protected:
    void SetUp() override
    {
        testfs::PhysFsTest::SetUp();
        m_program = m_root.path() / "bin" / "client";
        // The plain filler holds no archive, so discovery finds nothing in the program unless a
        // test replaces this file.
        testfs::writeFile(m_program, std::string(2000, 'x'));
        m_resources.setProgramPath(m_program);
    }

    std::filesystem::path writeDir() const { return m_xdg / "velda"; }
    void setupWriteDir() { ASSERT_TRUE(m_resources.setupWriteDir("Velda", "velda")); }

    ResourceManager m_resources;
    std::filesystem::path m_program;
};

TEST_F(ResourceDiscovery, WriteDirIsThePreferenceDirectory)
{
    // Before set-up there is no write directory, and the getter reports that with an empty string.
    EXPECT_EQ(m_resources.getWriteDir(), "");
    setupWriteDir();
    EXPECT_EQ(m_resources.getWriteDir(), writeDir().string() + "/");
    EXPECT_THAT(searchPath(), ElementsAre(writeDir().string() + "/"));
    EXPECT_TRUE(m_resources.writeFileContents("note.txt", "kept"));
    EXPECT_EQ(testfs::readFile(writeDir() / "note.txt"), "kept");
    EXPECT_EQ(m_resources.getWorkDir(), "/");
    EXPECT_EQ(m_resources.getBinaryName(), "client");
}

TEST_F(ResourceDiscovery, UnusablePreferenceDirectoryIsFatal)
{
    // A regular file takes the place of the data home, so no preference directory can be created
    // below it.
    testfs::writeFile(m_root.path() / "not-a-dir", "");
    setenv("XDG_DATA_HOME", (m_root.path() / "not-a-dir").c_str(), 1);
    EXPECT_DEATH(m_resources.setupWriteDir("Velda", "velda"), "Unable to get local dir, error: ");
}

TEST_F(ResourceDiscovery, CurrentDirectoryWithStartupScript)
{
    testfs::writeFile(m_cwd / "init.lua", initScript("cwd"));
    setupWriteDir();
    EXPECT_TRUE(m_resources.discoverWorkDir());
    // PhysicsFS takes the first match in search order, so files of the work directory win over
    // saved ones of the same name.
    EXPECT_THAT(searchPath(), ElementsAre(m_cwd.string() + "/", writeDir().string() + "/"));
    EXPECT_FALSE(m_resources.isLoadedFromArchive());
    EXPECT_FALSE(m_resources.isLoadedFromMemory());
    EXPECT_EQ(m_resources.getRealWorkDir(), m_cwd.string() + "/");
}

TEST_F(ResourceDiscovery, StartupScriptInWriteDirMakesTheCurrentDirectoryTheWorkDir)
{
    setupWriteDir();
    // The script is visible through the write directory already mounted, yet it is the current
    // directory, which has no script of its own, that goes in front.
    testfs::writeFile(writeDir() / "init.lua", initScript("saved"));
    EXPECT_TRUE(m_resources.discoverWorkDir());
    EXPECT_THAT(searchPath(), ElementsAre(m_cwd.string() + "/", writeDir().string() + "/"));
}

TEST_F(ResourceDiscovery, DataZipIsReadIntoMemoryAndMounted)
{
    testfs::writeFile(m_cwd / "data.zip", dataZip("zipped"));
    setupWriteDir();
    EXPECT_TRUE(m_resources.discoverWorkDir());
    EXPECT_THAT(searchPath(), ElementsAre("memory_data.zip", writeDir().string() + "/"));
    EXPECT_TRUE(m_resources.isLoadedFromArchive());
    // The two flags differ: an archive read from data.zip sets only the first, while data found
    // inside the program file sets both.
    EXPECT_FALSE(m_resources.isLoadedFromMemory());
    EXPECT_EQ(m_resources.getRealWorkDir(), m_cwd.string() + "/") << "the folder of data.zip";
    // The archive no longer depends on the file it came from.
    std::filesystem::remove(m_cwd / "data.zip");
    EXPECT_EQ(m_resources.loadFile("/init.lua"), initScript("zipped"));

    m_resources.unmountMemoryData();
    EXPECT_FALSE(m_resources.isLoadedFromArchive());
    EXPECT_THAT(searchPath(), ElementsAre(writeDir().string() + "/"));
}

TEST_F(ResourceDiscovery, CurrentDirectoryEqualToWriteDirIsExaminedWithoutMounting)
{
    setupWriteDir();
    testfs::writeFile(writeDir() / "data.zip", dataZip("saved"));
    // The current directory is already on the search path as the write directory, so it must not
    // show up there a second time.
    std::filesystem::current_path(writeDir());
    EXPECT_TRUE(m_resources.discoverWorkDir());
    EXPECT_THAT(searchPath(), ElementsAre("memory_data.zip", writeDir().string() + "/"));
}

TEST_F(ResourceDiscovery, SmallOrScriptlessArchivesGiveWayToTheProgramFile)
{
    setupWriteDir();
    const std::string small = testfs::makeZip({{"init.lua", "x"}});
    ASSERT_LT(small.size(), 1024u);
    testfs::writeFile(writeDir() / "data.zip", small);
    // The noise lifts this archive over the size limit, so it is refused for its missing init.lua
    // and not for being short.
    testfs::writeFile(m_cwd / "data.zip", testfs::makeZip({{"other.lua", testfs::noise(1500)}}));
    testfs::writeFile(m_program, programWithZip(dataZip("inside")));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_resources.discoverWorkDir());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("ERROR: Unable to load archive '" + writeDir().string() + "/data.zip': too short to be an archive\n"));
    EXPECT_THAT(log, HasSubstr("ERROR: Unable to load archive '" + m_cwd.string() + "/data.zip': it holds no init.lua\n"));
    EXPECT_TRUE(m_resources.isLoadedFromArchive());
    EXPECT_TRUE(m_resources.isLoadedFromMemory());
    EXPECT_THAT(searchPath(), ElementsAre("memory_data.zip", writeDir().string() + "/"));
    EXPECT_EQ(m_resources.loadFile("init.lua"), initScript("inside"));
    // Data inside the program has no folder of its own, so the real work directory stays empty.
    EXPECT_EQ(m_resources.getRealWorkDir(), "") << "data inside the program";
}

TEST_F(ResourceDiscovery, DamagedArchiveIsNamedWithTheReason)
{
    setupWriteDir();
    const std::string zip = dataZip("cut");
    // The closing record of a zip without a comment is 22 bytes long, so cutting 30 removes it
    // entirely along with 8 bytes of the directory before it.
    testfs::writeFile(m_cwd / "data.zip", zip.substr(0, zip.size() - 30)); // the end of the central directory is gone
    testfs::writeFile(m_program, programWithZip(dataZip("inside")));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(m_resources.discoverWorkDir());
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string line = "ERROR: Unable to load archive '" + m_cwd.string() + "/data.zip': ";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // The wording of the reason is left open; the test only demands that some text follows the
    // colon.
    EXPECT_NE(log[at + line.size()], '\n') << "no reason given: " << log;
    EXPECT_EQ(m_resources.loadFile("init.lua"), initScript("inside"));
}

TEST_F(ResourceDiscovery, NothingFoundIsFatal)
{
    setupWriteDir();
    // EXPECT_DEATH matches a regular expression, so the parentheses and the dot are escaped.
    EXPECT_DEATH(m_resources.discoverWorkDir(), "Unable to find working directory \\(or data\\.zip\\)");
}

TEST_F(ResourceDiscovery, ProgramDirectoryWithStartupScript)
{
    const auto bin = m_root.path() / "installed";
    std::filesystem::create_directories(bin);
    // PhysicsFS derives its base directory from the running executable, so the test binary itself
    // has to be copied and run from the new folder.
    std::filesystem::copy_file("/proc/self/exe", bin / "client");
    testfs::writeFile(bin / "init.lua", initScript("installed"));
    // The child starts in the empty m_cwd, so the init.lua beside the copied program is the only
    // one it can find.
    const std::string command = "cd '" + m_cwd.string() + "' && VK_RESOURCES_PROGRAM_DIR_CHILD=1 XDG_DATA_HOME='" +
                                m_xdg.string() + "' '" + (bin / "client").string() + "' > child.log 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testfs::readFile(m_cwd / "child.log");
    EXPECT_THAT(testfs::readFile(m_cwd / "child.log"), HasSubstr("Found work dir at '" + bin.string() + "/'"));
}

TEST_F(ResourceDiscovery, ArchiveAppendedToTheProgramFile)
{
    const std::string zip = dataZip("inside");
    ASSERT_EQ(zip[4], 20); // the version needed by a deflated first entry, which the scan looks for
    testfs::writeFile(m_program, programWithZip(zip));
    EXPECT_TRUE(m_resources.loadDataFromSelf());
    EXPECT_TRUE(m_resources.isLoadedFromMemory());
    EXPECT_EQ(m_resources.loadFile("/init.lua"), initScript("inside"));

    // Loading again with the unmount option replaces the archive held in memory.
    testfs::writeFile(m_program, programWithZip(dataZip("newer")));
    EXPECT_TRUE(m_resources.loadDataFromSelf(true));
    EXPECT_EQ(m_resources.loadFile("/init.lua"), initScript("newer"));
    // A single entry shows that the first archive was unmounted and not merely covered by the
    // second.
    EXPECT_THAT(searchPath(), ElementsAre("memory_data.zip"));
}

TEST_F(ResourceDiscovery, ProgramFilesOutsideTheSizeLimitsAreNotScanned)
{
    const std::string zip = dataZip("inside");
    // At 1023 bytes the file is one byte short of the lower limit.
    testfs::writeFile(m_program, zip.substr(0, 1023));
    EXPECT_FALSE(m_resources.loadDataFromSelf());
    {
        // The inner scope closes the stream, so the archive is on disk before the file is
        // stretched.
        std::ofstream big(m_program, std::ios::binary | std::ios::trunc);
        big.write(zip.data(), std::streamsize(zip.size()));
    }
    // This is one byte more than 256 * 1024 * 1024 = 268435456. The archive sits at the start of
    // the file, so only the size check keeps it from being found.
    std::filesystem::resize_file(m_program, 268435457); // sparse
    EXPECT_FALSE(m_resources.loadDataFromSelf());
    // This file has an acceptable size but no archive appended, so here the scan itself has to
    // come up empty.
    testfs::writeFile(m_program, testfs::readFile("/bin/true"));
    EXPECT_FALSE(m_resources.loadDataFromSelf());
    EXPECT_FALSE(m_resources.isLoadedFromMemory());
    EXPECT_TRUE(searchPath().empty());
}

// The name is the quoted text after APP_NAME, with at least one character before the quote. That
// character need not be "=": spaces alone lead to "far", while APP_NAME directly followed by the
// quote gives the default. A name of 29 characters is accepted and one of 30 is not, an empty name
// makes the search go on to the next APP_NAME, and a missing closing quote ends the name at the
// end of the text.
TEST(CompactName, TakenFromTheStartupScriptText)
{
    const std::string name29(29, 'n');
    const struct {
        std::string script;
        std::string name;
    } cases[] = {
        {"APP_NAME = \"velda\"", "velda"},
        {"-- APP_NAME is set below\nAPP_NAME = \"velda\"", "velda"},
        {"APP_NAME=\"" + name29 + "\"", name29},
        {"APP_NAME=\"" + name29 + "n\"", "quillonqx"},
        {"APP_NAME = \"\"", "quillonqx"},
        {"APP_NAME = \"\" APP_NAME = \"second\"", "second"},
        {"APP_NAME\"velda\"", "quillonqx"},
        {"APP_NAME = \"open", "open"},
        {"NAME = \"velda\"", "quillonqx"},
        {"", "quillonqx"},
        {std::string(2'000'000, ' ') + "APP_NAME" + std::string(2'000'000, ' ') + "\"far\"", "far"},
    };
    // Only the first 60 characters are printed, because one of the scripts is over four million
    // characters long.
    for(const auto& c : cases)
        EXPECT_EQ(findCompactName(c.script), c.name) << c.script.substr(0, 60);
}

TEST_F(ResourceDiscovery, CompactNameIsReadBeforeAnySetUp)
{
    // Each step adds a source that outranks those already there, and none is removed: data.zip
    // beats the default, a plain init.lua beats data.zip, and the archive inside the program beats
    // both. The name changes from call to call, so it is read afresh each time.
    EXPECT_EQ(m_resources.getCompactName(), "quillonqx");

    testfs::writeFile(m_cwd / "data.zip", dataZip("zipped"));
    EXPECT_EQ(m_resources.getCompactName(), "zipped");

    testfs::writeFile(m_cwd / "init.lua", initScript("plain"));
    EXPECT_EQ(m_resources.getCompactName(), "plain");

    testfs::writeFile(m_program, programWithZip(dataZip("inside")));
    EXPECT_EQ(m_resources.getCompactName(), "inside");

    // Looking up the name must leave no trace: nothing stays mounted and no archive counts as
    // loaded.
    EXPECT_TRUE(searchPath().empty());
    EXPECT_FALSE(m_resources.isLoadedFromMemory());
}
