/*
 * Filters messages by level, then under one lock hands each to write(), adds it to the history and
 * queues the callback as an event. The lock is recursive because log() is reached again from
 * methods that already hold it, such as logFunc() and setLogFile(). Queued delivery copies the
 * callback out and runs it unlocked, while fireOldMessages() keeps the lock during its calls; both
 * go through deliverTo(), which handles a failing callback. A message that ends the process is
 * written before endProcess() runs.
 */
#include "logger.h"
#include "eventdispatcher.h"

#include <framework/stdext/string.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t maxLogMessages = 1000;
constexpr std::streamoff lastLogLimit = 100000;

std::atomic<bool> stopped{false};

// The logger whose callback runs on this thread: what that callback logs is not given back to it.
thread_local const Logger* deliveringLogger = nullptr;

// The level is used as an index unchecked, so log() turns away values outside the enumeration
// first.
const std::string& levelPrefix(Fw::LogLevel level)
{
    static const std::array<std::string, 5> prefixes = {"", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};
    return prefixes[static_cast<size_t>(level)];
}

// "int __cdecl Container::onUpdateItem(int)" -> "Container::onUpdateItem".
std::string functionName(std::string function)
{
    // The parameter list goes first, since its own spaces would mislead the search for the last
    // space.
    if(const size_t paren = function.find('('); paren != std::string::npos)
        function.resize(paren);
    if(const size_t space = function.rfind(' '); space != std::string::npos)
        function.erase(0, space + 1);
    return function;
}

// Both streams go to the same file or terminal.
bool stdoutIsStderr()
{
    struct stat out{}, err{};
    // Device and inode together identify a file. If either stream cannot be examined the answer is
    // false, and endProcess() then prints to both.
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

} // namespace

void Logger::log(Fw::LogLevel level, const std::string& message)
{
    if(level < Fw::LogDebug || level > Fw::LogFatal)
        return;
    const bool ends = level == Fw::LogFatal || (level == Fw::LogError && m_testMode);

    // A thread that already holds the recursive lock gets it again here, so only another thread's
    // hold can cost a message.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if(!lock.owns_lock()) {
        // Warnings, errors and fatal messages must not be lost to contention;
        // only informational messages give way.
        if(level < Fw::LogWarning)
            return;
        lock.lock();
    }
    if(level == Fw::LogDebug || stopped)
        return;

    const std::string text = levelPrefix(level) + message;
    write(text);

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    m_logMessages.push_back(LogMessage{level, text, now});
    if(m_logMessages.size() > maxLogMessages)
        m_logMessages.pop_front();

    // Queued rather than called, so that the callback does not run inside log() with the lock
    // held. The event carries its own copies of the text and time.
    if(m_onLog && deliveringLogger != this)
        g_dispatcher.addEvent("Logger::log", [this, level, text, now] { deliver(level, text, now); });

    if(ends)
        endProcess(message);
}

Logger::~Logger()
{
    // At exit a thread left holding the lock must not hold the process up.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if(lock.owns_lock())
        writeRepeatCount();
}

// Looks the callback up when the event runs, so one set or removed since the message was logged
// takes effect. The generation is read under the same lock, so the two belong together.
void Logger::deliver(Fw::LogLevel level, const std::string& text, int64_t when)
{
    OnLogCallback onLog;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        onLog = m_onLog;
        generation = m_onLogGeneration;
    }
    if(onLog)
        deliverTo(onLog, generation, level, text, when);
}

bool Logger::deliverTo(const OnLogCallback& onLog, uint64_t generation, Fw::LogLevel level, const std::string& text, int64_t when)
{
    // The previous value is put back at the end, which keeps nested deliveries, even of different
    // loggers, correct.
    const Logger* const outer = deliveringLogger;
    deliveringLogger = this;
    std::string failure;
    try {
        onLog(level, text, when);
    } catch(const std::exception& e) {
        failure = e.what();
    } catch(...) {
        failure = "the log callback failed";
    }
    if(!failure.empty()) {
        {
            std::lock_guard lock(m_mutex);
            // The callback may have been replaced while it ran; an old one's failure must not
            // remove its successor.
            if(m_onLogGeneration == generation) {
                m_onLog = nullptr;
                ++m_onLogGeneration;
            }
        }
        // Logged while deliveringLogger is still set, so this message is not queued for a callback
        // that has just taken over.
        log(Fw::LogError, failure + "\nThe log callback is removed: later messages no longer reach it.");
    }
    deliveringLogger = outer;
    return failure.empty();
}

// A terminal shows every line; a file or a pipe may be read long after, or fill a disk.
bool Logger::collapsesStdout() const { return m_stdoutRepeatsCollapsed && ::isatty(STDOUT_FILENO) != 1; }

// Repeats are only counted until a different line arrives. Logging A, A, A, B puts A in the file,
// then the note of 2 more times, then B. Empty lines are never counted as repeats.
void Logger::write(const std::string& text)
{
    if(text == m_lastWritten && !text.empty()) {
        ++m_repeats;
        if(!collapsesStdout())
            std::cout << text << std::endl;
        return;
    }
    writeRepeatCount();
    std::cout << text << std::endl;
    writeToFile(text);
    m_lastWritten = text;
}

void Logger::writeRepeatCount()
{
    if(m_repeats == 0)
        return;
    // A single repeat is written as the line itself.
    const std::string line = m_repeats == 1 ? m_lastWritten : "(the line above was repeated " + std::to_string(m_repeats) + " more times)";
    // Without collapsing, standard output received each repeat as it came, so the count would be
    // one line too many there.
    if(collapsesStdout())
        std::cout << line << std::endl;
    writeToFile(line);
    m_repeats = 0;
}

