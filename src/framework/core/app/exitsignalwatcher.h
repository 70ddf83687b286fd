#pragma once

#include <csignal>
#include <functional>
#include <thread>

// SIGINT, SIGTERM and SIGHUP without work inside the signal handler: the handler only
// writes the signal number into a pipe; a watcher thread reads it and calls
// the callback there, outside signal context.
class ExitSignalWatcher
{
public:
    ~ExitSignalWatcher() { uninstall(); }

    // Installs the handlers for SIGTERM, then SIGINT, then SIGHUP.
    void install(std::function<void(int)> onSignal);
    // Stops the watcher and leaves the signals to `afterwards` (the default handling unless told).
    void uninstall(void (*afterwards)(int) = SIG_DFL);
    bool isInstalled() const { return m_thread.joinable(); }

private:
    void watch();

    std::function<void(int)> m_onSignal;
    std::thread m_thread;
};
