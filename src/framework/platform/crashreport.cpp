/*
 * Catches fatal signals and writes a crash report to a file, to standard error and to the log
 * before the process ends. The setters and installCrashHandler() prepare paths, names, the time
 * offset and an alternate stack in advance, so the handler can work from fixed buffers.
 * crashHandler() lets one thread report, and writeCrashReport() collects the fault, the registers
 * and the backtrace. The file is written before the log, because logging may hang on a damaged
 * heap and is guarded by a watchdog.
 */
#include "crashreport.h"
#include "crashexception.h"
#include "faultsignals.h"

#include <framework/core/logger.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef VK_BUILD_REVISION
// A build that sets this must give a string literal, because the report joins it to its neighbours
// at compile time.
#define VK_BUILD_REVISION "none"
#endif
#ifndef VK_BUILD_TYPE
#define VK_BUILD_TYPE ""
#endif

namespace {

#if defined(__clang__)
constexpr const char* buildCompiler = "clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char* buildCompiler = "gcc " __VERSION__;
#else
constexpr const char* buildCompiler = "unknown";
#endif

constexpr const char* reportFileName = "crashreport.log";
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int handledSignalCount = sizeof(handledSignals) / sizeof(handledSignals[0]);
// Deeper stacks lose their outermost frames, which matters for runaway recursion.
constexpr int maxFrames = 256;
constexpr std::size_t maxModulePath = 260;
constexpr std::size_t maxSymbolName = 254;
constexpr unsigned watchdogSeconds = 5;

// Everything the handler touches lives here, sized up front.
char reportBuffer[64 * 1024];
// Holds the longest path plus the 67 characters of fixed text around it.
char messageBuffer[PATH_MAX + 128];
void* frameBuffer[maxFrames];
// After a stack overflow the normal stack has no room left for a handler, so a separate one is set
// aside.
alignas(16) char alternateStack[256 * 1024];

char applicationName[256];
char applicationVersion[256];
char reportPath[PATH_MAX];
char programPath[PATH_MAX];

std::atomic<bool> installed{false};
std::atomic<bool> mainLoopEnded{false};
std::atomic<bool> stopping{false};
std::atomic<long> utcOffsetSeconds{0};
// Thread id of the one thread that writes the report; zero while there is none.
std::atomic<pid_t> reportingThread{0};
std::atomic<int> crashSignal{0};

struct sigaction previousActions[handledSignalCount];
stack_t previousStack;

// Cuts the text to fit and always terminates it: a capacity of 256 keeps at most 255 characters.
// The capacity must not be zero.
void copyText(char* target, std::size_t capacity, const std::string& text)
{
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

struct Registers
{
    std::uintptr_t instruction = 0;
    std::uintptr_t stack = 0;
};

Registers registersOf(const ucontext_t* context)
{
    // Zeros mean unknown, here and on other processors; exceptionCode() then does not look for a
    // stack overflow.
    if(!context)
        return {};
#if defined(__x86_64__)
    return {static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]),
            static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP])};
#elif defined(__aarch64__)
    return {static_cast<std::uintptr_t>(context->uc_mcontext.pc), static_cast<std::uintptr_t>(context->uc_mcontext.sp)};
#else
    return {};
#endif
}

// Expects 0 to 99: 7 is written as "07".
void appendTwoDigits(SignalSafeText& text, std::int64_t value)
{
    text.appendDecimal(value / 10);
    text.appendDecimal(value % 10);
}

// "%b %d %Y %H:%M:%S" of the local time, from the offset to UTC taken at installation.
void appendLocalTime(SignalSafeText& text)
{
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) + utcOffsetSeconds.load();
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1 second
    // gives day 0 and -1, corrected below to day -1 and 86399.
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if(secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }

    // Civil date from days since 1970-01-01.
    const std::int64_t shifted = days + 719468;
    // An era is 400 years, or 146097 days. The count starts on 1 March of year 0, which puts the
    // leap day at the end of a year. The adjustment for negative values rounds the division down.
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    // Takes out the leap days before dividing by 365. For 1 January 1970, shifted is 719468, the
    // era is 4, dayOfEra is 135080 and yearOfEra is 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. In the same example dayOfYear is 306, which gives month index
    // 10 and day 1.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the year that began the March before, so one is added: 369 +
    // 1600 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    text.append(months[month - 1]);
    text.append(" ");
    appendTwoDigits(text, day);
    text.append(" ");
    text.appendDecimal(year);
    text.append(" ");
    appendTwoDigits(text, secondOfDay / 3600);
    text.append(":");
    appendTwoDigits(text, secondOfDay / 60 % 60);
    text.append(":");
    appendTwoDigits(text, secondOfDay % 60);
}

