/*
 * Routes both public report calls through one atomic sink pointer, falling back to standard error
 * while it is null.
 */
#include "report.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace stdext {

namespace {

constinit std::atomic<report_sink> installedSink{nullptr};

void report(report_level level, const std::string& message)
{
    // One load serves both the test and the call, so a concurrent set_report_sink cannot null the
    // pointer in between.
    if(const report_sink sink = installedSink.load()) {
        sink(level, message);
        return;
    }
    std::cerr << (level == report_level::fatal ? "FATAL ERROR: " : "ERROR: ") << message << std::endl;
    if(level == report_level::fatal)
        std::quick_exit(-1);
}

} // namespace

void set_report_sink(report_sink sink) { installedSink.store(sink); }
void report_error(const std::string& message) { report(report_level::error, message); }
void report_fatal(const std::string& message) { report(report_level::fatal, message); }

} // namespace stdext
