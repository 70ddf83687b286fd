/*
 * Drives Logger through its public calls and checks the places a message can reach: standard
 * output, the log file, the kept history and the callback. A logged message reaches the callback
 * through an event on g_dispatcher, so tests poll before they expect a delivery. fireOldMessages
 * instead calls the callback directly while the logger's lock is held; history and HeldLogger
 * build on that. Standard output is captured around the logging calls, and whatever ends the
 * process runs in the child of a death test.
 */
#include "tempdir.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <future>
#include <iomanip>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A logger that takes what it posted with it: the deliveries it left on
// g_dispatcher hold it, and run (delivering nothing) before it goes.
class TestLogger : public Logger
{
public:
    // The callback goes first, so the deliveries run by the poll find none. The poll has to happen
    // here because the Logger base is still whole while this body runs; a delivery run any later
    // would use a destroyed logger.
    ~TestLogger()
    {
        setOnLog(nullptr);
        g_dispatcher.poll();
    }
};

struct Delivered
{
    Fw::LogLevel level;
    std::string text;
};

// Collects the kept messages through a callback of its own, which fireOldMessages calls before it
// returns, so no poll is needed. It replaces the callback the logger had and leaves none behind,
// since the lambda refers to the local vector.
std::vector<Delivered> history(Logger& logger)
{
    std::vector<Delivered> messages;
    logger.setOnLog([&](Fw::LogLevel level, const std::string& text, int64_t) { messages.push_back({level, text}); });
    logger.fireOldMessages();
    logger.setOnLog(nullptr);
    return messages;
}

// A file that cannot be opened reads as empty text; the test of the exact bound relies on this
// where no FILE.1 is expected.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void drainDispatcher()
{
    g_dispatcher.poll();
}

// The line a log file gets where a run begins: "---- log opened 2026-12-28 17:10:22 +0100 ----".
const std::regex runStart(R"(---- log opened (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}) ----\n)");

// The file's text without its run-start lines.
std::string withoutRunStarts(const std::string& text)
{
    return std::regex_replace(text, runStart, "");
}

// Seconds between the run start's time and now.
long secondsFromNow(const std::string& when)
{
    std::tm local{};
    // The format ends before the zone offset, so the offset is ignored and the time is taken as
    // local. With tm_isdst at -1, mktime works out by itself whether daylight saving applies; the
    // zero left by the initialiser would mean that it does not.
    std::istringstream(when) >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    local.tm_isdst = -1;
    return std::labs(static_cast<long>(std::difftime(std::time(nullptr), std::mktime(&local))));
}

} // namespace

TEST(Logger, DebugMessagesGoNowhere)
{
    TestLogger logger;
    int delivered = 0;
    logger.setOnLog([&](Fw::LogLevel, const std::string&, int64_t) { ++delivered; });
    testing::internal::CaptureStdout();
    logger.debug("hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    drainDispatcher();
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(history(logger).empty());
}

TEST(Logger, WarningReachesStdoutFileHistoryAndCallback)
{
    TempDir dir;
    TestLogger logger;
    logger.setLogFile(dir.file("out.log"));
    std::vector<Delivered> delivered;
    logger.setOnLog([&](Fw::LogLevel level, const std::string& text, int64_t when) {
        EXPECT_GT(when, 1600000000);
        delivered.push_back({level, text});
    });

    testing::internal::CaptureStdout();
    logger.warning("low memory");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: low memory\n");
    EXPECT_EQ(withoutRunStarts(readFile(dir.file("out.log"))), "WARNING: low memory\n");
    EXPECT_TRUE(delivered.empty()) << "the callback runs on the dispatcher, not inside log";

    drainDispatcher();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].level, Fw::LogWarning);
    EXPECT_EQ(delivered[0].text, "WARNING: low memory");
}

TEST(Logger, PrefixesEachLevel)
{
    TestLogger logger;
    testing::internal::CaptureStdout();
    logger.info("i");
    logger.log(Fw::LogWarning, "w");
    logger.error("e");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "i\nWARNING: w\nERROR: e\n");
}

