#include "x11messagebox.h"

#include <framework/stdext/string.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

void showX11MessageBox(const std::string& title, const std::string& message)
{
    Display* display = XOpenDisplay(nullptr);
    if(!display)
        return;

    const std::vector<std::string> lines = stdext::split(message, "\n");
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    const int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    int textWidth = 200;
    for(const std::string& line : lines)
        textWidth = std::max(textWidth, font ? XTextWidth(font, line.c_str(), static_cast<int>(line.size()))
                                              : static_cast<int>(line.size()) * 7);
    const int margin = 16;
    const int width = std::min(textWidth + 2 * margin, 1200);
    const int height = static_cast<int>(lines.size()) * lineHeight + 2 * margin;

    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen),
                                              (DisplayWidth(display, screen) - width) / 2,
                                              (DisplayHeight(display, screen) - height) / 2, width, height, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title.c_str());
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    if(font)
        XSetFont(display, gc, font->fid);
    XMapRaised(display, window);

    for(bool open = true; open;) {
        XEvent event;
        XNextEvent(display, &event);
        switch(event.type) {
        case Expose:
            for(std::size_t i = 0; i < lines.size(); ++i)
                XDrawString(display, window, gc, margin,
                            margin + static_cast<int>(i + 1) * lineHeight - (font ? font->descent : 2),
                            lines[i].c_str(), static_cast<int>(lines[i].size()));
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

    XFreeGC(display, gc);
    if(font)
        XFreeFont(display, font);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
