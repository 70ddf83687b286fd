#pragma once

#include "x11types.h"

#include <utility>

// A GLX or EGL call that talks to the X server, made so that the server
// going away during it ends the call rather than the process.
//
// Mesa does not check every reply of the round trips inside such a call: when
// the connection breaks in the middle, it reads through the missing reply
// (SIGSEGV, as in its MIT-SHM query while GLX starts on a display) or hands
// Xlib a failed reply to read on (Xlib's assertion, SIGABRT). A fault inside
// the call while the connection is known broken (the I/O error handler has
// run or the socket has hung up) abandons the call and returns false; any
// other fault goes on to the handler installed before, the crash report.
//
// The abandoned call may leave its library's memory and locks (the
// display's own) behind: that is why nothing more is ever called on a lost
// connection (see x11connection.h). Returns true when the call returned.
bool callWhileTheServerStays(XDisplayHandle display, void (*call)(void*), void* data);

template<typename Call>
bool callWhileTheServerStays(XDisplayHandle display, Call&& call)
{
    return callWhileTheServerStays(display, [](void* data) { (*static_cast<std::remove_reference_t<Call>*>(data))(); }, &call);
}
