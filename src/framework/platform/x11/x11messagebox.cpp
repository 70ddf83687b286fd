/*
 * Shows a text in a plain Xlib window on its own connection and blocks until the user closes it,
 * an exit signal arrives or the connection breaks. showX11MessageBox lays out the expanded lines,
 * then loops over waitForEvent, which watches the X socket and the signal pipe together.
 * ExitSignalsEndWindow holds that pipe and the signal handlers until the function returns. The
 * pipe is shared by the whole process, so only one box may be open at a time.
 */
#include "x11messagebox.h"
#include "x11connection.h"

#include <framework/stdext/string.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP end the window: their handler only writes to this pipe,
// which the event loop watches beside the X connection.
int signalPipe[2] = {-1, -1};

// Runs as a signal handler, so it calls nothing but write(). The pipe is non-blocking: when it is
// full the write fails, which loses nothing, as a byte is already waiting. errno is put back for
// the code that was interrupted.
void wakeWindow(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

class ExitSignalsEndWindow
{
public:
    ExitSignalsEndWindow()
    {
        // Without a pipe no handler is installed: the signals keep their previous effect and fd()
        // is -1, which waitForEvent leaves out of its poll.
        if(::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            signalPipe[0] = signalPipe[1] = -1;
            return;
        }
        struct sigaction action{};
        action.sa_handler = wakeWindow;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &m_previousTerm);
        sigaction(SIGINT, &action, &m_previousInt);
        sigaction(SIGHUP, &action, &m_previousHup);
        m_installed = true;
    }
    ~ExitSignalsEndWindow()
    {
        if(!m_installed)
            return;
        // The handlers go before the pipe is closed, or a late signal would write to a descriptor
        // that is closed or already reused.
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        sigaction(SIGINT, &m_previousInt, nullptr);
        sigaction(SIGHUP, &m_previousHup, nullptr);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    ExitSignalsEndWindow(const ExitSignalsEndWindow&) = delete;
    ExitSignalsEndWindow& operator=(const ExitSignalsEndWindow&) = delete;

    int fd() const { return signalPipe[0]; }

private:
    bool m_installed = false;
    struct sigaction m_previousTerm{}, m_previousInt{}, m_previousHup{};
};

// Waits until the X connection has an event (true), or a signal arrived or the connection broke (false).
bool waitForEvent(Display* display, int signalFd)
{
    while(!XPending(display)) {
        if(x11ConnectionBroken(display))
            return false;
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signalFd, POLLIN, 0}};
        // A signal interrupts poll() with EINTR and leaves revents at 0; the next round finds the
        // byte in the pipe and ends the wait.
        if(::poll(fds, signalFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
            return false;
        if(signalFd >= 0 && (fds[1].revents & POLLIN))
            return false;
    }
    return true;
}

} // namespace

std::string expandTabs(const std::string& line, int tabWidth)
{
    std::string expanded;
    expanded.reserve(line.size());
    for(const char c : line) {
        // A tab fills up to the next multiple of tabWidth, which must not be 0. With a width of 8,
        // "ab" and a tab give 8 - 2 % 8 = 6 spaces, and a tab at column 8 gives 8.
        if(c == '\t')
            expanded.append(size_t(tabWidth) - expanded.size() % size_t(tabWidth), ' ');
        else
            expanded += c;
    }
    return expanded;
}

void showX11MessageBox(const std::string& title, const std::string& message)
{
    Display* display = openX11Display();
    if(!display)
        return;

    ExitSignalsEndWindow exitSignals;
    std::vector<std::string> lines = stdext::split(message, "\n");
    for(std::string& line : lines)
        line = expandTabs(line);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    const int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    int textWidth = 200;
    for(const std::string& line : lines)
        textWidth = std::max(textWidth, font ? XTextWidth(font, line.c_str(), static_cast<int>(line.size()))
                                              : static_cast<int>(line.size()) * 7);
    const int margin = 16;
    // A text 300 pixels wide gives 332; beyond 1168 the window stays at 1200 and the line is cut
    // off at its edge.
    const int width = std::min(textWidth + 2 * margin, 1200);
    // A Close button under the text, at the right; any key or click closes too.
    const std::string closeText = "Close";
    const int buttonWidth = 80, buttonHeight = lineHeight + 10;
    const int textHeight = static_cast<int>(lines.size()) * lineHeight;
    // Three margins: above the text, between text and button, and below. Three lines of 14 give 42
    // + 24 + 48 = 114, with the button from 74 to 98.
    const int height = textHeight + buttonHeight + 3 * margin;
    const int buttonX = width - margin - buttonWidth, buttonY = margin * 2 + textHeight;

    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen),
                                              (DisplayWidth(display, screen) - width) / 2,
                                              (DisplayHeight(display, screen) - height) / 2, width, height, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title.c_str());
    // Has the window manager send a ClientMessage on closing instead of cutting the connection.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    if(font)
        XSetFont(display, gc, font->fid);
    XMapRaised(display, window);

    for(bool open = true; open;) {
        if(!waitForEvent(display, exitSignals.fd()))
            break;
        XEvent event;
        XNextEvent(display, &event);
        switch(event.type) {
        // The server need not keep the window's contents, so everything is drawn again on each
        // Expose.
        case Expose:
            for(std::size_t i = 0; i < lines.size(); ++i)
                XDrawString(display, window, gc, margin,
                            margin + static_cast<int>(i + 1) * lineHeight - (font ? font->descent : 2),
                            lines[i].c_str(), static_cast<int>(lines[i].size()));
            XDrawRectangle(display, window, gc, buttonX, buttonY, buttonWidth - 1, buttonHeight - 1);
            XDrawString(display, window, gc,
                        buttonX + (buttonWidth - (font ? XTextWidth(font, closeText.c_str(), int(closeText.size())) : 35)) / 2,
                        buttonY + buttonHeight - 5 - (font ? font->descent : 2), closeText.c_str(), int(closeText.size()));
            break;
        case KeyPress:
        case ButtonPress:
            open = false;
            break;
        case ClientMessage:
            open = static_cast<Atom>(event.xclient.data.l[0]) != deleteWindow;
            break;
        default:
            break;
        }
    }

    if(!x11ConnectionBroken(display)) {
        XFreeGC(display, gc);
        if(font)
            XFreeFont(display, font);
        XDestroyWindow(display, window);
    }
    closeX11Display(display);
}