TEST(Logger, KeepsTheLastThousandMessagesOldestFirst)
{
    TestLogger logger;
    testing::internal::CaptureStdout();
    // One message more than the history holds: "0" falls out, and "1" to "1000" remain.
    for(int i = 0; i < 1001; ++i)
        logger.info(std::to_string(i));
    testing::internal::GetCapturedStdout();
    const std::vector<Delivered> messages = history(logger);
    ASSERT_EQ(messages.size(), 1000u);
    EXPECT_EQ(messages.front().text, "1");
    EXPECT_EQ(messages.back().text, "1000");
}

TEST(Logger, MessageLoggedWithoutCallbackIsOnlyReplayed)
{
    TestLogger logger;
    testing::internal::CaptureStdout();
    logger.info("early");
    testing::internal::GetCapturedStdout();

    std::vector<std::string> delivered;
    logger.setOnLog([&](Fw::LogLevel, const std::string& text, int64_t) { delivered.push_back(text); });
    // A delivery queued by the earlier info call would reach the new callback in this poll, so an
    // empty list shows that setting a callback brings back nothing by itself.
    drainDispatcher();
    EXPECT_TRUE(delivered.empty());
    logger.fireOldMessages();
    EXPECT_EQ(delivered, std::vector<std::string>{"early"});
}

TEST(Logger, CallbackRemovedBeforeTheEventRunsIsNotCalled)
{
    TestLogger logger;
    int delivered = 0;
    logger.setOnLog([&](Fw::LogLevel, const std::string&, int64_t) { ++delivered; });
    testing::internal::CaptureStdout();
    logger.info("x");
    testing::internal::GetCapturedStdout();
    // The delivery is already queued here. It has to look for the callback when it runs, not keep
    // the one that was set when the message was logged.
    logger.setOnLog(nullptr);
    drainDispatcher();
    EXPECT_EQ(delivered, 0);
}

// A callback that throws is dropped after one report, which it never gets;
// the lines a callback logs are not given back to it.
TEST(Logger, ACallbackNeverFeedsItself)
{
    struct Case
    {
        const char* name;
        bool throws;
        int calls;
        int reports;
    };
    // The throwing callback is called for "first", reported once and dropped, so "second" finds
    // none: one call, one report. The logging callback stays and is called for both messages, but
    // not for the two lines it logs itself: two calls, no report.
    for(const Case& c : {Case{"throwing", true, 1, 1}, Case{"logging", false, 2, 0}}) {
        SCOPED_TRACE(c.name);
        TestLogger logger;
        int calls = 0;
        logger.setOnLog([&](Fw::LogLevel, const std::string&, int64_t) {
            ++calls;
            logger.info("logged by the callback");
            if(c.throws)
                throw std::runtime_error("the callback broke");
        });
        int lastPollEvents = -1;
        // The sink belongs to the global dispatcher and refers to a local variable, so it must be
        // taken off again before the test ends. The start value of -1 tells a poll that counted no
        // events from no poll at all.
        g_dispatcher.setEventCountSink([&](int events) { lastPollEvents = events; });
        testing::internal::CaptureStdout();
        logger.info("first");
        // The first poll runs the delivery; the later ones would run whatever the callback's own
        // lines had queued. A callback that fed itself would keep the last count above zero.
        for(int i = 0; i < 3; ++i)
            drainDispatcher();
        EXPECT_EQ(lastPollEvents, 0) << "the dispatcher empties";
        logger.info("second");
        drainDispatcher();
        const std::string output = testing::internal::GetCapturedStdout();
        g_dispatcher.setEventCountSink(nullptr);
        EXPECT_EQ(calls, c.calls);
        size_t reports = 0;
        for(size_t at = output.find("ERROR: the callback broke"); at != std::string::npos; at = output.find("ERROR: the callback broke", at + 1))
            ++reports;
        EXPECT_EQ(reports, static_cast<size_t>(c.reports)) << output;
    }
}

