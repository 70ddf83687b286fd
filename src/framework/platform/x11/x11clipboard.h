#pragma once

#include "x11types.h"

#include <mutex>
#include <string>
#include <vector>

union _XEvent;

// The CLIPBOARD selection on a connection of its own, so any thread can set
// or read it. Texts are Latin-1 bytes; they are offered to other clients as
// STRING and UTF8_STRING. Requests of other clients are served by poll(),
// which the main thread calls with its event loop. Texts larger than one
// request allows travel in pieces both ways (the ICCCM INCR transfer).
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
    // A text served in pieces: the next piece goes when the requestor has
    // deleted the last one from its property.
    struct Transfer
    {
        XWindowHandle requestor = 0;
        XAtomHandle property = 0;
        XAtomHandle type = 0;
        std::string data;
        std::size_t offset = 0;
    };

    // Open, and its server still there.
    bool usable() const;
    void handleEvent(_XEvent& event);
    void serveRequest(_XEvent& event);
    void sendNextPiece(Transfer& transfer);
    bool requestText(XAtomHandle target, int timeoutMillis, std::string& text);
    // Waits for the next event of the connection until the deadline; false when it passed.
    bool nextEvent(_XEvent& event, long long deadlineMillis);

    std::mutex m_mutex;
    XDisplayHandle m_display = nullptr;
    XWindowHandle m_window = 0;
    XAtomHandle m_clipboard = 0, m_utf8String = 0, m_targets = 0, m_property = 0, m_incr = 0;
    std::size_t m_pieceSize = 0;
    std::string m_text;
    bool m_owner = false;
    std::vector<Transfer> m_transfers;
};
