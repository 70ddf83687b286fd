/*
 * Both array functions pair signals[i] with previous[i], so restoring needs the same signals in
 * the same order as installing.
 */
#include "faultsignals.h"

#include <unistd.h>

void installFaultSignals(void (*handler)(int, siginfo_t*, void*), std::span<const int> signals,
                         struct sigaction* previous)
{
    struct sigaction action{};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for(size_t i = 0; i < signals.size(); ++i)
        sigaction(signals[i], &action, &previous[i]);
}

void restoreFaultSignals(std::span<const int> signals, const struct sigaction* previous)
{
    for(size_t i = 0; i < signals.size(); ++i)
        sigaction(signals[i], &previous[i], nullptr);
}

void endWithSignal(int signal)
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    // A signal is blocked while its own handler runs; without this, raise would leave it pending.
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
    // Fallback if raise returns: signal 11 gives exit status 139.
    _exit(128 + signal);
}