TEST(Logger, ACallbackThatThrowsStopsTheReplay)
{
    TestLogger logger;
    testing::internal::CaptureStdout();
    logger.info("one");
    logger.info("two");
    int calls = 0;
    logger.setOnLog([&](Fw::LogLevel, const std::string&, int64_t) {
        ++calls;
        throw std::runtime_error("replay broke");
    });
    // The first replay breaks at "one", so "two" is not delivered and the callback is removed. The
    // second replay then finds no callback, and the count stays at one.
    logger.fireOldMessages();
    logger.fireOldMessages();
    drainDispatcher();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(output, "one\ntwo\nERROR: replay broke\nThe log callback is removed: later messages no longer reach it.\n");
}

TEST(Logger, KeepsTheTailOfTheOldLogAndAppends)
{
    TempDir dir;
    const std::string path = dir.file("old.log");
    // The letters repeat every 26 bytes, so a tail cut a few bytes off would not compare equal. Of
    // the 250000 bytes, getLastLog gives the last 100000, from offset 150000 on, while the file
    // itself keeps them all.
    std::string old(250000, '\0');
    for(size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary) << old;

    TestLogger logger;
    logger.setLogFile(path);
    EXPECT_EQ(logger.getLastLog(), old.substr(150000));
    testing::internal::CaptureStdout();
    logger.info("new line");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(withoutRunStarts(readFile(path)), old + "new line\n");
}

TEST(Logger, EachRunOfTheLogBeginsWithItsDateAndTime)
{
    TempDir dir;
    const std::string path = dir.file("runs.log");
    // The logger is destroyed at the end of each round, so the second one opens a file that
    // already holds a run, and has to append its own start line.
    for(const char* line : {"first run", "second run"}) {
        TestLogger logger;
        logger.setLogFile(path);
        testing::internal::CaptureStdout();
        logger.info(line);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(line) + "\n") << "the run start goes to the file only";
    }
    const std::string text = readFile(path);
    std::vector<std::string> starts;
    for(auto it = std::sregex_iterator(text.begin(), text.end(), runStart); it != std::sregex_iterator(); ++it)
        starts.push_back((*it)[1]);
    ASSERT_EQ(starts.size(), 2u) << text;
    EXPECT_EQ(text, "---- log opened " + starts[0] + " ----\nfirst run\n---- log opened " + starts[1] + " ----\nsecond run\n");
    for(const std::string& when : starts)
        EXPECT_LT(secondsFromNow(when), 120) << when;
}

