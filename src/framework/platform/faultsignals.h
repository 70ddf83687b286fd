#pragma once

#include <csignal>
#include <span>

// One handler for a set of fault signals, run on the alternate signal stack
// where the thread has one. What each signal had before is kept in previous
// (as many entries as signals) and put back by restoreFaultSignals.
void installFaultSignals(void (*handler)(int, siginfo_t*, void*), std::span<const int> signals,
                         struct sigaction* previous);
void restoreFaultSignals(std::span<const int> signals, const struct sigaction* previous);
// Ends the process through the signal's default action, as if nothing had
// caught it. Safe in a signal handler.
[[noreturn]] void endWithSignal(int signal);
