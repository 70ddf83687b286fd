#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <framework/core/installjournal.h>

#include "update_fixture.h"

using ::testing::HasSubstr;
using testfs::readFile;
using testfs::writeFile;
namespace fs = std::filesystem;

namespace {

// Every file and folder under a folder, files with their bytes, by relative path.
using Tree = std::map<std::string, std::string>;
constexpr char folderMark[] = "(folder)";

Tree treeOf(const fs::path& root)
{
    Tree tree;
    for(const auto& entry : fs::recursive_directory_iterator(root))
        tree[fs::relative(entry.path(), root).string()] = entry.is_directory() ? folderMark : readFile(entry.path());
    return tree;
}

void restoreTree(const fs::path& root, const Tree& tree)
{
    for(const auto& entry : fs::directory_iterator(root))
        fs::remove_all(entry.path());
    for(const auto& [name, bytes] : tree) { // parents sort before their entries
        if(bytes == folderMark)
            fs::create_directory(root / name);
        else
            writeFile(root / name, bytes);
    }
}

// An in-place update of two files and a new one two new folders deep, killed at
// every change it makes to the disk, and its recovery killed at every change
// of its own; each time the next start must see all old files or all new ones.
class KilledUpdate : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        runEncrypted();
        // "b.lua.tmp" is the user's, not listed; "modules/a.lua.tmp" is listed beside "modules/a.lua".
        m_old = {{"b.lua", "old b"},
                 {"b.lua.tmp", "the user's"},
                 {"modules", folderMark},
                 {"modules/a.lua", "old a"},
                 {"modules/a.lua.tmp", "old a.lua.tmp"}};
        m_new = {{"b.lua", "new b"},
                 {"b.lua.tmp", "the user's"},
                 {"modules", folderMark},
                 {"modules/a.lua", "new a"},
                 {"modules/a.lua.tmp", "new a.lua.tmp"},
                 {"modules/fresh", folderMark},
                 {"modules/fresh/deep", folderMark},
                 {"modules/fresh/deep/c.lua", "new c"}};
        offerSigned({{"modules/a.lua", "new a"},
                     {"modules/a.lua.tmp", "new a.lua.tmp"},
                     {"b.lua", "new b"},
                     {"modules/fresh/deep/c.lua", "new c"}});
        restoreTree(m_cwd, m_old);
    }

    UpdateOutcome install()
    {
        return m_resources.installInPlace({"b.lua", "/modules/a.lua", "modules/a.lua.tmp", "modules/fresh/deep/c.lua"});
    }
    // The next start: the recovery, then what it says logged.
    void startAgain()
    {
        for(const auto& [level, message] : ResourceManager().completeInterruptedUpdate())
            g_logger.log(level, message);
    }

    Tree m_old;
    Tree m_new;
};

TEST_F(KilledUpdate, EveryKillPointLeavesTheOldFilesOrTheNewOnes)
{
    // What the next start says, by stop: nothing while no journal is in place,
    // then that it undid the update, then (once committed) that it completed it.
    enum Said { Nothing, Undone, Completed };
    std::vector<Said> said;
    int recoveryPoints = 0;
    for(int step = 0;; ++step) {
        SCOPED_TRACE("install stopped at step " + std::to_string(step));
        restoreTree(m_cwd, m_old);
        if(runsThroughUnlessStoppedAt(step, [&] { install(); })) {
            EXPECT_EQ(treeOf(m_cwd), m_new);
            break;
        }
        const Tree stopped = treeOf(m_cwd);
        const std::string log = stdoutOf([&] { startAgain(); });
        said.push_back(log.empty() ? Nothing : log.find("was undone") != std::string::npos ? Undone : Completed);
        if(said.back() == Completed) {
            EXPECT_THAT(log, HasSubstr("An interrupted update was completed"));
        }
        EXPECT_EQ(treeOf(m_cwd), said.back() == Completed ? m_new : m_old);

        // The recovery itself stopped at each of its steps, then a start that runs it through.
        for(int again = 0;; ++again) {
            SCOPED_TRACE("recovery stopped at step " + std::to_string(again));
            restoreTree(m_cwd, stopped);
            const bool through = runsThroughUnlessStoppedAt(again, [&] { startAgain(); });
            stdoutOf([&] { startAgain(); });
            EXPECT_EQ(treeOf(m_cwd), said.back() == Completed ? m_new : m_old);
            if(through)
                break;
            ++recoveryPoints;
        }
    }
    EXPECT_TRUE(std::is_sorted(said.begin(), said.end()));
    EXPECT_EQ(said.front(), Nothing);
    EXPECT_NE(std::find(said.begin(), said.end(), Undone), said.end());
    EXPECT_EQ(said.back(), Completed);
    EXPECT_GE(said.size(), 20u);
    std::cout << "kill points: " << said.size() << " in the install, " << recoveryPoints << " in its recoveries\n";
}

