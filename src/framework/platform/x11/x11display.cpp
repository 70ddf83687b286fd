/*
 * Manages a connection to the X server and the windows made on it. X11Display::open() throws with
 * advice for the user when no connection comes about, and leaves the object closed so that it can
 * be tried again. createX11Window and destroyX11Window pair up on an open connection: the first
 * makes a colormap for each window, the second frees both.
 */
#include "x11display.h"
#include "x11connection.h"

#include <framework/stdext/exception.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

void X11Display::open()
{
    if(m_display)
        return;
    m_display = openX11Display();
    if(!m_display)
        stdext::throw_exception(noDisplayMessage(XDisplayName(nullptr)));
}

std::string noDisplayMessage(const std::string& tried)
{
    const std::string what = tried.empty() ? "DISPLAY is not set" : "no X server answers at display '" + tried + "' (DISPLAY)";
    return "Unable to create window: " + what +
           ". DISPLAY must name a running X server; without a screen, Xvfb can provide one (xvfb-run -a PROGRAM).";
}

void X11Display::close()
{
    closeX11Display(m_display);
    m_display = nullptr;
}

XWindowHandle createX11Window(XDisplayHandle display, XVisualIdHandle visualId, int width, int height, const std::string& title)
{
    XVisualInfo templ{};
    templ.visualid = visualId;
    int found = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &templ, &found);
    if(!info || found == 0)
        stdext::throw_exception("no X visual with the id the GL configuration needs");
    const XVisualInfo visual = *info;
    XFree(info);

    const Window root = RootWindow(display, visual.screen);
    XSetWindowAttributes attrs{};
    // The visual may differ from the root window's. Such a window needs a colormap of its own
    // visual and an explicit border pixel, or the server refuses it with BadMatch.
    attrs.colormap = XCreateColormap(display, root, visual.visual, AllocNone);
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask | FocusChangeMask;
    const Window window = XCreateWindow(display, root, 0, 0, width, height, 0, visual.depth, InputOutput, visual.visual,
                                        CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    if(!window)
        stdext::throw_exception("unable to create X window");
    XStoreName(display, window, title.c_str());
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void destroyX11Window(XDisplayHandle display, XWindowHandle window)
{
    XWindowAttributes attrs{};
    Colormap colormap = 0;
    // Read before the window is destroyed, because its attributes are the only record of the
    // colormap createX11Window made.
    if(XGetWindowAttributes(display, window, &attrs))
        colormap = attrs.colormap;
    XDestroyWindow(display, window);
    if(colormap)
        XFreeColormap(display, colormap);
    XSync(display, False);
}
