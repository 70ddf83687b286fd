#pragma once

#include "x11types.h"

// Connections to the X server that outlive it. Xlib's own handling of a
// broken connection ends the process from whichever thread noticed, with the
// others still running. The connections opened here only note the loss (and
// log one line naming the display) and return to the caller. Once a
// connection has broken, a further request on it may crash inside Xlib: its
// users ask x11ConnectionBroken() before their calls and make none after,
// XCloseDisplay included.

// XOpenDisplay(nullptr) with the loss handling; null when no server answers,
// or when it went while the connection was being made.
XDisplayHandle openX11Display();
// Closes the connection unless the server has gone: a lost one is only let go.
void closeX11Display(XDisplayHandle display);

// Whether the server has gone: a connection of this process broke before, or
// this one's socket says the server hung up (then noted as a loss). Makes no request.
bool x11ConnectionBroken(XDisplayHandle display);
// The same question asked from a signal handler: notes and logs nothing.
bool x11ConnectionHungUp(XDisplayHandle display);
// Whether a connection of this process has broken.
bool isX11ConnectionLost();
