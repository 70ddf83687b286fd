#include "x11lostservercall.h"
#include "x11connection.h"

#include <framework/platform/faultsignals.h>

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace {

// The faults a read through a missing reply, or Xlib's assertion on one, raise.
constexpr int guardedSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
constexpr int guardedSignalCount = sizeof(guardedSignals) / sizeof(guardedSignals[0]);

struct ActiveCall
{
    XDisplayHandle display;
    sigjmp_buf resume;
};

// The call running on this thread, if any: a fault on another thread is never taken for it.
thread_local ActiveCall* activeCall = nullptr;

// The handlers are installed while at least one call runs, on any thread.
std::mutex installMutex;
int runningCalls = 0;
struct sigaction previousActions[guardedSignalCount];

const struct sigaction& previousActionFor(int signal)
{
    for(int i = 0; i < guardedSignalCount; ++i) {
        if(guardedSignals[i] == signal)
            return previousActions[i];
    }
    return previousActions[0];
}

// Passes the fault on as if this handler had never been there.
void passOn(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& previous = previousActionFor(signal);
    if(previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if(previous.sa_handler == SIG_IGN)
        return;
    if(previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
        return;
    }
    endWithSignal(signal);
}

void onFault(int signal, siginfo_t* info, void* context)
{
    ActiveCall* call = activeCall;
    // Only what a signal handler may do: no logging, no noting of the loss.
    if(call && x11ConnectionHungUp(call->display)) {
        activeCall = nullptr;
        siglongjmp(call->resume, 1);
    }
    passOn(signal, info, context);
}

void installHandlers()
{
    std::lock_guard lock(installMutex);
    if(runningCalls++ > 0)
        return;
    // On the crash report's stack where it has one: a fault near the end of the stack still reaches it.
    installFaultSignals(onFault, guardedSignals, previousActions);
}

void uninstallHandlers()
{
    std::lock_guard lock(installMutex);
    if(--runningCalls > 0)
        return;
    restoreFaultSignals(guardedSignals, previousActions);
}

} // namespace

bool callWhileTheServerStays(XDisplayHandle display, void (*call)(void*), void* data)
{
    if(x11ConnectionBroken(display))
        return false;
    ActiveCall active{display, {}};
    installHandlers();
    // Volatile: read again after a jump back here.
    volatile bool returned = false;
    if(sigsetjmp(active.resume, 1) == 0) {
        activeCall = &active;
        call(data);
        returned = true;
    }
    activeCall = nullptr;
    uninstallHandlers();
    // An abandoned call notes (and logs) the loss here, outside the handler.
    const bool broken = x11ConnectionBroken(display);
    return returned && !broken;
}