// A line that comes again and again in a row goes to the file once, then its
// count; standard output gets every line unless collapsing is asked for; the
// history and the callback get every message.
TEST(Logger, LinesRepeatedInARowAreWrittenOnceWithTheirCount)
{
    struct Case
    {
        std::vector<std::pair<Fw::LogLevel, std::string>> messages;
        std::string written;
    };
    // The count leaves out the line already written: three times "bad" gives one line and "2 more
    // times". A single repeat is written out as it is, with no count line. The level belongs to
    // the comparison, so an info and a warning with the same text are no repeat, and neither are
    // equal lines with another one between them.
    const std::vector<Case> cases = {
        {{{Fw::LogError, "bad"}, {Fw::LogError, "bad"}, {Fw::LogError, "bad"}, {Fw::LogInfo, "next"}},
         "ERROR: bad\n(the line above was repeated 2 more times)\nnext\n"},
        {{{Fw::LogInfo, "twice"}, {Fw::LogInfo, "twice"}, {Fw::LogInfo, "next"}}, "twice\ntwice\nnext\n"},
        {{{Fw::LogInfo, "a"}, {Fw::LogInfo, "b"}, {Fw::LogInfo, "a"}}, "a\nb\na\n"},
        {{{Fw::LogInfo, "same"}, {Fw::LogWarning, "same"}}, "same\nWARNING: same\n"},
        // A run still going when the logger ends gets its count all the same.
        {{{Fw::LogInfo, "to the end"}, {Fw::LogInfo, "to the end"}, {Fw::LogInfo, "to the end"}},
         "to the end\n(the line above was repeated 2 more times)\n"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.written);
        TempDir dir;
        // Held in an optional so that it can be destroyed in mid-test: a run of repeats still open
        // gets its count only when the logger ends, and the file is read after that.
        std::optional<TestLogger> logger(std::in_place);
        logger->setLogFile(dir.file("out.log"));
        testing::internal::CaptureStdout();
        std::string everyLine;
        for(const auto& [level, text] : c.messages) {
            logger->log(level, text);
            everyLine += (level == Fw::LogError ? "ERROR: " : level == Fw::LogWarning ? "WARNING: " : "") + text + "\n";
        }
        // Asked for before the reset, as the history goes with the logger.
        EXPECT_EQ(history(*logger).size(), c.messages.size());
        logger.reset();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), everyLine);
        EXPECT_EQ(withoutRunStarts(readFile(dir.file("out.log"))), c.written);

        // Asked to, standard output that is not a terminal (here a file) gets what the file gets.
        logger.emplace();
        logger->setStdoutRepeatsCollapsed(true);
        testing::internal::CaptureStdout();
        for(const auto& [level, text] : c.messages)
            logger->log(level, text);
        // The reset comes before the capture is read, so that the count of a run still open is in
        // the output too.
        logger.reset();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written);
    }
}

TEST(Logger, ATerminalShowsEveryRepeatedLine)
{
    int terminal = -1, side = -1;
    // What is written to side can be read from terminal. Standard output is pointed at side, so
    // the logger finds a terminal there.
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    termios mode{};
    tcgetattr(side, &mode);
    // Raw mode turns off output processing, which would otherwise turn each "\n" into "\r\n" and
    // break the comparison.
    cfmakeraw(&mode);
    tcsetattr(side, TCSANOW, &mode);
    // Text still buffered from earlier must go to the old standard output, not into the terminal.
    // The same flush before the switch back keeps the logger's lines out of the real output.
    std::cout.flush();
    const int savedStdout = dup(STDOUT_FILENO);
    dup2(side, STDOUT_FILENO);
    {
        // The logger lives in a block of its own, so a count written by its destructor would still
        // land in the terminal and be seen.
        TestLogger logger;
        logger.setStdoutRepeatsCollapsed(true);
        for(int i = 0; i < 3; ++i)
            logger.error("again");
        logger.info("next");
    }
    std::cout.flush();
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    // The last descriptor of this end closes here, as standard output was switched back above.
    // Once the buffered text has been read, read then fails instead of waiting, which ends the
    // loop below.
    close(side);
    std::string shown;
    char buffer[256];
    for(ssize_t got; (got = read(terminal, buffer, sizeof(buffer))) > 0;)
        shown.append(buffer, static_cast<size_t>(got));
    close(terminal);
    EXPECT_EQ(shown, "ERROR: again\nERROR: again\nERROR: again\nnext\n");
}

TEST(Logger, RepeatCountGoesToTheFileTheLineWentTo)
{
    TempDir dir;
    TestLogger logger;
    logger.setLogFile(dir.file("first.log"));
    testing::internal::CaptureStdout();
    for(int i = 0; i < 5; ++i)
        logger.info("flood");
    // Changing the file ends the run of repeats: five lines make one and "4 more times" in the
    // first file. The sixth is written out in the second file, although it equals the line before
    // it.
    logger.setLogFile(dir.file("second.log"));
    logger.info("flood");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(withoutRunStarts(readFile(dir.file("first.log"))), "flood\n(the line above was repeated 4 more times)\n");
    EXPECT_EQ(withoutRunStarts(readFile(dir.file("second.log"))), "flood\n");
}

