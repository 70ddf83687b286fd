/*
 * Crashes forked child processes on purpose and checks what the crash handler leaves behind: the
 * report file, the log, the text on standard error and the way the process ended. The fixture
 * forks, sets up the handler in the child and keeps the wait status, and the tests then read the
 * files from the parent. A strict parser turns the report text into records, so a change to a line
 * of the format fails here. The last tests call the handler's building blocks directly, without a
 * crash.
 */
#include <framework/core/logger.h>
#include <framework/core/tempdir.h>
#include <framework/platform/crashexception.h>
#include <framework/platform/crashreport.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <regex.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that can't be opened gives an empty text, which parseReports turns into no reports.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A final newline adds no entry, but an empty line does: "a\n\n" gives "a" and "". The check for
// the empty line after a report relies on this.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for(std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// The groups of a whole-text match of a POSIX extended expression; an unmatched group is empty.
std::optional<std::vector<std::string>> match(const std::string& text, const std::string& pattern)
{
    regex_t expression;
    if(regcomp(&expression, ("^" + pattern + "$").c_str(), REG_EXTENDED) != 0) {
        ADD_FAILURE() << "bad pattern " << pattern;
        return std::nullopt;
    }
    // One more than the pattern's own groups, because entry 0 is the whole match.
    std::vector<regmatch_t> groups(expression.re_nsub + 1);
    const bool found = regexec(&expression, text.c_str(), groups.size(), groups.data(), 0) == 0;
    regfree(&expression);
    if(!found)
        return std::nullopt;
    std::vector<std::string> result;
    for(const regmatch_t& group : groups)
        result.push_back(group.rm_so < 0 ? "" : text.substr(group.rm_so, group.rm_eo - group.rm_so));
    return result;
}

bool matches(const std::string& text, const std::string& pattern) { return match(text, pattern).has_value(); }

// The faults, out of reach of the sanitizers' own checks so the signal comes through.
__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void writeThroughNull()
{
    // Volatile twice over: the pointer is read at run time, so the compiler can't see that it is
    // null, and the store can't be dropped.
    volatile int* volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline, no_sanitize_undefined)) void divideByZero()
{
    // Volatile operands keep the division from being worked out or removed at compile time.
    volatile int numerator = 7, zero = 0;
    volatile int result = numerator / zero;
    (void)result;
}

void abortProcess() { std::abort(); }

void executeTrap() { __builtin_trap(); }

// Depth starts at 0 and rises, so it doesn't meet -1 before the stack runs out. As the value is
// volatile, the compiler can't conclude that the recursion has no end.
volatile int recursionLimit = -1;

