#include "x11connection.h"

#include <framework/core/logger.h>

#include <X11/Xlib.h>

#include <atomic>
#include <csetjmp>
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

// Set while XOpenDisplay runs on this thread. The handler that keeps Xlib from
// calling exit() can only be set on a display that exists: a loss met inside
// XOpenDisplay jumps back out of it instead (Xlib leaves the display to us).
thread_local std::jmp_buf* openingDisplay = nullptr;

int noteLostConnection(Display* display)
{
    noteLoss(display);
    if(std::jmp_buf* opening = openingDisplay) {
        {
            std::lock_guard lock(lostMutex);
            lostDisplays.push_back(display);
        }
        openingDisplay = nullptr;
        std::longjmp(*opening, 1);
    }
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
    Display* volatile display = nullptr;
    std::jmp_buf opening;
    if(setjmp(opening) == 0) {
        openingDisplay = &opening;
        display = XOpenDisplay(nullptr);
    }
    openingDisplay = nullptr;
    // Null too when the server went while the connection was being made.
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

bool x11ConnectionHungUp(XDisplayHandle display)
{
    if(lost.load())
        return true;
    if(!display)
        return false;
    pollfd socket{ConnectionNumber(display), POLLRDHUP, 0};
    return ::poll(&socket, 1, 0) > 0 && (socket.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

bool x11ConnectionBroken(XDisplayHandle display)
{
    if(lost.load())
        return true;
    if(!x11ConnectionHungUp(display))
        return false;
    noteLoss(display);
    return true;
}

bool isX11ConnectionLost() { return lost.load(); }
