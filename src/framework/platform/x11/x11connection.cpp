#include "x11connection.h"

#include <framework/core/logger.h>

#include <X11/Xlib.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>

namespace {

std::atomic<bool> lost{false};
std::mutex lostMutex;
// Lost connections are never freed: another thread may still be inside a call
// on one. The list itself is never destroyed, so they stay reachable to the end.
std::vector<Display*>& lostDisplays = *new std::vector<Display*>;

void noteLoss(Display* display)
{
    std::string name;
    {
        std::lock_guard lock(lostMutex);
        if(lost.load())
            return;
        const char* displayName = DisplayString(display);
        name = displayName ? displayName : "";
        lost = true;
    }
    g_logger.warning("Lost the connection to the X display '" + name + "': the client closes");
}

int noteLostConnection(Display* display)
{
    noteLoss(display);
    return 0;
}

// Returning lets the call that met the broken connection return as well.
void returnToCaller(Display*, void*) {}

} // namespace

XDisplayHandle openX11Display()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // A write to a connection the server closed then fails with EPIPE,
        // which Xlib reports as the loss, instead of killing the process.
        std::signal(SIGPIPE, SIG_IGN);
        XSetIOErrorHandler(noteLostConnection);
    });
    Display* display = XOpenDisplay(nullptr);
    if(display)
        XSetIOErrorExitHandler(display, returnToCaller, nullptr);
    return display;
}

void closeX11Display(XDisplayHandle display)
{
    if(!display)
        return;
    if(x11ConnectionBroken(display)) {
        std::lock_guard lock(lostMutex);
        lostDisplays.push_back(display);
        return;
    }
    XCloseDisplay(display);
}

bool x11ConnectionBroken(XDisplayHandle display)
{
    if(lost.load())
        return true;
    if(!display)
        return false;
    pollfd socket{ConnectionNumber(display), POLLRDHUP, 0};
    if(::poll(&socket, 1, 0) > 0 && (socket.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
        noteLoss(display);
        return true;
    }
    return false;
}

bool isX11ConnectionLost() { return lost.load(); }