void Logger::writeToFile(const std::string& text)
{
    if(!m_outFile.is_open() || !m_outFile.good())
        return;
    // The extra byte is the newline. At 4194300 bytes a 3-character line still fits, reaching the
    // limit of 4194304 exactly; a 4-character line starts a new file.
    const std::uintmax_t bytes = text.size() + 1;
    // An empty file takes a line of any length; otherwise a line longer than the limit would push
    // out the kept file for nothing.
    if(m_fileSize > 0 && m_fileSize + bytes > LogFileLimit)
        startNewFile();
    m_outFile << text << std::endl;
    m_fileSize += bytes;
}

void Logger::startNewFile()
{
    // Closed before the rename, so buffered text ends up in the kept file. On POSIX the rename
    // replaces an earlier FILE.1.
    m_outFile.close();
    std::error_code error;
    std::filesystem::rename(m_fileName, m_fileName + ".1", error);
    // Where the full file cannot be kept, it starts again empty all the same.
    m_outFile.clear();
    m_outFile.open(m_fileName, std::ios::out | std::ios::trunc);
    m_fileSize = 0;
}

void Logger::writeRunStart()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[64];
    std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S %z", &local);
    const std::string line = std::string("---- log opened ") + when + " ----";
    // Written directly, so the line takes no part in the counting of repeats; its bytes must
    // therefore be added here.
    m_outFile << line << std::endl;
    m_fileSize += line.size() + 1;
}

void Logger::endProcess(const std::string& message)
{
    if(!m_testMode) {
        // Standard output has the line already; a terminal shows it once.
        if(!stdoutIsStderr())
            std::cerr << message << std::endl;
        if(m_fatalErrorDisplay)
            m_fatalErrorDisplay(message);
    }
    stopped = true;
    // quick_exit runs no static destructors, so other threads still running do not meet destroyed
    // globals.
    std::quick_exit(-1);
}

void Logger::logFunc(Fw::LogLevel level, const std::string& message, std::string function)
{
    // Taken before log() is called, which makes its attempt to lock succeed: an informational
    // message sent this way waits instead of being dropped.
    std::lock_guard lock(m_mutex);
    const std::string name = functionName(std::move(function));
    std::string text = message;
    if(!name.empty()) {
        if(m_scriptTrace.boundCallsInProgress && m_scriptTrace.traceback && m_scriptTrace.boundCallsInProgress() > 0)
            text += m_scriptTrace.traceback("", 1);
        text += "\nat:";
        text += "\n\t[C++]: ";
        text += name;
    }
    log(level, text);
}

void Logger::fireOldMessages()
{
    std::lock_guard lock(m_mutex);
    if(!m_onLog)
        return;
    // Works on copies, because a callback may set another callback or log lines that change the
    // history. The first failure ends the replay.
    const OnLogCallback onLog = m_onLog;
    const uint64_t generation = m_onLogGeneration;
    const std::list<LogMessage> messages = m_logMessages;
    for(const LogMessage& message : messages) {
        if(!deliverTo(onLog, generation, message.level, message.message, message.when))
            return;
    }
}

void Logger::setLogFile(const std::string& file)
{
    std::lock_guard lock(m_mutex);
    const std::string name = stdext::utf8_to_latin1(file);

    std::streamoff size = 0;
    if(!m_outFile.is_open()) {
        m_outFile.open(name, std::ios::in | std::ios::binary);
        if(m_outFile.is_open()) {
            m_outFile.seekg(0, std::ios::end);
            size = std::max<std::streamoff>(m_outFile.tellg(), 0);
            // Only the end of a long log is kept: for a file of 250000 bytes reading starts at
            // 150000.
            const std::streamoff start = size > lastLogLimit ? size - lastLogLimit : 0;
            m_outFile.seekg(start, std::ios::beg);
            m_lastLog.assign(static_cast<size_t>(size - start), '\0');
            m_outFile.read(m_lastLog.data(), static_cast<std::streamsize>(m_lastLog.size()));
            m_lastLog.resize(static_cast<size_t>(std::max<std::streamsize>(m_outFile.gcount(), 0)));
            m_outFile.close();
        }
    } else {
        // The count of a repeated line goes where the line went.
        writeRepeatCount();
        m_outFile.close();
        std::error_code error;
        const std::uintmax_t existing = std::filesystem::file_size(name, error);
        size = error ? 0 : static_cast<std::streamoff>(existing);
    }
    // The first line after the change is written in full, even if it equals the last one before
    // it.
    m_lastWritten.clear();

    m_fileName = name;
    m_fileSize = static_cast<std::uintmax_t>(size);
    m_outFile.clear();
    if(m_fileSize >= LogFileLimit) {
        startNewFile();
    } else {
        m_outFile.open(name, std::ios::out | std::ios::app);
    }
    if(!m_outFile.is_open() || !m_outFile.good()) {
        // The file is unusable here, so writeToFile() skips it and the error reaches the other
        // sinks.
        log(Fw::LogError, "Unable to save log to '" + file + "'");
        return;
    }
    writeRunStart();
}

void Logger::setOnLog(OnLogCallback onLog)
{
    std::lock_guard lock(m_mutex);
    m_onLog = std::move(onLog);
    // Also counted when the callback is cleared or set again, so a failure of an earlier one no
    // longer matches.
    ++m_onLogGeneration;
}

std::string Logger::getLastLog()
{
    std::lock_guard lock(m_mutex);
    return m_lastLog;
}

void Logger::setScriptTrace(ScriptTrace trace)
{
    std::lock_guard lock(m_mutex);
    m_scriptTrace = std::move(trace);
}

void Logger::setFatalErrorDisplay(std::function<void(const std::string&)> display)
{
    std::lock_guard lock(m_mutex);
    m_fatalErrorDisplay = std::move(display);
}
