/*
 * Carries exit signals from the handler through a pipe to a thread that may do ordinary work. The
 * pipe is shared by the whole process because a handler receives no object, so one watcher can be
 * installed at a time. uninstall joins the thread and therefore must not be called from the
 * callback.
 */
#include "exitsignalwatcher.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void writeSignal(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The byte that tells the watcher to end.
constexpr unsigned char stopByte = 0;

} // namespace

void ExitSignalWatcher::install(std::function<void(int)> onSignal)
{
    if(isInstalled())
        return;
    if(::pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    m_onSignal = std::move(onSignal);
    m_thread = std::thread([this] { watch(); });
    struct sigaction action{};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void ExitSignalWatcher::uninstall(void (*afterwards)(int))
{
    if(!isInstalled())
        return;
    // The handlers are replaced before the pipe closes, so signals that come later do not write to
    // a closed descriptor.
    std::signal(SIGTERM, afterwards);
    std::signal(SIGINT, afterwards);
    std::signal(SIGHUP, afterwards);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &stopByte, 1);
    m_thread.join();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void ExitSignalWatcher::watch()
{
    for(;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(signalPipe[0], &byte, 1);
        if(got < 0 && errno == EINTR)
            continue;
        if(got <= 0 || byte == stopByte)
            return;
        m_onSignal(byte);
    }
}