// Past its bound the log goes on in a new file; the full one is kept once, as FILE.1.
TEST(Logger, LogFileIsBoundedKeepingOneOlderCopy)
{
    TempDir dir;
    const std::string path = dir.file("big.log");
    const std::string older = path + ".1";
    const std::string filler(999, 'x');
    // Six digits, 999 filler bytes and the newline make 1006 bytes. The numbers start at 100000 so
    // that all of them have six digits and every line is equally long.
    const size_t lineBytes = 6 + filler.size() + 1;
    std::ofstream(older) << "an older copy\n";

    TestLogger logger;
    logger.setLogFile(path);
    testing::internal::CaptureStdout();
    // Enough to fill the file twice and begin a third. With a bound of 4194304 bytes this is 8398
    // lines; 4169 of them fit in a file, so 60 are left for the last one. The first file's lines
    // are gone by then, as only one older copy is kept.
    const int lines = static_cast<int>(LogFileLimit / 1000) * 2 + 10;
    for(int i = 0; i < lines; ++i)
        logger.info(std::to_string(100000 + i) + filler);
    testing::internal::GetCapturedStdout();

    const std::string current = readFile(path), previous = readFile(older);
    EXPECT_LE(current.size(), LogFileLimit);
    EXPECT_LE(previous.size(), LogFileLimit);
    // The file is changed only when the next line no longer fits, so less than one line's length
    // stays unused.
    EXPECT_GT(previous.size(), LogFileLimit - lineBytes);
    EXPECT_EQ(previous.find("an older copy"), std::string::npos);
    // Nothing lost between the two files, the last line in the current one.
    const std::string all = withoutRunStarts(previous + current);
    ASSERT_EQ(all.size() % lineBytes, 0u);
    // The first kept line tells how many were dropped before it. Added to the number of kept lines
    // this must give all of them, here 4169 + 4229 = 8398, so none is missing in between.
    const int first = std::stoi(all.substr(0, 6)) - 100000;
    EXPECT_EQ(first + static_cast<int>(all.size() / lineBytes), lines);
    EXPECT_EQ(current.substr(current.size() - lineBytes), std::to_string(100000 + lines - 1) + filler + "\n");
}

// A line that brings the file to exactly its bound stays in it; one byte
// more and the line begins the next file.
TEST(Logger, LogFileReachesExactlyItsBound)
{
    for(const std::uintmax_t over : {0u, 1u}) {
        SCOPED_TRACE(over);
        TempDir dir;
        const std::string path = dir.file("edge.log");
        TestLogger logger;
        logger.setLogFile(path);
        // The run start is written as soon as the file is set. It is read back rather than built
        // because its time is not known here.
        const std::string begun = readFile(path);
        // The 1 is for the newline. With over at 0, begun, line and newline add up to exactly the
        // bound. With over at 1 the line moves to a new file, which gets no run start of its own,
        // and FILE.1 holds nothing but begun.
        const std::string line(LogFileLimit - begun.size() - 1 + over, 'e');
        testing::internal::CaptureStdout();
        logger.info(line);
        testing::internal::GetCapturedStdout();
        // Compared whole, reported by size: the texts are 4 MiB long.
        const std::string current = readFile(path), previous = readFile(path + ".1");
        const std::string expectCurrent = over == 0 ? begun + line + "\n" : line + "\n";
        const std::string expectPrevious = over == 0 ? "" : begun;
        EXPECT_EQ(current.size(), expectCurrent.size());
        EXPECT_TRUE(current == expectCurrent);
        EXPECT_EQ(previous.size(), expectPrevious.size());
        EXPECT_TRUE(previous == expectPrevious);
    }
}

