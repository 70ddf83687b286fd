#pragma once

#include "signalsafetext.h"

#include <csignal>
#include <string>

#include <ucontext.h>

// Reports faults that nothing else handles (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT): the report is appended to "crashreport.log", logged, and the user
// is told on standard error. The handler runs on an alternate stack, so a
// stack overflow is reported too, and builds its text in fixed buffers.

// Installs the handler for the calling thread's alternate stack and the whole
// process's signals; uninstalling restores what was there before.
void installCrashHandler();
void uninstallCrashHandler();

// Facts the report needs from the application. Each is copied into fixed
// storage, so the handler reads them without allocating.
void setCrashReportApplication(const std::string& name, const std::string& version);
// Where "crashreport.log" goes; the current directory until set.
void setCrashReportDirectory(const std::string& directory);
// Once the main loop has returned a fault ends the process at once with
// 128 + the signal and no report.
void setCrashReportMainLoopEnded(bool ended);
// While the application stops the report is still written but not shown.
void setCrashReportStopping(bool stopping);

// The signal handler itself: reports the fault, then ends the process with the
// signal's default action.
void crashHandler(int signal, siginfo_t* info, void* context);

// Writes the report to a fixed buffer, appends it to the file, shows and logs it.
void writeCrashReport(int signal, const siginfo_t* info, const ucontext_t* context);
// The stack lines of the faulting thread, starting at the faulting instruction.
void writeStackTrace(const ucontext_t* context, SignalSafeText& text);
// One stack line per address, numbered from 0.
void writeStackFrames(void* const* frames, int count, SignalSafeText& text);