__attribute__((noinline)) int recurse(int depth)
{
    // At least 512 bytes a call, so a stack of 8 MiB is used up within 16384 calls. Reading the
    // array after the inner call keeps that call from becoming a jump that reuses the frame.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if(depth == recursionLimit)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

void overflowStack() { recursionLimit = recurse(0); }

// The join holds the main thread back, so the child can't reach its normal exit before the other
// thread faults.
void writeThroughNullOnAnotherThread() { std::thread(writeThroughNull).join(); }

// The defaults describe a crash while the main loop is running.
struct ChildSetup
{
    bool mainLoopEnded = false;
    bool stopping = false;
    std::string reportDirectory; // the test folder when empty
};

// A child process that installs the handler and then crashes; its standard
// output, standard error and log file stay in the folder.
struct CrashingChild : ::testing::Test
{
    TempDir folder;
    int status = 0;

    // All set-up happens in the child, so the handler, logger and redirected streams of the test
    // process stay as they were. The parent only waits and leaves the raw wait status in the
    // member, which a second run overwrites.
    void run(void (*crash)(), const ChildSetup& setup = {})
    {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if(pid == 0) {
            // No core files from crashes that are meant to happen.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // Opened with O_TRUNC, so after a second run these files hold the output of that run
            // alone.
            dup2(open(folder.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            dup2(open(folder.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            g_logger.setLogFile(folder.file("log.txt"));
            setCrashReportApplication("Velda", "1.2.3");
            setCrashReportDirectory(setup.reportDirectory.empty() ? folder.file("") : setup.reportDirectory);
            installCrashHandler();
            setCrashReportMainLoopEnded(setup.mainLoopEnded);
            setCrashReportStopping(setup.stopping);
            crash();
            // Reached only if the crash function returns; the status then shows a normal exit with
            // 0, which the tests reject. Unlike exit, this runs no exit handlers copied from the
            // parent, and the child leaves without destroying the folder the parent still needs.
            _exit(0);
        }
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }

    std::string reportPath() const { return folder.file("crashreport.log"); }
    std::string report() const { return readFile(reportPath()); }
    std::string log() const { return readFile(folder.file("log.txt")); }
    std::string errors() const { return readFile(folder.file("stderr.txt")); }
};

struct Frame
{
    int number;
    std::string module, symbol;
    unsigned long long address;
};

// A field whose line didn't match keeps its zero or empty value, so later comparisons fail as
// well.
struct Report
{
    std::string exception;
    unsigned long long exceptionAddress = 0;
    std::time_t crashDate = 0;
    std::vector<Frame> frames;
};

// Groups: number, module, symbol, offset, address.
std::optional<std::vector<std::string>> matchFrame(const std::string& line)
{
    auto groups = match(line, "    ([0-9]+): (Unknown|/[^([]+)(\\(([^()+]+)\\+(0|0x[0-9a-f]+)\\))? \\[0x([0-9A-F]{16})\\]");
    // The pattern has six groups, the third being the whole "(symbol+offset)" part. Dropping it
    // moves symbol, offset and address to 3, 4 and 5. The line "    2: Unknown
    // [0x0000000000000010]" gives "2", "Unknown", two empty texts and the sixteen digits.
    if(groups)
        groups->erase(groups->begin() + 3);
    return groups;
}

// Checks every line of each report in the file against its format.
std::vector<Report> parseReports(const std::string& text)
{
    std::vector<Report> reports;
    const std::vector<std::string> all = lines(text);
    std::size_t at = 0;
    while(at < all.size()) {
        Report report;
        // Past the end this gives a text that no format accepts, so a report cut short fails its
        // checks instead of reading beyond the vector.
        const auto next = [&]() { return at < all.size() ? all[at++] : std::string("<missing line>"); };
        EXPECT_EQ(next(), "== application crashed");
        EXPECT_EQ(next(), "app name: Velda");
        EXPECT_EQ(next(), "app version: 1.2.3");
        EXPECT_TRUE(matches(next(), "build compiler: [^ ].*"));
        // A one-digit day has a space in front, as in the compiler's __DATE__; the crash date
        // further down needs two digits.
        EXPECT_TRUE(matches(next(), "build date: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}"));
        EXPECT_TRUE(matches(next(), "build type: (Debug|Release|RelWithDebInfo|MinSizeRel)"));
        EXPECT_TRUE(matches(next(), "build revision: [^ ]+ \\(dev\\)"));

        const std::string date = next();
        std::tm local{};
        EXPECT_TRUE(matches(date, "crash date: [A-Z][a-z]{2} [0-9]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")) << date;
        if(strptime(date.c_str(), "crash date: %b %d %Y %H:%M:%S", &local)) {
            // The text is local time without a word on daylight saving, so mktime has to work that
            // out. With 0 the result would be an hour off in summer where clocks change.
            local.tm_isdst = -1;
            report.crashDate = std::mktime(&local);
        }

        const std::string exception = next();
        const auto name = match(exception, "exception: (.+) \\((SIG[A-Z]+)\\)");
        EXPECT_TRUE(name) << exception;
        // Joined again in the form used by the fault table, such as "Aborted (SIGABRT)".
        if(name)
            report.exception = (*name)[1] + " (" + (*name)[2] + ")";
        const std::string address = next();
        const auto where = match(address, "exception address: 0x([0-9a-f]{8,})");
        EXPECT_TRUE(where) << address;
        if(where)
            report.exceptionAddress = std::stoull((*where)[1], nullptr, 16);
        EXPECT_EQ(next(), "  backtrace:");

        // The frames run up to the first empty line. A line that doesn't parse is reported and
        // passed over; next() has already moved on, so the loop still ends.
        while(at < all.size() && !all[at].empty()) {
            const std::string line = next();
            const auto frame = matchFrame(line);
            if(!frame) {
                ADD_FAILURE() << "stack line: " << line;
                continue;
            }
            report.frames.push_back({std::stoi((*frame)[1]), (*frame)[2], (*frame)[3], std::stoull((*frame)[5], nullptr, 16)});
            // Frames count up from 0 without gaps: the third one stored must carry number 2.
            EXPECT_EQ(report.frames.back().number, static_cast<int>(report.frames.size()) - 1);
        }
        EXPECT_EQ(next(), "") << "a report ends with an empty line";
        reports.push_back(report);
    }
    return reports;
}

// One way to crash, with the signal the process must die of and the name its report must give.
struct Fault
{
    const char* name;
    void (*crash)();
    int signal;
    const char* exception;
};

// Stack overflow and the null writes end with the same signal, so only the exception text tells
// them apart.
const Fault faults[] = {
    {"NullWrite", writeThroughNull, SIGSEGV, "Segmentation fault (SIGSEGV)"},
    {"NullWriteOnAnotherThread", writeThroughNullOnAnotherThread, SIGSEGV, "Segmentation fault (SIGSEGV)"},
    {"Abort", abortProcess, SIGABRT, "Aborted (SIGABRT)"},
    {"IntegerDivision", divideByZero, SIGFPE, "Integer divide by zero (SIGFPE)"},
    {"Trap", executeTrap, SIGILL, "Illegal instruction (SIGILL)"},
    {"StackOverflow", overflowStack, SIGSEGV, "Stack overflow (SIGSEGV)"},
};

struct FaultReport : CrashingChild, ::testing::WithParamInterface<Fault>
{
};

// The report reads the precise clock; time() reads a coarse one that may
// still show the second before.
std::time_t preciseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

} // namespace

TEST_P(FaultReport, IsSavedLoggedShownAndEndsWithTheSignal)
{
    const Fault& fault = GetParam();
    // Taken on both sides of the run and in whole seconds, so the report's date must lie between
    // the two, ends included.
    const std::time_t before = preciseNow();
    run(fault.crash);
    const std::time_t after = preciseNow();

    // The handler must let the signal end the process; an exit code, even a failing one, isn't
    // enough here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), fault.signal);

    const std::string text = report();
    const std::vector<Report> reports = parseReports(text);
    ASSERT_EQ(reports.size(), 1u) << text;
    const Report& crash = reports[0];
    EXPECT_EQ(crash.exception, fault.exception);
    EXPECT_GE(crash.crashDate, before);
    EXPECT_LE(crash.crashDate, after);

    // The trace starts at the faulting instruction, inside this program.
    ASSERT_GT(crash.frames.size(), 2u) << text;
    EXPECT_EQ(crash.frames[0].address, crash.exceptionAddress);
    // readlink writes no terminator. The zeroed buffer and the byte held back supply one.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    bool inThisProgram = false, withSymbol = false;
    for(const Frame& frame : crash.frames) {
        inThisProgram |= frame.module == self;
        withSymbol |= !frame.symbol.empty();
    }
    EXPECT_TRUE(inThisProgram) << text;
    // The abort is raised inside the C library, while the other faults arise in functions of this
    // file, so a symbol is demanded only here.
    if(fault.signal == SIGABRT) {
        EXPECT_TRUE(withSymbol) << "the C library's frames have names\n" << text;
    }

    // The report ends with an empty line, that is two newlines; the log has to contain it up to
    // the first of them. The text can't be empty, since one report was parsed from it.
    EXPECT_NE(log().find(text.substr(0, text.size() - 1)), std::string::npos) << log();
    EXPECT_NE(log().find("Crash report saved to file " + reportPath() + "\n"), std::string::npos) << log();
    // Compares the whole of standard error, so any further output from the child fails too.
    EXPECT_EQ(errors(), "The application has crashed.\n\nA crash report has been written to:\n" + reportPath() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultReport, ::testing::ValuesIn(faults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashingChild, ASecondCrashAppendsItsReport)
{
    // Both children write to the same folder, so the second finds the first one's report already
    // there.
    run(writeThroughNull);
    const std::string first = report();
    run(divideByZero);
    const std::string both = report();

    // The first report must be an exact prefix of the file, which rules out truncating as well as
    // rewriting.
    ASSERT_EQ(both.compare(0, first.size(), first), 0) << "the first report is kept as it was";
    const std::vector<Report> reports = parseReports(both);
    ASSERT_EQ(reports.size(), 2u) << both;
    EXPECT_EQ(reports[0].exception, "Segmentation fault (SIGSEGV)");
    EXPECT_EQ(reports[1].exception, "Integer divide by zero (SIGFPE)");
}

TEST_F(CrashingChild, AfterTheMainLoopEndedExitsWithoutAReport)
{
    ChildSetup setup;
    setup.mainLoopEnded = true;
    run(writeThroughNull, setup);
    ASSERT_TRUE(WIFEXITED(status)) << "exit status " << status;
    // The shell's way of giving a signal as an exit code: with SIGSEGV at 11 this is 139.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    EXPECT_FALSE(std::filesystem::exists(reportPath()));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(log().find("application crashed"), std::string::npos);
}

TEST_F(CrashingChild, WhileStoppingTheReportIsWrittenButNotShown)
{
    ChildSetup setup;
    setup.stopping = true;
    run(abortProcess, setup);
    // Stopping silences only the message; the process still dies of the signal, unlike after the
    // main loop's end.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "exit status " << status;
    EXPECT_EQ(parseReports(report()).size(), 1u);
    EXPECT_NE(log().find("== application crashed"), std::string::npos);
    EXPECT_EQ(errors(), "");
}

TEST_F(CrashingChild, AnUnwritableReportIsLoggedAndStillShown)
{
    // Only named, not created, so the report file can't be opened in it.
    const std::string missing = folder.file("missing");
    ChildSetup setup;
    setup.reportDirectory = missing;
    run(writeThroughNull, setup);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "exit status " << status;
    EXPECT_NE(log().find("== application crashed"), std::string::npos);
    EXPECT_NE(log().find("ERROR: Failed to save crash report!\n"), std::string::npos) << log();
    EXPECT_EQ(errors(), "The application has crashed.\n\nA crash report has been written to:\n" + missing +
                            "/crashreport.log\n");
}

TEST(CrashHandler, UninstallingRestoresThePreviousHandlersAndStack)
{
    // This test installs the handler in the test process itself. It compares with the state found
    // at the start, not with the system default, because something else may have set a handler or
    // stack before.
    struct sigaction before{};
    sigaction(SIGFPE, nullptr, &before);
    stack_t stackBefore{};
    sigaltstack(nullptr, &stackBefore);

    installCrashHandler();
    struct sigaction during{};
    sigaction(SIGFPE, nullptr, &during);
    EXPECT_EQ(during.sa_sigaction, &crashHandler);
    // After a stack overflow the normal stack has no room for a handler, so it must run on the
    // alternate one.
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    stack_t stackDuring{};
    sigaltstack(nullptr, &stackDuring);
    // A clear SS_DISABLE means that an alternate stack is in place.
    EXPECT_FALSE(stackDuring.ss_flags & SS_DISABLE);

    uninstallCrashHandler();
    struct sigaction after{};
    sigaction(SIGFPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    stack_t stackAfter{};
    sigaltstack(nullptr, &stackAfter);
    EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
    EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
}

TEST(CrashException, NamesFromSignalsAndCodes)
{
    // The stack pointer at the moment of the fault. An access 8 bytes below it counts as an
    // overflow, while address 0 is far away and stays an access violation.
    const std::uintptr_t stack = 0x7ffe00000000;
    const struct
    {
        int signal, code;
        std::uintptr_t faultAddress;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, "Access violation"},
        {SIGSEGV, SEGV_ACCERR, stack - 8, "Stack overflow"},
        {SIGSEGV, SI_USER, 0, "Access violation"},
        {SIGFPE, FPE_INTDIV, 0, "Integer divide by zero"},
        {SIGFPE, FPE_FLTDIV, 0, "Float divide by zero"},
        {SIGFPE, FPE_INTOVF, 0, "Integer overflow"},
        {SIGFPE, SI_TKILL, 0, "Unknown exception"},
        {SIGILL, ILL_ILLOPC, 0, "Illegal instruction"},
        {SIGBUS, BUS_ADRALN, 0x1001, "Datatype misalignment"},
        {SIGABRT, SI_TKILL, 0, "Unknown exception"},
    };
    // The SI_ codes mark signals that were sent, not raised by an instruction. A sent SIGFPE
    // therefore has no arithmetic cause to name, while a sent SIGSEGV is still called an access
    // violation.
    for(const auto& c : cases)
        EXPECT_STREQ(exceptionName(exceptionCode(c.signal, c.code, c.faultAddress, stack)), c.name)
            << "signal " << c.signal << " code " << c.code;

    EXPECT_STREQ(exceptionName(0xC0000094), "Integer divide by zero");
    // A code without a name gives a fixed text, not a null pointer.
    EXPECT_STREQ(exceptionName(0xC0000097), "Unknown exception");

    // The report names signals as what they are.
    EXPECT_STREQ(faultName(SIGSEGV, exceptionCode(SIGSEGV, SEGV_MAPERR, 0, stack)), "Segmentation fault");
    // Stack overflow keeps its own name, since the signal's name alone would hide it.
    EXPECT_STREQ(faultName(SIGSEGV, exceptionCode(SIGSEGV, SEGV_ACCERR, stack - 8, stack)), "Stack overflow");
    EXPECT_STREQ(faultName(SIGBUS, exceptionCode(SIGBUS, SI_USER, 0, stack)), "Bus error");
    EXPECT_STREQ(faultName(SIGFPE, exceptionCode(SIGFPE, SI_TKILL, 0, stack)), "Floating-point exception");
    EXPECT_STREQ(signalName(SIGBUS), "SIGBUS");
}

TEST(CrashStackLines, NamedUnnamedAndUnknownFrames)
{
    // The exact start of a library function, one byte into it, and an address that lies in no
    // module.
    void* const frames[] = {reinterpret_cast<void*>(&::strtol), reinterpret_cast<char*>(&::strtol) + 1,
                            reinterpret_cast<void*>(0x10)};
    char buffer[2048];
    SignalSafeText text(buffer, sizeof(buffer));
    writeStackFrames(frames, 3, text);

    const std::vector<std::string> stack = lines(text.data());
    ASSERT_EQ(stack.size(), 3u) << text.data();
    const auto named = matchFrame(stack[0]);
    ASSERT_TRUE(named) << stack[0];
    EXPECT_EQ((*named)[1], "0");
    EXPECT_NE((*named)[3], "");
    EXPECT_EQ((*named)[4], "0") << "a zero offset has no prefix";
    // The printed address is the one passed in, not an offset within the module.
    EXPECT_EQ(std::stoull((*named)[5], nullptr, 16), reinterpret_cast<std::uintptr_t>(frames[0]));
    const auto inside = matchFrame(stack[1]);
    ASSERT_TRUE(inside) << stack[1];
    EXPECT_EQ((*inside)[4], "0x1");
    EXPECT_EQ(stack[2], "    2: Unknown [0x0000000000000010]");
}

TEST(SignalSafeText, StopsAtItsCapacity)
{
    // Room for seven characters and the terminator. "abc" and "-42" take six, so just the first
    // hex digit, A, still fits: a number may be cut in the middle.
    char buffer[8];
    SignalSafeText text(buffer, sizeof(buffer));
    text.append("abc");
    text.appendDecimal(-42);
    text.appendHex(0xABCDEF, 4, true);
    EXPECT_STREQ(text.data(), "abc-42A");
    EXPECT_EQ(text.size(), 7u);
}