TEST(Logger, RunOnAFullLogBeginsANewFileAndKeepsTheTail)
{
    TempDir dir;
    const std::string path = dir.file("full.log");
    const std::string full(LogFileLimit, 'f');
    std::ofstream(path, std::ios::binary) << full;

    TestLogger logger;
    logger.setLogFile(path);
    testing::internal::CaptureStdout();
    logger.info("fresh");
    testing::internal::GetCapturedStdout();
    // The tail comes from the file as it was before it was moved to FILE.1, so the earlier run can
    // still be read although the current file is new.
    EXPECT_EQ(logger.getLastLog(), full.substr(full.size() - 100000));
    EXPECT_EQ(readFile(path + ".1"), full);
    EXPECT_EQ(withoutRunStarts(readFile(path)), "fresh\n");
}

TEST(Logger, LastLogOfAMissingFileIsEmpty)
{
    TempDir dir;
    TestLogger logger;
    logger.setLogFile(dir.file("fresh.log"));
    EXPECT_EQ(logger.getLastLog(), "");
}

TEST(Logger, UnwritableLogFileIsReportedAndLoggingGoesOn)
{
    TempDir dir;
    const std::string path = dir.file("missing/dir/out.log");
    TestLogger logger;
    testing::internal::CaptureStdout();
    // The folders in the path do not exist, so opening fails. The failure is logged as an error of
    // its own, and later lines still reach standard output.
    logger.setLogFile(path);
    logger.info("still here");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Unable to save log to '" + path + "'\nstill here\n");
}

TEST(Logger, LogFuncAppendsTheReducedFunctionName)
{
    struct Case
    {
        const char* function;
        const char* trailer;
    };
    // What stands before the qualified name (return type, static, calling convention) and from the
    // parameter list on is cut off. A bare name stays as it is, and an empty one adds no trailer
    // at all, not even the "at:" line.
    const Case cases[] = {
        {"void __cdecl Container::onUpdateItem(int, const ItemPtr &)", "\nat:\n\t[C++]: Container::onUpdateItem"},
        {"Container::onUpdateItem", "\nat:\n\t[C++]: Container::onUpdateItem"},
        {"static int Lua::call() const", "\nat:\n\t[C++]: Lua::call"},
        {"", ""},
    };
    for(const Case& c : cases) {
        TestLogger logger;
        testing::internal::CaptureStdout();
        logger.logFunc(Fw::LogError, "broken", c.function);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("ERROR: broken") + c.trailer + "\n") << c.function;
    }
}

TEST(Logger, LogFuncAddsTheScriptTracebackDuringBoundCalls)
{
    TestLogger logger;
    int callsInProgress = 0;
    // The first function tells how many bound calls are in progress, the second adds a traceback
    // to a message. At zero calls the second is left out; at one it is asked for level 1, and its
    // text comes before the C++ function name.
    logger.setScriptTrace({[&] { return callsInProgress; },
                           [](const std::string& message, int level) {
                               return message + "\nstack traceback:\n\tlevel " + std::to_string(level);
                           }});
    testing::internal::CaptureStdout();
    logger.logFunc(Fw::LogWarning, "m", "void f()");
    callsInProgress = 1;
    logger.logFunc(Fw::LogWarning, "m", "void f()");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: m\nat:\n\t[C++]: f\n"
              "WARNING: m\nstack traceback:\n\tlevel 1\nat:\n\t[C++]: f\n");
}

// Another thread holds the lock for as long as its replay callback is blocked.
class HeldLogger
{
public:
    // Returns only once the lock is held. The logger must have no history yet: the callback sets a
    // promise, which works once, so a second replayed message would make it throw.
    explicit HeldLogger(Logger& logger) : m_logger(logger)
    {
        testing::internal::CaptureStdout();
        // Gives the replay one message to deliver. It is logged before the callback is set, so no
        // delivery that could call the blocking callback again is queued.
        logger.info("seed");
        testing::internal::GetCapturedStdout();
        logger.setOnLog([this](Fw::LogLevel, const std::string&, int64_t) {
            m_holding.set_value();
            m_release.get_future().wait();
        });
        m_holder = std::thread([this] { m_logger.fireOldMessages(); });
        m_holding.get_future().wait();
    }
    // Must be called exactly once before the object goes: a second set_value would throw, and
    // destroying a thread that was not joined ends the process. After the join the replay is over
    // and the lock is free.
    void release()
    {
        m_release.set_value();
        m_holder.join();
    }

private:
    Logger& m_logger;
    std::promise<void> m_holding;
    std::promise<void> m_release;
    std::thread m_holder;
};

