#include "x11clipboard.h"

#include <framework/stdext/string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>

bool X11Clipboard::open()
{
    std::lock_guard lock(m_mutex);
    if(m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    if(!m_display)
        return false;
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_utf8String = XInternAtom(m_display, "UTF8_STRING", False);
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_property = XInternAtom(m_display, "VK_CLIPBOARD_DATA", False);
    return true;
}

void X11Clipboard::close()
{
    std::lock_guard lock(m_mutex);
    if(!m_display)
        return;
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
    m_display = nullptr;
    m_window = 0;
    m_owner = false;
}

void X11Clipboard::setText(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if(!m_display)
        return;
    m_text = text;
    XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
    m_owner = XGetSelectionOwner(m_display, m_clipboard) == m_window;
    XFlush(m_display);
}

std::string X11Clipboard::getText(int timeoutMillis)
{
    std::lock_guard lock(m_mutex);
    if(!m_display)
        return {};
    if(m_owner)
        return m_text;
    std::string text;
    if(requestText(m_utf8String, timeoutMillis, text))
        return stdext::utf8_to_latin1(text);
    if(requestText(XA_STRING, timeoutMillis, text))
        return text;
    return {};
}

bool X11Clipboard::requestText(XAtomHandle target, int timeoutMillis, std::string& text)
{
    XDeleteProperty(m_display, m_window, m_property);
    XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
    XFlush(m_display);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while(true) {
        while(XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if(event.type != SelectionNotify || event.xselection.selection != m_clipboard) {
                handleEvent(event);
                continue;
            }
            if(event.xselection.property == None)
                return false;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            const bool read = XGetWindowProperty(m_display, m_window, m_property, 0, 0x1000000, True, AnyPropertyType,
                                                 &type, &format, &count, &remaining, &data) == Success;
            if(read && data && format == 8)
                text.assign(reinterpret_cast<const char*>(data), count);
            if(data)
                XFree(data);
            return read && format == 8;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if(left <= 0)
            return false;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
}

void X11Clipboard::poll()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if(!lock.owns_lock() || !m_display)
        return;
    while(XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        handleEvent(event);
    }
}

void X11Clipboard::handleEvent(XEvent& event)
{
    if(event.type == SelectionClear) {
        if(event.xselectionclear.selection == m_clipboard)
            m_owner = false;
        return;
    }
    if(event.type != SelectionRequest)
        return;

    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    const Atom property = request.property != None ? request.property : request.target;
    if(m_owner && request.selection == m_clipboard) {
        if(request.target == m_targets) {
            const Atom targets[] = {m_targets, m_utf8String, XA_STRING};
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 3);
            reply.property = property;
        } else if(request.target == m_utf8String || request.target == XA_STRING) {
            const std::string data = request.target == m_utf8String ? stdext::latin1_to_utf8(m_text) : m_text;
            XChangeProperty(m_display, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            reply.property = property;
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(m_display);
}
