#pragma once

// Plain spellings of the X11 handles, so headers need not pull in Xlib and its macros.
struct _XDisplay;
using XDisplayHandle = _XDisplay*;
using XWindowHandle = unsigned long;
using XVisualIdHandle = unsigned long;
using XCursorHandle = unsigned long;
using XAtomHandle = unsigned long;