// write() may take only part of the data or be interrupted by a signal, so it is repeated until
// nothing is left or a real error occurs.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while(size > 0) {
        const ssize_t written = write(fd, data, size);
        if(written < 0) {
            if(errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool appendToReportFile(const char* data, std::size_t size)
{
    // Appending keeps earlier reports. The directory must already exist, as open() creates only
    // the file.
    const int fd = open(reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if(fd < 0)
        return false;
    const bool written = writeAll(fd, data, size);
    // close() stands first so that the descriptor is released even when writing failed.
    return close(fd) == 0 && written;
}

void waitMilliseconds(long milliseconds)
{
    timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep() stores the time still left, so an interrupted wait goes on where it stopped.
    while(nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void watchdogExpired(int)
{
    // Ends with the signal of the original crash, not with SIGALRM.
    endWithSignal(crashSignal.load());
}

// Logging allocates and may lock; should the fault have left the heap or the
// logger stuck, the watchdog still ends the process.
void logReport(const char* report, bool saved)
{
    struct sigaction watchdog{};
    watchdog.sa_handler = watchdogExpired;
    watchdog.sa_flags = SA_ONSTACK;
    sigemptyset(&watchdog.sa_mask);
    // Must come before alarm(), since the default action of SIGALRM would end the process with the
    // wrong signal.
    sigaction(SIGALRM, &watchdog, nullptr);
    alarm(watchdogSeconds);

    g_logger.info(report);
    if(saved)
        g_logger.info(std::string("Crash report saved to file ") + reportPath);
    else
        g_logger.error("Failed to save crash report!");
}

void useCurrentDirectoryUnlessSet()
{
    // A directory set before installation is kept.
    if(reportPath[0] == '\0')
        setCrashReportDirectory("");
}

} // namespace

void setCrashReportApplication(const std::string& name, const std::string& version)
{
    copyText(applicationName, sizeof(applicationName), name);
    copyText(applicationVersion, sizeof(applicationVersion), version);
}

void setCrashReportDirectory(const std::string& directory)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(directory.empty() ? "." : directory, error);
    // The path is made absolute now, so a later change of the working directory does not move the
    // report. If that fails, the directory is used as given.
    if(error)
        path = directory;
    path = path.lexically_normal() / reportFileName;
    copyText(reportPath, sizeof(reportPath), path.string());
}

void setCrashReportMainLoopEnded(bool ended)
{
    // From then on a fault ends the process at once, without a report.
    mainLoopEnded = ended;
}

void setCrashReportStopping(bool isStopping)
{
    // Only drops the message on standard error; the report still goes to the file and the log.
    stopping = isStopping;
}

void installCrashHandler()
{
    // A repeated call changes nothing, which keeps previousActions from being overwritten with our
    // own handler.
    if(installed.exchange(true))
        return;

    useCurrentDirectoryUnlessSet();
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof(programPath) - 1);
    // readlink() does not terminate its result, and -1 on failure becomes an empty path, which
    // writeStackFrames() allows for.
    programPath[length > 0 ? length : 0] = '\0';

    // The first backtrace loads the unwinder, which must not happen inside the handler.
    backtrace(frameBuffer, 1);

    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Taken here because localtime_r() may lock or allocate, which the handler cannot afford.
    if(localtime_r(&now, &local))
        utcOffsetSeconds = local.tm_gmtoff;

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    sigaltstack(&stack, &previousStack);

    // Comes last, since a fault may call the handler from this point on and it needs everything
    // above.
    installFaultSignals(crashHandler, handledSignals, previousActions);
}

void uninstallCrashHandler()
{
    // Does nothing unless the handler is installed. sigaltstack() acts on the calling thread, so
    // call this from the thread that installed it.
    if(!installed.exchange(false))
        return;
    restoreFaultSignals(handledSignals, previousActions);
    // The flag means there was no alternate stack before, so ours is switched off.
    if(previousStack.ss_flags & SS_DISABLE) {
        stack_t disabled{};
        disabled.ss_flags = SS_DISABLE;
        sigaltstack(&disabled, nullptr);
    } else {
        sigaltstack(&previousStack, nullptr);
    }
}

void crashHandler(int signal, siginfo_t* info, void* context)
{
    // Follows the shell's convention: SIGSEGV, number 11, gives exit status 139. _exit() runs no
    // exit handlers or destructors.
    if(mainLoopEnded)
        _exit(128 + signal);

    const pid_t self = gettid();
    pid_t reporter = 0;
    // The first thread to swap zero for its own id becomes the reporter. On failure the call
    // stores the holder's id in reporter, which tells a fault inside the report from one in
    // another thread.
    if(!reportingThread.compare_exchange_strong(reporter, self)) {
        if(reporter == self)
            endWithSignal(crashSignal.load()); // the report itself failed
        // pause() returns after each handled signal, hence the loop.
        for(;;)
            pause(); // another thread reports and ends the process
    }
    crashSignal = signal;

    waitMilliseconds(1000);
    writeCrashReport(signal, info, static_cast<const ucontext_t*>(context));
    endWithSignal(signal);
}

void writeCrashReport(int signal, const siginfo_t* info, const ucontext_t* context)
{
    const Registers registers = registersOf(context);
    const std::uintptr_t faultAddress = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    const std::uint32_t code = exceptionCode(signal, info ? info->si_code : 0, faultAddress, registers.stack);

    SignalSafeText text(reportBuffer, sizeof(reportBuffer));
    text.append("== application crashed\n");
    text.append("app name: ");
    text.append(applicationName);
    text.append("\napp version: ");
    text.append(applicationVersion);
    text.append("\nbuild compiler: ");
    text.append(buildCompiler);
    text.append("\nbuild date: " __DATE__ "\nbuild type: ");
    // An empty literal still has a size of 1 for its terminator, so this tests for text without a
    // call.
    text.append(sizeof(VK_BUILD_TYPE) > 1 ? VK_BUILD_TYPE : "unknown");
    text.append("\nbuild revision: " VK_BUILD_REVISION " (dev)\n");
    text.append("crash date: ");
    appendLocalTime(text);
    text.append("\nexception: ");
    // A signal here, not a system exception code: it is named as what it is.
    text.append(faultName(signal, code));
    text.append(" (");
    text.append(signalName(signal));
    text.append(")\nexception address: 0x");
    text.appendHex(registers.instruction, 8);
    text.append("\n  backtrace:\n");
    writeStackTrace(context, text);
    text.append("\n");

    // The saved flag decides which line logReport() adds to the log.
    const bool saved = appendToReportFile(text.data(), text.size());

    if(!stopping) {
        SignalSafeText message(messageBuffer, sizeof(messageBuffer));
        message.append("The application has crashed.\n\nA crash report has been written to:\n");
        message.append(reportPath);
        message.append("\n");
        writeAll(STDERR_FILENO, message.data(), message.size());
    }

    logReport(text.data(), saved);
}

void writeStackTrace(const ucontext_t* context, SignalSafeText& text)
{
    // The list starts with the innermost frames, which here belong to the handler.
    const int count = backtrace(frameBuffer, maxFrames);
    // Skip the handler's own frames when the faulting instruction is among them.
    const std::uintptr_t faulting = registersOf(context).instruction;
    // Stays 0 when the address is not found, so the whole list is written. If the fault is at
    // index 4 of 20, the remaining 16 frames are written and numbered from 0.
    int first = 0;
    for(int i = 0; i < count; ++i) {
        if(reinterpret_cast<std::uintptr_t>(frameBuffer[i]) == faulting) {
            first = i;
            break;
        }
    }
    writeStackFrames(frameBuffer + first, count - first, text);
}

void writeStackFrames(void* const* frames, int count, SignalSafeText& text)
{
    for(int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        Dl_info module{};
        const bool known = dladdr(frames[i], &module) != 0 && module.dli_fname;
        const char* path = "Unknown";
        // A name without a leading slash, such as one the program was started by, is replaced by
        // the program's full path when that is known.
        if(known)
            path = module.dli_fname[0] == '/' || programPath[0] == '\0' ? module.dli_fname : programPath;

        text.append("    ");
        text.appendDecimal(i);
        text.append(": ");
        text.append(path, maxModulePath);
        if(known && module.dli_sname && module.dli_saddr) {
            // Distance from the start of the nearest symbol: address 0x1010 in a function at
            // 0x1000 gives 0x10.
            const std::uintptr_t offset = address - reinterpret_cast<std::uintptr_t>(module.dli_saddr);
            text.append("(");
            text.append(module.dli_sname, maxSymbolName);
            text.append(offset != 0 ? "+0x" : "+");
            text.appendHex(offset, 1);
            text.append(")");
        }
        text.append(" [0x");
        text.appendHex(address, 16, true);
        text.append("]\n");
    }
}
