/*
 * Offers and fetches the CLIPBOARD selection through an unmapped window on a private X connection.
 * setText claims the selection and keeps the text; handleEvent then answers other clients from it,
 * in one property change or through a Transfer that advances as the requestor deletes pieces.
 * getText returns the kept text while the selection is ours and otherwise asks its owner through
 * requestText, which hands unrelated events to handleEvent so that they are not lost. The public
 * methods lock m_mutex, which the private ones need held. Before open() succeeds, the text methods
 * and poll() do nothing.
 */
#include "x11clipboard.h"
#include "x11connection.h"

#include <framework/stdext/string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace {

long long nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool X11Clipboard::open()
{
    std::lock_guard lock(m_mutex);
    if(m_display)
        return true;
    m_display = openX11Display();
    if(!m_display)
        return false;
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    // The pieces of an incremental transfer arrive as changes of our property.
    XSelectInput(m_display, m_window, PropertyChangeMask);
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_utf8String = XInternAtom(m_display, "UTF8_STRING", False);
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_property = XInternAtom(m_display, "VK_CLIPBOARD_DATA", False);
    m_incr = XInternAtom(m_display, "INCR", False);
    // What one request of the core protocol carries, less room for the request itself.
    m_pieceSize = static_cast<std::size_t>(XMaxRequestSize(m_display)) * 4 - 100;
    return true;
}

void X11Clipboard::close()
{
    std::lock_guard lock(m_mutex);
    if(!m_display)
        return;
    if(!x11ConnectionBroken(m_display))
        XDestroyWindow(m_display, m_window);
    closeX11Display(m_display);
    m_display = nullptr;
    m_window = 0;
    // Ownership and transfers ended with the connection; kept over a later open(), they would make
    // getText return the old text as current.
    m_owner = false;
    m_transfers.clear();
}

void X11Clipboard::setText(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if(!usable())
        return;
    m_text = text;
    XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
    // Setting an owner brings no reply, so the server is asked who owns the selection now. If the
    // claim did not take, m_text is kept but not served.
    m_owner = XGetSelectionOwner(m_display, m_clipboard) == m_window;
    XFlush(m_display);
}

std::string X11Clipboard::getText(int timeoutMillis)
{
    std::lock_guard lock(m_mutex);
    if(!usable())
        return {};
    if(m_owner)
        return m_text;
    std::string text;
    // UTF-8 is asked for first and converted; STRING is Latin-1 already. Each request has its own
    // time limit, so an owner that stays silent holds the call, and the mutex, for about 2 seconds
    // with the default of 1000 ms.
    if(requestText(m_utf8String, timeoutMillis, text))
        return stdext::utf8_to_latin1(text);
    if(requestText(XA_STRING, timeoutMillis, text))
        return text;
    return {};
}

