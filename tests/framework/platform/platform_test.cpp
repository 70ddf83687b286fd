/*
 * Checks the platform's answers against the same facts read directly from the system: process id,
 * user, directories, file times. The text parsers are fed fixed strings, so they do not depend on
 * the machine. Opening of addresses and folders is tested with a script that takes the opener's
 * place on PATH and records what it was given. Environment variables and the working directory
 * belong to the whole process, so each test that changes them puts them back.
 */
#include <framework/core/eventdispatcher.h>
#include <framework/platform/platform.h>
#include <framework/platform/programbitmap.h>
#include <framework/platform/systeminfotext.h>

#include "framework/core/tempdir.h"
#include "framework/core/testclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv
{
public:
    // The name is kept as a pointer and must outlive the object; a null value removes the variable
    // for the scope.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the change, because setenv may make the pointer from
        // getenv invalid.
        if(const char* old = std::getenv(name))
            m_old = old;
        if(value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if(m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(SystemInfoText, ReadsTheSystemFiles)
{
    // The first "model name" line wins and the space at its end is cut off.
    EXPECT_EQ(systeminfo::cpuModelName("processor\t: 0\nvendor_id\t: X\nmodel name\t: Some CPU @ 3.00GHz \n"
                                       "processor\t: 1\nmodel name\t: Other\n"),
              "Some CPU @ 3.00GHz");
    EXPECT_EQ(systeminfo::cpuModelName("processor : 0\n"), "");

    EXPECT_EQ(systeminfo::osReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    // NAME is used when there is no PRETTY_NAME.
    EXPECT_EQ(systeminfo::osReleaseName("ID=x\nNAME=Plain\n"), "Plain");
    EXPECT_EQ(systeminfo::osReleaseName(""), "");

    // The resident pages are the second number; text without one gives 0.
    EXPECT_EQ(systeminfo::statmResidentPages("2000 345 100 1 0 50 0\n"), 345u);
    EXPECT_EQ(systeminfo::statmResidentPages("2000"), 0u);
}

TEST(SystemInfoText, HardwareAddressesAndFileTimes)
{
    const unsigned char ethernet[8] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xEE, 0xEE};
    // The text has 16 digits for either length: 6 bytes give 12 digits and are filled up with
    // zeros. The 0xEE bytes show that nothing past the given length is read.
    EXPECT_EQ(systeminfo::hardwareAddressText(ethernet, 6), "001a2b3c4d5e0000");
    EXPECT_EQ(systeminfo::hardwareAddressText(ethernet, 8), "001a2b3c4d5eeeee");

    // The count starts in 1601, which is 11644473600 seconds before 1970, in steps of 100
    // nanoseconds: 11644473600 * 10000000 = 116444736000000000.
    EXPECT_EQ(systeminfo::unixTimeToFileTime(0, 0), 116444736000000000);
    // One second adds 10000000 steps, and 999 nanoseconds add 999 / 100 = 9, rounded down.
    EXPECT_EQ(systeminfo::unixTimeToFileTime(1, 999), 116444736010000009);
}

TEST(Platform, AnswersThisMachinesValues)
{
    EXPECT_EQ(g_platform.getProcessId(), getpid());
    EXPECT_FALSE(g_platform.getCPUName().empty());
    EXPECT_FALSE(g_platform.getOSName().empty());

    const double total = g_platform.getTotalSystemMemory();
    const double used = g_platform.getMemoryUsage();
    // The lower bound of one mebibyte catches an answer in pages or kilobytes, which would be far
    // smaller for a little program.
    EXPECT_GT(used, 1 << 20);
    EXPECT_GT(total, used);

    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(g_platform.getUserName(), user->pw_name);

    const std::vector<std::string> macs = g_platform.getMacAddresses();
    // A machine without network hardware gives an empty list, which passes this check and both
    // loops.
    EXPECT_TRUE(std::is_sorted(macs.begin(), macs.end()));
    for(const std::string& mac : macs)
        EXPECT_EQ(mac.find_first_not_of("0123456789abcdef"), std::string::npos) << mac;
    for(const std::string& mac : macs)
        EXPECT_EQ(mac.size(), 16u) << mac;

    // The words already in the vector must not stay in front: afterwards the first entry has to be
    // this program's own path.
    std::vector<std::string> args{"left", "as", "is"};
    g_platform.readCommandLineArgs(args);
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args[0].find("test_platform"), std::string::npos) << args[0];
}

// This program links no splash image, like a client built without one.
TEST(Platform, ProgramWithoutBitmapsFindsNone)
{
    EXPECT_TRUE(findProgramBitmap(105).empty());
}

TEST(Platform, PathsEndInOneSlash)
{
    {
        ScopedEnv tmp("TMPDIR", "/var/tmp");
        EXPECT_EQ(g_platform.getTempPath(), "/var/tmp/");
    }
    {
        ScopedEnv tmp("TMPDIR", nullptr);
        EXPECT_EQ(g_platform.getTempPath(), "/tmp/");
    }

    TempDir dir;
    const std::string folder = dir.file("");
    // With a null buffer getcwd allocates the result, which is freed below.
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    const std::string current = g_platform.getCurrentDir();
    // Goes back before the check, so the process does not stand in the temporary folder when that
    // is removed.
    ASSERT_EQ(chdir(old), 0);
    std::free(old);
    // The system reports the working directory with symbolic links resolved, so the expected path
    // is resolved too.
    EXPECT_EQ(current, std::filesystem::canonical(folder).string() + "/");
}

TEST(Platform, FileModificationTimeIn100NanosecondsSince1601)
{
    TempDir dir;
    const std::string file = dir.file("stamp.txt");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // stat reads its time.
    std::ofstream(file) << "x";
    struct stat info{};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(g_platform.getFileModificationTime(file),
              (info.st_mtim.tv_sec + 11644473600LL) * 10000000 + info.st_mtim.tv_nsec / 100);
    EXPECT_EQ(g_platform.getFileModificationTime(dir.file("missing.txt")), 0);
}

TEST(Platform, NoWindowIsFoundWithoutADisplay)
{
    ScopedEnv display("DISPLAY", nullptr);
    EXPECT_FALSE(g_platform.isProcessRunning("anything"));
}

// A fake xdg-open first on PATH writes its argument count and words to a file.
class PlatformOpenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string script = dir.file("xdg-open");
        // The script writes to a ".part" file and then renames it, so the record appears in one
        // step and received() cannot read half of it.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".part' && mv '" << record
                              << ".part' '" << record << "'\n";
        chmod(script.c_str(), 0755);
        // The old PATH stays behind the folder because the script needs mv. The joined string may
        // be temporary, as setenv copies it.
        path.emplace("PATH", (dir.file("") + ":" + std::getenv("PATH")).c_str());
    }

    // What the fake received, "" when it did not run within a few seconds.
    std::string received(std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        // The opener runs as a process of its own, so its record is waited for. This is real time,
        // which a TestClock does not move.
        const auto end = std::chrono::steady_clock::now() + wait;
        while(!std::filesystem::exists(record) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return readFile(record);
    }

    // The order of these members matters: record is built from dir, and path is destroyed first,
    // so PATH is restored before the folder goes.
    TempDir dir;
    const std::string record = dir.file("received.txt");
    std::optional<ScopedEnv> path;
};

TEST_F(PlatformOpenTest, WebAddressReachesTheOpenerAsOneArgument)
{
    // A shell would split this text at the space, ";" and "&" and run the "$(id)". The count of 1
    // shows that it arrives whole.
    const std::string url = "https://example.com/a b?q=1;touch x&y=$(id)";
    EXPECT_TRUE(g_platform.openUrl(url, true));
    EXPECT_EQ(received(), "1\n" + url + "\n");
}

TEST_F(PlatformOpenTest, RefusesAddressesThatAreNotWebOrMail)
{
    for(const std::string url : {"file:///etc/passwd", "/etc/passwd", "--help", "javascript:alert(1)", "https://x\ny", ""})
        EXPECT_FALSE(g_platform.openUrl(url, true)) << url;
    // A refusal is reported at once even when the opening itself would be deferred.
    EXPECT_FALSE(g_platform.openUrl("file:///etc/passwd", false));
    // The scheme is matched without regard to case, and the address is passed on as written.
    EXPECT_TRUE(g_platform.openUrl("MAILTO:someone@example.com", true));
    EXPECT_EQ(received(), "1\nMAILTO:someone@example.com\n");
}

TEST_F(PlatformOpenTest, OpensOnlyExistingDirectories)
{
    EXPECT_FALSE(g_platform.openDir(dir.file("missing"), true));
    // This path exists but is a file, so it is refused as well.
    EXPECT_FALSE(g_platform.openDir(dir.file("xdg-open"), true));
    // A relative name that starts with a dash could be read as an option; the opener must receive
    // the absolute path.
    std::filesystem::create_directory(dir.file("-folder"));
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.file("").c_str()), 0);
    const bool opened = g_platform.openDir("-folder", true);
    ASSERT_EQ(chdir(old), 0);
    std::free(old);
    EXPECT_TRUE(opened);
    EXPECT_EQ(received(), "1\n" + dir.file("-folder") + "\n");
}

TEST_F(PlatformOpenTest, DeferredOpeningRuns50MillisecondsLaterOnTheDispatcher)
{
    TestClock clock;
    EXPECT_TRUE(g_platform.openUrl("http://example.com/", false));
    clock.advanceMillis(49);
    g_dispatcher.poll();
    // Nothing can signal that the opener did not run, so this waits a short real time and expects
    // no record.
    EXPECT_EQ(received(std::chrono::milliseconds(100)), "");
    clock.advanceMillis(1);
    g_dispatcher.poll();
    EXPECT_EQ(received(), "1\nhttp://example.com/\n");
}
