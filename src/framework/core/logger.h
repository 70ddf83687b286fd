#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace Fw {
enum LogLevel : int32_t {
    LogDebug = 0,
    LogInfo,
    LogWarning,
    LogError,
    LogFatal
};
}

struct LogMessage
{
    Fw::LogLevel level;
    std::string message; // with the level's prefix
    int64_t when;        // seconds since 1970
};

// The most bytes the log file grows to; then it is kept as FILE.1 and a new file begins.
constexpr std::uintmax_t LogFileLimit = 4 * 1024 * 1024;

// The one sink of the program's messages: standard output, the log file,
// an in-memory history and a script callback run on the processing thread.
// In the file, a line repeated in a row is written once, then a line with the
// count of its repeats; so is it on standard output once the program asks for
// it and while that is not a terminal. The other sinks get every message.
// The callback never gets the lines logged while it runs on that thread. A
// callback that fails reports it by throwing: the failure is logged once and
// the callback is dropped.
class Logger
{
public:
    // Writes the count of a repeated last line.
    ~Logger();

    using OnLogCallback = std::function<void(Fw::LogLevel, const std::string&, int64_t)>;

    // Services of the script engine that the trace form uses; empty until it sets them.
    struct ScriptTrace
    {
        std::function<int()> boundCallsInProgress;
        std::function<std::string(const std::string& message, int level)> traceback;
    };

    // An informational message is dropped while another thread holds the lock;
    // warnings and errors wait for it. A fatal message ends the process.
    void log(Fw::LogLevel level, const std::string& message);
    void debug(const std::string& message) { log(Fw::LogDebug, message); }
    void info(const std::string& message) { log(Fw::LogInfo, message); }
    void warning(const std::string& message) { log(Fw::LogWarning, message); }
    void error(const std::string& message) { log(Fw::LogError, message); }
    void fatal(const std::string& message) { log(Fw::LogFatal, message); }

    // The message followed by where it came from; `function` is a compiler signature text.
    void logFunc(Fw::LogLevel level, const std::string& message, std::string function);

    // Calls the callback at once with each message of the history, oldest first.
    void fireOldMessages();
    void setLogFile(const std::string& file);
    void setOnLog(OnLogCallback onLog);
    std::string getLastLog();

    // Standard output that is not a terminal (a file, a pipe) gets repeats collapsed as the file does.
    void setStdoutRepeatsCollapsed(bool collapsed) { m_stdoutRepeatsCollapsed = collapsed; }

    void setTestMode(bool testMode) { m_testMode = testMode; }
    bool isTestMode() const { return m_testMode; }

    void setScriptTrace(ScriptTrace trace);
    // Shows a fatal message to the user (blocking until dismissed); set by the window.
    void setFatalErrorDisplay(std::function<void(const std::string&)> display);

private:
    [[noreturn]] void endProcess(const std::string& message);
    // Calls the callback set now; one that throws is dropped and its failure logged.
    void deliver(Fw::LogLevel level, const std::string& text, int64_t when);
    // False when it failed (then dropped and logged).
    bool deliverTo(const OnLogCallback& onLog, uint64_t generation, Fw::LogLevel level, const std::string& text, int64_t when);
    // To the file, a line repeated in a row once, then its count; to standard output the same or every line.
    void write(const std::string& text);
    bool collapsesStdout() const;
    void writeRepeatCount();
    void writeToFile(const std::string& text);
    // Keeps the full file as FILE.1 and starts an empty one.
    void startNewFile();
    // The file's line that tells where a run (or a change of file) begins: the date and time.
    void writeRunStart();

    std::list<LogMessage> m_logMessages;
    OnLogCallback m_onLog;
    // Counts the callbacks set: a failure drops the callback only while it is still the one set.
    uint64_t m_onLogGeneration = 0;
    std::fstream m_outFile;
    std::string m_fileName;
    std::uintmax_t m_fileSize = 0;
    std::string m_lastWritten;
    uint64_t m_repeats = 0;
    std::recursive_mutex m_mutex;
    std::string m_lastLog;
    std::atomic<bool> m_testMode{false};
    std::atomic<bool> m_stdoutRepeatsCollapsed{false};
    ScriptTrace m_scriptTrace;
    std::function<void(const std::string&)> m_fatalErrorDisplay;
};

extern Logger g_logger;