bool X11Clipboard::nextEvent(XEvent& event, long long deadlineMillis)
{
    // Xlib may already hold events it has read from the socket, which poll() would not report, so
    // XPending comes first. With a deadline of 5000 and the clock at 4700, poll() waits at most
    // 300 ms; an early wake-up goes round again with the time left.
    while(!XPending(m_display)) {
        const long long left = deadlineMillis - nowMillis();
        if(left <= 0 || x11ConnectionBroken(m_display))
            return false;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
    XNextEvent(m_display, &event);
    return true;
}

bool X11Clipboard::requestText(XAtomHandle target, int timeoutMillis, std::string& text)
{
    // A value left over from an earlier request must not be read as the answer to this one.
    XDeleteProperty(m_display, m_window, m_property);
    XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
    XFlush(m_display);

    // Reads our property and deletes it, which asks an incremental owner for its next piece.
    auto takeProperty = [this](Atom& type, std::string& bytes) {
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The length counts units of 4 bytes: 0x1000000 of them are 64 MiB. True deletes the
        // property once it has been read to its end.
        const bool read = XGetWindowProperty(m_display, m_window, m_property, 0, 0x1000000, True, AnyPropertyType,
                                             &type, &format, &count, &remaining, &data) == Success;
        if(read && data && format == 8)
            bytes.assign(reinterpret_cast<const char*>(data), count);
        if(data)
            XFree(data);
        return read && (format == 8 || type == m_incr);
    };

    long long deadline = nowMillis() + timeoutMillis;
    XEvent event;
    while(true) {
        if(!nextEvent(event, deadline))
            return false;
        if(event.type != SelectionNotify || event.xselection.selection != m_clipboard) {
            handleEvent(event);
            continue;
        }
        if(event.xselection.property == None)
            return false;
        Atom type = None;
        if(!takeProperty(type, text))
            return false;
        if(type != m_incr)
            return true;
        break;
    }

    // Incremental: pieces until an empty one; the time limit runs from the last piece.
    text.clear();
    deadline = nowMillis() + timeoutMillis;
    while(nextEvent(event, deadline)) {
        if(event.type != PropertyNotify || event.xproperty.window != m_window || event.xproperty.atom != m_property
           || event.xproperty.state != PropertyNewValue) {
            handleEvent(event);
            continue;
        }
        Atom type = None;
        std::string piece;
        if(!takeProperty(type, piece) || type == m_incr)
            return false;
        if(piece.empty())
            return true;
        text += piece;
        deadline = nowMillis() + timeoutMillis;
    }
    return false;
}

void X11Clipboard::poll()
{
    // getText may hold the mutex for its whole wait. The main thread then skips this round, and
    // the waiting getText serves the events.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if(!lock.owns_lock() || !usable())
        return;
    while(XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        handleEvent(event);
    }
}

bool X11Clipboard::usable() const
{
    return m_display && !x11ConnectionBroken(m_display);
}

void X11Clipboard::handleEvent(XEvent& event)
{
    if(event.type == SelectionClear) {
        if(event.xselectionclear.selection == m_clipboard)
            m_owner = false;
        return;
    }
    if(event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        const auto transfer = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
            return t.requestor == event.xproperty.window && t.property == event.xproperty.atom;
        });
        if(transfer != m_transfers.end()) {
            // Taken before the send moves the offset. A text of two pieces sees three deletions:
            // the one of the INCR announcement sends the first piece, the next sends the second,
            // and the third sends the empty piece that marks the end.
            const bool last = transfer->offset == transfer->data.size();
            sendNextPiece(*transfer);
            if(last) {
                XSelectInput(m_display, transfer->requestor, NoEventMask);
                m_transfers.erase(transfer);
            }
            XFlush(m_display);
        }
        return;
    }
    if(event.type == SelectionRequest)
        serveRequest(event);
}

void X11Clipboard::sendNextPiece(Transfer& transfer)
{
    // With requests of up to 65535 units of 4 bytes, m_pieceSize is 262040 and a text of 600000
    // bytes goes as 262040, 262040 and 75920 bytes. At the end the size is 0, which writes an
    // empty property.
    const std::size_t size = std::min(m_pieceSize, transfer.data.size() - transfer.offset);
    XChangeProperty(m_display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.data.data() + transfer.offset), static_cast<int>(size));
    transfer.offset += size;
}

void X11Clipboard::serveRequest(XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None tells the requestor that it was refused; it stays so unless data has been stored below.
    reply.property = None;

    const Atom property = request.property != None ? request.property : request.target;
    if(m_owner && request.selection == m_clipboard) {
        if(request.target == m_targets) {
            // Xlib takes format 32 data as an array of long, whatever the size of long, which Atom
            // matches.
            const Atom targets[] = {m_targets, m_utf8String, XA_STRING};
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 3);
            reply.property = property;
        } else if(request.target == m_utf8String || request.target == XA_STRING) {
            // Sized after conversion, since UTF-8 needs two bytes for each Latin-1 character above
            // 127.
            std::string data = request.target == m_utf8String ? stdext::latin1_to_utf8(m_text) : m_text;
            if(data.size() <= m_pieceSize) {
                XChangeProperty(m_display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
            } else {
                // Too large for one request: announce the size as INCR and send the
                // pieces as the requestor deletes each from its property.
                std::erase_if(m_transfers, [&](const Transfer& t) { return t.requestor == request.requestor && t.property == property; });
                // Selected before the announcement is written, or its deletion could go unseen and
                // the transfer would never start.
                XSelectInput(m_display, request.requestor, PropertyChangeMask);
                const long size = static_cast<long>(data.size());
                XChangeProperty(m_display, request.requestor, property, m_incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                m_transfers.push_back(Transfer{request.requestor, property, request.target, std::move(data), 0});
            }
            reply.property = property;
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(m_display);
}
