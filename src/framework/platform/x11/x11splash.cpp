/*
 * Decodes a PNG and shows it centred on the screen from a thread with an X connection of its own,
 * until close() is called or the connection breaks. start() copies the bytes, makes a pipe and
 * launches run(), which creates the window and then waits on the connection and the pipe together.
 * close() writes one byte to the pipe and joins the thread. m_window tells other threads which
 * window is up: it is set once the server has the window and goes back to 0 before the window is
 * destroyed.
 */
#include "x11splash.h"
#include "x11connection.h"

#include <framework/graphics/pngcodec.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// The graphics contexts of splashes whose server went: freeing one is a
// request, which a lost connection must not get. Like the connection itself
// they stay reachable to the end.
std::mutex lostGcsMutex;
std::vector<GC>& lostGcs = *new std::vector<GC>;

// One 8-bit channel placed in a TrueColor visual's mask.
unsigned long placeChannel(std::uint8_t value, unsigned long mask)
{
    // Without a set bit the shift below would be the full width of the type, which C++ leaves
    // undefined.
    if(!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // Keeps the top bits when the mask is narrower than 8. With mask 0xF800 (5 bits, shift 11),
    // value 200 becomes 200 >> 3 = 25, and 25 << 11 = 0xC800.
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}

// The image in the screen's format, or null when the visual is not TrueColor.
XImage* makeImage(Display* display, const DecodedPng& png)
{
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if(visual->c_class != TrueColor || depth < 15)
        return nullptr;
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, png.width,
                                 png.height, 32, 0);
    if(!image)
        return nullptr;
    // Allocated after XCreateImage because bytes_per_line is only known then, and with calloc
    // because XDestroyImage releases the data with free.
    image->data = static_cast<char*>(std::calloc(size_t(image->bytes_per_line) * png.height, 1));
    if(!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    const std::uint8_t* rgba = png.slot(png.firstFrame);
    for(std::uint32_t y = 0; y < png.height; ++y) {
        for(std::uint32_t x = 0; x < png.width; ++x, rgba += 4) {
            XPutPixel(image, int(x), int(y),
                      placeChannel(rgba[0], visual->red_mask) | placeChannel(rgba[1], visual->green_mask) |
                          placeChannel(rgba[2], visual->blue_mask));
        }
    }
    return image;
}

} // namespace

void X11Splash::start(std::span<const std::uint8_t> png)
{
    // A thread that has already ended by itself stays joinable, so a new start() needs a close()
    // first.
    if(m_thread.joinable() || png.empty())
        return;
    // The main window's Xlib calls come later from other threads.
    XInitThreads();
    if(pipe(m_closePipe) != 0) {
        m_closePipe[0] = m_closePipe[1] = -1;
        return;
    }
    // The thread gets its own copy, so the caller's span need not outlive this call.
    m_thread = std::thread([this, bytes = std::vector<std::uint8_t>(png.begin(), png.end())]() mutable {
        run(std::move(bytes));
    });
}

void X11Splash::close()
{
    if(!m_thread.joinable())
        return;
    const char request = 1;
    // If run() has already returned, the byte just stays in the pipe and the join below returns at
    // once.
    while(write(m_closePipe[1], &request, 1) < 0 && errno == EINTR) {
    }
    // Joined before the descriptors are closed, since the thread polls the read end until it
    // leaves its loop.
    m_thread.join();
    ::close(m_closePipe[0]);
    ::close(m_closePipe[1]);
    m_closePipe[0] = m_closePipe[1] = -1;
}

void X11Splash::run(std::vector<std::uint8_t> bytes)
{
    DecodedPng png;
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    if(decodeApng(stream, png) != 0 || png.width == 0 || png.height == 0)
        return;

    Display* display = openX11Display();
    if(!display)
        return;
    XImage* image = makeImage(display, png);
    if(!image) {
        closeX11Display(display);
        return;
    }

    const int screen = DefaultScreen(display);
    const int width = int(png.width), height = int(png.height);
    const int x = DisplayWidth(display, screen) / 2 - width / 2;
    const int y = DisplayHeight(display, screen) / 2 - height / 2;
    const Cursor waitCursor = XCreateFontCursor(display, XC_watch);
    XSetWindowAttributes attrs{};
    // Keeps the window manager from placing or decorating the window, so the centred x and y hold.
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(display, screen);
    attrs.cursor = waitCursor;
    attrs.event_mask = ExposureMask;
    const Window window = XCreateWindow(display, RootWindow(display, screen), x, y, unsigned(width),
                                        unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel | CWCursor | CWEventMask, &attrs);
    XStoreName(display, window, "Splash Screen");
    XClassHint classHint{};
    std::string className = "SplashScreen";
    classHint.res_name = className.data();
    classHint.res_class = className.data();
    XSetClassHint(display, window, &classHint);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XMapRaised(display, window);
    // A round trip, so the window exists for other connections once it is published.
    XSync(display, False);
    m_window = window;

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_closePipe[0], POLLIN, 0}};
    bool open = true;
    while(open && !x11ConnectionBroken(display)) {
        // Emptied before poll(), which sees only the socket and not events Xlib has already read
        // into its queue.
        while(XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // A count of 0 marks the last of a run of exposures, so the whole image is drawn once
            // per run.
            if(event.type == Expose && event.xexpose.count == 0)
                XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        }
        XFlush(display);
        if(poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        open = !(fds[1].revents & (POLLIN | POLLHUP | POLLERR));
    }

    m_window = 0;
    if(!x11ConnectionBroken(display)) {
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XFreeCursor(display, waitCursor);
    } else if(gc) {
        std::lock_guard lock(lostGcsMutex);
        lostGcs.push_back(gc);
    }
    XDestroyImage(image);
    closeX11Display(display);
}