// A client paused at each change its install makes to the disk while a second
// client starts and tries the same install: the second touches nothing, says
// why, and the first then completes its install whole.
TEST_F(KilledUpdate, ASecondClientLeavesARunningInstallAlone)
{
    int trials = 0;
    for(int step = 0;; ++step) {
        SCOPED_TRACE("first client paused at step " + std::to_string(step));
        restoreTree(m_cwd, m_old);
        int paused[2];
        int resume[2];
        ASSERT_EQ(pipe(paused), 0);
        ASSERT_EQ(pipe(resume), 0);
        const pid_t first = fork();
        if(first == 0) {
            close(paused[0]);
            close(resume[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            int steps = 0;
            installjournal::setStepHook([&] {
                if(steps++ != step)
                    return;
                char go = 0;
                if(write(paused[1], "p", 1) != 1 || read(resume[0], &go, 1) != 1)
                    _exit(3);
            });
            const UpdateOutcome outcome = install();
            _exit(outcome.errors.empty() && !outcome.refused ? 0 : 4);
        }
        close(paused[1]);
        close(resume[0]);
        char mark = 0;
        const bool isPaused = read(paused[0], &mark, 1) == 1;
        if(isPaused) {
            ++trials;
            const Tree during = treeOf(m_cwd);
            const std::string started = stdoutOf([&] { startAgain(); });
            EXPECT_THAT(started, HasSubstr("WARNING: Another client is installing an update in this folder"));
            EXPECT_EQ(treeOf(m_cwd), during);
            UpdateOutcome second;
            const std::string installing = stdoutOf([&] { second = install(); });
            EXPECT_TRUE(second.refused);
            EXPECT_THAT(installing, HasSubstr("Update refused, nothing installed: another client is installing"));
            EXPECT_EQ(treeOf(m_cwd), during);
            EXPECT_EQ(write(resume[1], "g", 1), 1);
        }
        close(paused[0]);
        close(resume[1]);
        int status = 0;
        waitpid(first, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(treeOf(m_cwd), m_new);
        if(!isPaused)
            break;
    }
    EXPECT_GE(trials, 20);
    std::cout << "two-client trials: " << trials << " pauses of the first client\n";
}

// A journal of the version that kept new bytes in "<name>.tmp" is still finished or undone.
TEST_F(KilledUpdate, AJournalOfTheEarlierVersionIsRecovered)
{
    const struct
    {
        const char* state;
        Tree expected;
        const char* said;
    } cases[] = {
        {"commit", {{"b.lua", "new b"}, {"modules", folderMark}, {"modules/a.lua", "new a"}}, "was completed: 2 files"},
        {"prepare", {{"b.lua", "old b"}, {"modules", folderMark}, {"modules/a.lua", "old a"}}, "was undone"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.state);
        restoreTree(m_cwd, {{"b.lua", "old b"},
                            {"b.lua.tmp", "new b"},
                            {"modules", folderMark},
                            {"modules/a.lua", "old a"},
                            {"modules/a.lua.tmp", "new a"}});
        writeFile(m_cwd / installjournal::JOURNAL_NAME,
                  std::string("update journal 1\n") + c.state + "\nfile b.lua\nfile modules/a.lua\n");
        EXPECT_THAT(stdoutOf([&] { startAgain(); }), HasSubstr(c.said));
        EXPECT_EQ(treeOf(m_cwd), c.expected);
    }
}

TEST_F(KilledUpdate, AJournalThatNamesAFileOutsideTheFolderIsDroppedUnused)
{
    writeFile(m_root.path() / "escape.lua", "outside");
    writeFile(m_root.path() / "escape.lua.tmp", "evil");
    for(const std::string& journal : {std::string("update journal 1\ncommit\nfile ../escape.lua\n"),
                                      std::string("update journal 1\ncommit\nfile b.lua\r\n"), std::string("garbage")}) {
        SCOPED_TRACE(journal);
        writeFile(m_cwd / installjournal::JOURNAL_NAME, journal);
        const std::string log = stdoutOf([&] { startAgain(); });
        EXPECT_THAT(log, HasSubstr("ERROR: update.journal"));
        EXPECT_EQ(treeOf(m_cwd), m_old);
    }
    EXPECT_EQ(readFile(m_root.path() / "escape.lua"), "outside");
}

} // namespace