TEST(Logger, UnderContentionInfoIsDroppedWarningsAndErrorsWait)
{
    TestLogger logger;
    std::vector<std::string> delivered;
    {
        HeldLogger held(logger);
        testing::internal::CaptureStdout();
        logger.info("dropped");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // These two calls block until the lock is free, so they need a thread of their own while
        // this one goes on to release it.
        std::thread other([&] {
            logger.warning("kept warning");
            logger.error("kept error");
        });
        // The other thread now waits for the lock; give it time to get there.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // If the other thread has not reached the lock by now, its messages are logged without
        // waiting and the test still passes.
        held.release();
        other.join();
        // The callback refers to held and would set its promise a second time, so it is removed
        // before held goes and before anything is replayed or polled.
        logger.setOnLog(nullptr);
    }
    for(const Delivered& message : history(logger))
        delivered.push_back(message.text);
    EXPECT_EQ(delivered, (std::vector<std::string>{"seed", "WARNING: kept warning", "ERROR: kept error"}));
}

TEST(LoggerDeathTest, FatalEndsTheProcess)
{
    // Returning from fatal would end the child with 0 and fail the test. The text is looked for in
    // standard error, so the fatal message has to be written there as well.
    EXPECT_EXIT(
        {
            TestLogger logger;
            logger.fatal("cannot go on");
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "cannot go on");
}

TEST(LoggerDeathTest, ErrorEndsTheProcessOnlyInTestMode)
{
    // Each way to go wrong has its own code: 3 if the error is shown in a display, 0 if error
    // returns. Only 255 means that test mode ended the process without showing anything.
    EXPECT_EXIT(
        {
            TestLogger logger;
            logger.setTestMode(true);
            logger.setFatalErrorDisplay([](const std::string&) { std::_Exit(3); });
            logger.error("test failed");
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "");

    TestLogger logger;
    testing::internal::CaptureStdout();
    logger.error("not fatal");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: not fatal\n");
}

// With standard output and error on one terminal or file, the fatal line appears once.
TEST(LoggerDeathTest, FatalIsWrittenOnceWhereBothStreamsMeet)
{
    const auto once = [](const std::string& output) {
        const size_t first = output.find("said once");
        return first != std::string::npos && output.find("said once", first + 1) == std::string::npos;
    };
    // The child's standard output is pointed at its standard error, which the death test collects,
    // so a line written to both streams would be found twice.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            TestLogger logger;
            logger.fatal("said once");
        },
        testing::ExitedWithCode(255), testing::Truly(once));
}

TEST(LoggerDeathTest, FatalOutsideTestModeIsShown)
{
    // The display ends the child itself, with 7 if it was given the bare message without a level
    // prefix and 8 for other text.
    EXPECT_EXIT(
        {
            TestLogger logger;
            logger.setFatalErrorDisplay([](const std::string& message) { std::_Exit(message == "shown" ? 7 : 8); });
            logger.fatal("shown");
        },
        testing::ExitedWithCode(7), "");
}

TEST(LoggerDeathTest, FatalWaitsForALockHeldByAnotherThread)
{
    // In this style the child runs the test program afresh instead of going on from a fork, which
    // suits a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lock is free only after the releaser has run, so 255 together with the message shows
    // that fatal waited and then wrote its line. The releaser is detached because fatal does not
    // return and leaves no place to join it.
    EXPECT_EXIT(
        {
            TestLogger logger;
            HeldLogger held(logger);
            std::thread releaser([&] {
                // Gives fatal time to reach the lock while it is still held.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                held.release();
            });
            releaser.detach();
            logger.fatal("under contention");
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "under contention");
}
