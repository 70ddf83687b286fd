#pragma once

#include "x11types.h"

#include <mutex>
#include <string>

union _XEvent;

// The CLIPBOARD selection on a connection of its own, so any thread can set
// or read it. Texts are Latin-1 bytes; they are offered to other clients as
// STRING and UTF8_STRING. Requests of other clients are served by poll(),
// which the main thread calls with its event loop.
class X11Clipboard
{
public:
    X11Clipboard() = default;
    ~X11Clipboard() { close(); }
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Opens the connection; false when there is no display.
    bool open();
    void close();

    void setText(const std::string& text);
    // The clipboard's text, empty when there is none or its owner does not answer in time.
    std::string getText(int timeoutMillis = 1000);
    // Serves pending requests; never waits for another thread.
    void poll();

private:
    void handleEvent(_XEvent& event);
    bool requestText(XAtomHandle target, int timeoutMillis, std::string& text);

    std::mutex m_mutex;
    XDisplayHandle m_display = nullptr;
    XWindowHandle m_window = 0;
    XAtomHandle m_clipboard = 0, m_utf8String = 0, m_targets = 0, m_property = 0;
    std::string m_text;
    bool m_owner = false;
};
