/*
 * Implements the platform window on Xlib. init() opens the connection and creates the window, and
 * poll() then drains the X events. handleEvent() applies size and visibility at once and turns the
 * rest into WindowMessage copies queued on g_dispatcher, where handleWindowMessage() updates the
 * input state and runs the callbacks. Requests such as move, resize or setTitle travel the other
 * way, as events on graphicsDispatcher. Both directions share m_display and m_window, and
 * hasDisplay() is asked before requests because the server can go at any moment. terminate() frees
 * what was made and closes the connection.
 */
#include "x11window.h"

#include <framework/platform/cursorplanes.h>
#include <framework/platform/mouse.h>
#include <framework/stdext/string.h>
#include "x11connection.h"
#include "x11display.h"
#include "x11keys.h"
#include "x11messagebox.h"

#include <framework/core/eventdispatcher.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/stats.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <unistd.h>

// The names of the events this window posts ("WIN32Window::poll",
// "WIN32Window::move", ...) are the system's own texts: the dispatcher's
// statistics and traces show them and scripts and logs rely on them, so they
// keep that spelling on X11.

VK_GLOBAL(Window) X11Window g_x11Window;
PlatformWindow& g_window = g_x11Window;
VK_GLOBAL(Mouse) Mouse g_mouse(g_window);

namespace {

constexpr int MinWindowExtent = 32;
constexpr int MaxWindowWidth = 7680;
constexpr int MaxWindowHeight = 4320;

// Replaces Xlib's default handler, which ends the process on a protocol error. Here the error is
// logged and the program goes on; Xlib ignores the return value.
int handleXError(Display* display, XErrorEvent* error)
{
    char text[128];
    XGetErrorText(display, error->error_code, text, sizeof(text));
    g_logger.error(std::string("X11 error: ") + text);
    return 0;
}

// Tells whether the key is itself a modifier and, if so, which state bit it drives. The mask is
// left untouched when the answer is false.
bool isModifierKeysym(KeySym keysym, unsigned int& mask)
{
    switch(keysym) {
    case XK_Control_L: case XK_Control_R: mask = ControlMask; return true;
    case XK_Shift_L: case XK_Shift_R: mask = ShiftMask; return true;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: mask = Mod1Mask; return true;
    default: return false;
    }
}

} // namespace

X11Window::X11Window()
{
    m_size = Size(600, 480);
    m_minimumSize = Size(600, 480);
    fillX11KeyMap(m_keyMap);
}

Fw::Key X11Window::translateKey(unsigned long keysym, bool numLockOn) const
{
    return translateX11Key(m_keyMap, keysym, numLockOn);
}

// Keeps Ctrl, Alt (taken to be Mod1) and Shift and drops the other bits, such as the locks and
// mouse buttons. State 5, ShiftMask 1 plus ControlMask 4, gives the Ctrl and Shift modifiers.
int X11Window::modifiersOf(unsigned int state) const
{
    int modifiers = 0;
    if(state & ControlMask)
        modifiers |= Fw::KeyboardCtrlModifier;
    if(state & Mod1Mask)
        modifiers |= Fw::KeyboardAltModifier;
    if(state & ShiftMask)
        modifiers |= Fw::KeyboardShiftModifier;
    return modifiers;
}

void X11Window::init()
{
    // Must come before the first connection is opened, as Xlib sets up its locking for displays
    // opened afterwards.
    XInitThreads();
    XSetErrorHandler(handleXError);
    // Set before the connection is tried, so the fatal message below already goes through
    // displayFatalError().
    g_logger.setFatalErrorDisplay([](const std::string& message) { g_window.displayFatalError(message); });
    m_display = openX11Display();
    if(!m_display) {
        g_logger.fatal(noDisplayMessage(XDisplayName(nullptr)));
        return;
    }
    // getPlatformType() may have made the context object earlier; it is then used as it is.
    if(!m_glContext)
        m_glContext = makeGlContext();
    if(!m_glContext)
        return;
    // A server lost while the window is made ends the start as a failed
    // creation: each step that talks to it is made only while it is there.
    if(!createWindowWhileConnected())
        g_logger.fatal("Unable to create window");
}

// Runs the creation steps in the order they depend on each other: visual, colormap, window,
// properties, cursor, GL context, clipboard. On false, whatever was made so far stays in the
// members, where terminate() finds it.
bool X11Window::createWindowWhileConnected()
{
    if(!hasDisplay())
        return false;
    // The GL context picks the visual first, because a window's visual is fixed when it is
    // created.
    const XVisualIdHandle visualId = m_glContext->chooseVisual(m_display);
    if(!hasDisplay())
        return false;

    XVisualInfo templ{};
    templ.visualid = visualId;
    int found = 0;
    XVisualInfo* info = XGetVisualInfo(m_display, VisualIDMask, &templ, &found);
    if(!info || found == 0)
        return false;
    // Copied by value, since the list from Xlib is freed on the next line.
    const XVisualInfo visual = *info;
    XFree(info);

    const Size display = getDisplaySize();
    // Centres the window: on a 1920x1080 screen the initial 600x480 gives (1920 - 600) / 2 = 660
    // and (1080 - 480) / 2 = 300.
    m_position = Point(static_cast<int>((display.width() - m_size.load().width()) * 0.5),
                       static_cast<int>((display.height() - m_size.load().height()) * 0.5));
    if(!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = m_position.load();
        m_unmaximizedSize = m_size.load();
    }

    const Window root = RootWindow(m_display, visual.screen);
    XSetWindowAttributes attrs{};
    if(!hasDisplay())
        return false;
    // The chosen visual may differ from the root's. Such a window needs a colormap and a border
    // pixel of its own, or the server refuses it with BadMatch.
    attrs.colormap = XCreateColormap(m_display, root, visual.visual, AllocNone);
    attrs.background_pixel = WhitePixel(m_display, visual.screen);
    attrs.border_pixel = 0;
    // Decides what handleEvent() can see: StructureNotifyMask brings the configure, map and unmap
    // events, and PropertyChangeMask the changes of _NET_WM_STATE. A new case there may need a new
    // bit here.
    attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask | FocusChangeMask | KeyPressMask |
                       KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    const Point position = m_position;
    const Size size = m_size;
    if(!hasDisplay())
        return false;
    m_window = XCreateWindow(m_display, root, position.x, position.y, size.width(), size.height(), 0,
                             visual.depth, InputOutput, visual.visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    // Xlib picks the window id on the client side, so a nonzero id alone does not show that the
    // server made the window. A refusal arrives later, in handleXError().
    if(!m_window || !hasDisplay())
        return false;

    if(!m_className.empty()) {
        XClassHint classHint{};
        classHint.res_name = m_className.data();
        classHint.res_class = m_className.data();
        XSetClassHint(m_display, m_window, &classHint);
    }

    if(!hasDisplay())
        return false;
    m_wmDeleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    // With this protocol set, the window manager sends a ClientMessage when the user closes the
    // window instead of cutting the connection.
    XSetWMProtocols(m_display, m_window, &m_wmDeleteWindow, 1);
    m_netWmState = XInternAtom(m_display, "_NET_WM_STATE", False);
    m_netWmStateMaximizedVert = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    m_netWmStateMaximizedHorz = XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    m_netWmStateFullscreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
    m_netWmIcon = XInternAtom(m_display, "_NET_WM_ICON", False);
    m_utf8String = XInternAtom(m_display, "UTF8_STRING", False);

    if(!hasDisplay())
        return false;
    // A long rather than a pid_t, because Xlib reads format 32 properties as an array of longs,
    // even where a long has 64 bits.
    const long pid = getpid();
    XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    updateSizeHints();

    if(!hasDisplay())
        return false;
    Bool supported = False;
    // A held key then repeats as KeyPress events alone. Without it, each repeat would come as a
    // release and a press, and the key would seem to go up every time.
    XkbSetDetectableAutoRepeat(m_display, True, &supported);

    // The modifier bit that carries the Num Lock state.
    if(!hasDisplay())
        return false;
    if(XModifierKeymap* modmap = XGetModifierMapping(m_display)) {
        const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
        // The map has eight rows of max_keypermod keycodes, one row per state bit. Num Lock found
        // in row 4 gives 1 << 4 = 16, which is Mod2Mask. A keycode of 0 skips the search, since
        // unused entries are 0 too and would match.
        for(int mod = 0; mod < 8 && numLock; ++mod) {
            for(int k = 0; k < modmap->max_keypermod; ++k) {
                if(modmap->modifiermap[mod * modmap->max_keypermod + k] == numLock)
                    m_numLockMask = 1u << mod;
            }
        }
        XFreeModifiermap(modmap);
    }

    if(!hasDisplay())
        return false;
    m_defaultCursor = XCreateFontCursor(m_display, XC_left_ptr);
    XDefineCursor(m_display, m_window, m_defaultCursor);

    if(!hasDisplay())
        return false;
    m_glContext->create(m_window);
    if(!hasDisplay())
        return false;
    m_clipboard.open();
    XFlush(m_display);
    return hasDisplay();
}

// Frees what hangs on the window first, then the window, then the connection. Afterwards m_display
// is null, so a second call returns at once, and cursor ids handed out by createMouseCursor() no
// longer count.
void X11Window::terminate()
{
    if(!m_display)
        return;
    if(!hasDisplay()) {
        // Nothing of it is left on the server to free.
        if(m_glContext)
            m_glContext->abandon();
        m_cursors.clear();
    } else {
        XUndefineCursor(m_display, m_window);
        // m_cursor is not in this list: it is one of m_cursors, and freeing it here would free it
        // twice.
        for(const XCursorHandle cursor : {m_defaultCursor, m_invisibleCursor}) {
            if(cursor)
                XFreeCursor(m_display, cursor);
        }
        for(const XCursorHandle cursor : m_cursors)
            XFreeCursor(m_display, cursor);
        m_cursors.clear();
        if(m_glContext)
            m_glContext->destroy();
        destroyX11Window(m_display, m_window);
    }
    m_cursor = m_defaultCursor = m_invisibleCursor = 0;
    m_clipboard.close();
    m_window = 0;
    closeX11Display(m_display);
    m_display = nullptr;
    m_mapped = false;
    m_visible = false;
}

// Drains the events, looks after the clipboard, and then queues one more event for the work that
// belongs on the dispatcher.
void X11Window::poll()
{
    StatsScopeTimer timer(StatsRender, "PollWindow");
    if(hasDisplay()) {
        while(XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            handleEvent(event);
        }
    }
    if(m_display && isX11ConnectionLost())
        endWithLostDisplay();
    else
        m_clipboard.poll();

    g_dispatcher.addEvent("WIN32Window::poll", [this] {
        fireKeysPress();
        // The stored geometry is the one from before maximizing or fullscreen, so it must not
        // follow the window while either is on.
        if(!m_maximized && !m_fullscreen) {
            m_unmaximizedPos = m_position.load();
            m_unmaximizedSize = m_size.load();
        }
    });
}

void X11Window::endWithLostDisplay()
{
    // poll() comes here on every call once the connection is lost; the flag lets the callback be
    // queued only once.
    if(m_displayLost)
        return;
    m_displayLost = true;
    // Nothing is drawn for a window that has gone.
    m_visible = false;
    m_mapped = false;
    g_dispatcher.addEvent("X11Window::displayLost", [this] {
        if(m_onDisplayLost)
            m_onDisplayLost();
    });
}

// True while there is a connection and it still works. Queued events ask again when they run,
// because the connection may have broken since they were added.
bool X11Window::hasDisplay() const
{
    return m_display && !x11ConnectionBroken(m_display);
}

void X11Window::handleEvent(XEvent& event)
{
    if(event.xany.window != m_window)
        return;

    // The first message stands for the event itself; a key press may add typed characters and a
    // close request. The reference below points into the vector, and push_back can move its
    // elements, so fill in the first message before adding others.
    std::vector<WindowMessage> messages(1);
    WindowMessage& message = messages.front();

    // Events without a modifier state of their own, such as focus changes, take the state of the
    // last one that had it.
    unsigned int state = m_lastState;
    switch(event.type) {
    case KeyPress:
    case KeyRelease:
        state = event.xkey.state;
        break;
    case ButtonPress:
    case ButtonRelease:
        state = event.xbutton.state;
        break;
    case MotionNotify:
        state = event.xmotion.state;
        break;
    default:
        break;
    }

    switch(event.type) {
    case ConfigureNotify: {
        message.kind = WindowMessage::Configure;
        int x = event.xconfigure.x, y = event.xconfigure.y;
        // A real ConfigureNotify gives the position relative to the parent, which is often the
        // window manager's frame. One sent by the window manager already holds root coordinates,
        // so only the first kind is translated.
        if(!event.xconfigure.send_event) {
            Window child;
            XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        }
        message.position = Point(x, y);
        setSizeFromWindow(event.xconfigure.width, event.xconfigure.height, false);
        break;
    }
    case MapNotify: {
        message.kind = WindowMessage::Visibility;
        m_mapped = true;
        // Set before the size is read, because setSizeFromWindow() does nothing while the window
        // is not visible. The forced call runs the resize callback even when the size is
        // unchanged.
        m_visible = true;
        XWindowAttributes attrs{};
        if(XGetWindowAttributes(m_display, m_window, &attrs))
            setSizeFromWindow(attrs.width, attrs.height, true);
        break;
    }
    case UnmapNotify:
        message.kind = WindowMessage::Visibility;
        m_mapped = false;
        m_visible = false;
        break;
    case PropertyNotify:
        if(event.xproperty.atom == m_netWmState) {
            message.kind = WindowMessage::Visibility;
            readWindowState();
        }
        break;
    case FocusIn:
    case FocusOut:
        // NotifyPointer focus events come from where the pointer is, not from this window gaining
        // or losing the focus itself.
        if(event.xfocus.detail == NotifyPointer)
            break;
        message.kind = WindowMessage::Focus;
        message.focused = event.type == FocusIn;
        if(message.focused) {
            // Takes back the urgency hint that flash() sets, now that the user has come to the
            // window.
            if(XWMHints* hints = XGetWMHints(m_display, m_window)) {
                if(hints->flags & XUrgencyHint) {
                    hints->flags &= ~XUrgencyHint;
                    XSetWMHints(m_display, m_window, hints);
                }
                XFree(hints);
            }
        }
        break;
    case ClientMessage:
        if(event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == m_wmDeleteWindow)
            message.kind = WindowMessage::Close;
        break;
    case KeyPress:
    case KeyRelease: {
        // Index 0 is the key without Shift, so press and release name the same key even if Shift
        // changes in between.
        const KeySym keysym = XLookupKeysym(&event.xkey, 0);
        unsigned int mask = 0;
        // The state in an X key event is the one just before it. Pressing Ctrl alone arrives with
        // state 0, so its bit is added here; its release arrives with the bit set, so it is
        // removed.
        if(isModifierKeysym(keysym, mask))
            state = event.type == KeyPress ? (state | mask) : (state & ~mask);
        message.kind = event.type == KeyPress ? WindowMessage::KeyDown : WindowMessage::KeyUp;
        message.key = translateKey(keysym, m_numLockMask && (event.xkey.state & m_numLockMask));
        if(event.type == KeyPress) {
            char text[32];
            KeySym ignored;
            const int length = XLookupString(&event.xkey, text, sizeof(text), &ignored, nullptr);
            // XLookupString returns Latin-1, one byte per character. Each byte becomes a KeyText
            // message queued after the KeyDown; control codes are passed on too and dropped in
            // handleWindowMessage().
            for(int i = 0; i < length; ++i) {
                WindowMessage typed;
                typed.kind = WindowMessage::KeyText;
                typed.character = static_cast<unsigned char>(text[i]);
                messages.push_back(typed);
            }
            // Alt+F4 closes the window, as the desktop's own shortcut does elsewhere.
            if(keysym == XK_F4 && (state & Mod1Mask)) {
                WindowMessage close;
                close.kind = WindowMessage::Close;
                messages.push_back(close);
            }
        }
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const bool press = event.type == ButtonPress;
        // X reports the wheel as buttons 4 and 5, and the side buttons as 8 and 9. Numbers without
        // a case leave the button unset and are looked at for the wheel below.
        switch(event.xbutton.button) {
        case Button1: message.button = Fw::MouseLeftButton; break;
        case Button2: message.button = Fw::MouseMidButton; break;
        case Button3: message.button = Fw::MouseRightButton; break;
        case 8: message.button = Fw::MouseButton4; break;
        case 9: message.button = Fw::MouseButton5; break;
        default: break;
        }
        if(message.button != Fw::MouseNoButton) {
            // A wheel step sends a press and a release; only the press counts, or each step would
            // scroll twice.
            message.kind = press ? WindowMessage::ButtonDown : WindowMessage::ButtonUp;
        } else if(press && (event.xbutton.button == Button4 || event.xbutton.button == Button5)) {
            message.kind = WindowMessage::Wheel;
            message.wheel = event.xbutton.button == Button4 ? Fw::MouseWheelUp : Fw::MouseWheelDown;
        }
        break;
    }
    case MotionNotify:
        message.kind = WindowMessage::MouseMove;
        message.position = Point(event.xmotion.x, event.xmotion.y);
        break;
    default:
        break;
    }

    m_lastState = state;
    for(WindowMessage& m : messages) {
        m.modifiers = modifiersOf(state);
        // The message is captured by value, as the vector is gone by the time the event runs.
        g_dispatcher.addEvent("WIN32Window::windowProc", [this, m] { handleWindowMessage(m); });
    }
}

// Stores the clamped size and reports it when it changed or when forced. A width of 10 is kept as
// 32 and one of 8000 as 7680. The GL context is made current first, so the resize callback finds
// it on this thread.
void X11Window::setSizeFromWindow(int width, int height, bool force)
{
    if(!m_visible)
        return;
    if(m_glContext)
        m_glContext->makeCurrent();
    const Size size(std::clamp(width, MinWindowExtent, MaxWindowWidth), std::clamp(height, MinWindowExtent, MaxWindowHeight));
    if(force || size != m_size.load()) {
        m_size = size;
        if(m_onResize)
            m_onResize(size);
    }
}

// Reads the window manager's own record of the state, so maximizing by the user is noticed as well
// as a request from maximize(). The window counts as maximized only with both directions set; a
// missing property gives neither.
void X11Window::readWindowState()
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool vert = false, horz = false;
    if(XGetWindowProperty(m_display, m_window, m_netWmState, 0, 64, False, XA_ATOM, &type, &format, &count,
                          &remaining, &data) == Success && data) {
        // Format 32 data comes back as longs, which have the size of an Atom, so the buffer can be
        // read as atoms.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for(unsigned long i = 0; i < count; ++i) {
            vert = vert || atoms[i] == m_netWmStateMaximizedVert;
            horz = horz || atoms[i] == m_netWmStateMaximizedHorz;
        }
    }
    if(data)
        XFree(data);
    const bool maximized = vert && horz;
    if(maximized == m_maximized)
        return;
    m_maximized = maximized;
    XWindowAttributes attrs{};
    if(XGetWindowAttributes(m_display, m_window, &attrs))
        setSizeFromWindow(attrs.width, attrs.height, true);
}

void X11Window::handleWindowMessage(const WindowMessage& message)
{
    // The modifiers are rebuilt from each message before its kind is looked at, so the callbacks
    // below see the keys held at that event. If the callback asks for it, a held modifier also
    // releases the last key.
    m_inputEvent.keyboardModifiers = 0;
    const bool releaseLastKey = m_modifiersReleaseLastKey && m_modifiersReleaseLastKey();
    for(const int modifier : {Fw::KeyboardCtrlModifier, Fw::KeyboardShiftModifier, Fw::KeyboardAltModifier}) {
        if(!(message.modifiers & modifier))
            continue;
        m_inputEvent.keyboardModifiers |= modifier;
        if(releaseLastKey && m_lastKey != Fw::KeyUnknown)
            processKeyUp(m_lastKey);
    }

    switch(message.kind) {
    case WindowMessage::Configure:
        m_position = message.position;
        // While the window is moved, hidden or out of focus, key releases may go elsewhere.
        // Letting go of all keys keeps them from staying down.
        releaseAllKeys();
        break;
    case WindowMessage::Visibility:
        releaseAllKeys();
        break;
    case WindowMessage::Focus:
        m_focused = message.focused;
        releaseAllKeys();
        break;
    case WindowMessage::Close:
        if(m_onClose)
            m_onClose();
        break;
    case WindowMessage::KeyDown:
        processKeyDown(message.key);
        break;
    case WindowMessage::KeyUp:
        processKeyUp(message.key);
        break;
    case WindowMessage::KeyText:
        // Enter (13) or Ctrl+A (1) also produce a character; they are handled as keys, not as
        // text.
        if(message.character >= 32) {
            m_inputEvent.reset(Fw::KeyTextInputEvent);
            m_inputEvent.keyText = std::string(1, static_cast<char>(message.character));
            if(m_onInputEvent)
                m_onInputEvent(m_inputEvent);
        }
        break;
    case WindowMessage::MouseMove: {
        m_inputEvent.reset(Fw::MouseMoveInputEvent);
        // Negative values and those from 32767 up become 0, the others are cut to the window's
        // extent. In a window 600 wide with a density of 2, x = 650 becomes 600 and then 300.
        auto clampCoordinate = [](int value, int extent) {
            if(value < 0 || value >= 32767)
                return 0;
            return std::min(value, extent);
        };
        const float scale = 1.0f / m_displayDensity;
        const Point pos(static_cast<int>(clampCoordinate(message.position.x, m_size.load().width()) * scale),
                        static_cast<int>(clampCoordinate(message.position.y, m_size.load().height()) * scale));
        // Computed before mousePos is overwritten, since it is the distance from the previous
        // position.
        m_inputEvent.mouseMoved = pos - m_inputEvent.mousePos;
        m_inputEvent.mousePos = pos;
        if(m_onInputEvent)
            m_onInputEvent(m_inputEvent);
        break;
    }
    case WindowMessage::ButtonDown:
    case WindowMessage::ButtonUp: {
        const bool press = message.kind == WindowMessage::ButtonDown;
        m_inputEvent.reset(press ? Fw::MousePressInputEvent : Fw::MouseReleaseInputEvent);
        m_inputEvent.mouseButton = message.button;
        // The button is the array index, so it is checked against both ends first.
        if(message.button > Fw::MouseNoButton && message.button < Fw::MouseButtonCount)
            m_mouseButtonStates[message.button] = press;
        if(m_onInputEvent)
            m_onInputEvent(m_inputEvent);
        break;
    }
    case WindowMessage::Wheel:
        m_inputEvent.reset(Fw::MouseWheelInputEvent);
        m_inputEvent.mouseButton = Fw::MouseMidButton;
        m_inputEvent.wheelDirection = message.wheel;
        if(m_onInputEvent)
            m_onInputEvent(m_inputEvent);
        break;
    case WindowMessage::Other:
        break;
    }
}

void X11Window::swapBuffers()
{
    if(m_glContext && hasDisplay())
        m_glContext->swapBuffers();
}

void X11Window::move(const Point& pos)
{
    graphicsDispatcher.addEvent("WIN32Window::move", [this, pos] {
        if(hasDisplay())
            XMoveWindow(m_display, m_window, pos.x, pos.y);
    });
}

void X11Window::resize(const Size& size)
{
    graphicsDispatcher.addEvent("WIN32Window::resize", [this, size] {
        // A size below the minimum in either direction is ignored, not raised: with a 600x480
        // minimum, 640x400 changes nothing. m_size is not set here; it follows from the
        // ConfigureNotify the server sends.
        if(size.width() < m_minimumSize.load().width() || size.height() < m_minimumSize.load().height() || !hasDisplay())
            return;
        XResizeWindow(m_display, m_window, size.width(), size.height());
    });
}

void X11Window::show()
{
    graphicsDispatcher.addEvent("WIN32Window::show", [this] {
        m_hidden = false;
        if(!hasDisplay())
            return;
        // Written before mapping, because the window manager reads the initial state when the
        // window is mapped. This is also how a maximize() made while hidden takes effect.
        if(m_maximized) {
            const Atom atoms[] = {m_netWmStateMaximizedVert, m_netWmStateMaximizedHorz};
            XChangeProperty(m_display, m_window, m_netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms), 2);
        }
        XMapRaised(m_display, m_window);
        XFlush(m_display);
    });
}

void X11Window::hide()
{
    graphicsDispatcher.addEvent("WIN32Window::hide", [this] {
        m_hidden = true;
        if(!hasDisplay())
            return;
        // Unlike a plain unmap, this also tells the window manager, so an iconified window is
        // withdrawn too.
        XWithdrawWindow(m_display, m_window, DefaultScreen(m_display));
        XFlush(m_display);
    });
}

void X11Window::maximize()
{
    graphicsDispatcher.addEvent("WIN32Window::maximize", [this] {
        // A hidden window only notes the wish for show(). Otherwise m_maximized is left alone
        // until readWindowState() sees that the window manager has done it.
        if(m_hidden)
            m_maximized = true;
        else if(hasDisplay())
            changeWindowState(true, m_netWmStateMaximizedVert, m_netWmStateMaximizedHorz);
    });
}

void X11Window::minimize()
{
    graphicsDispatcher.addEvent("WIN32Window::minimize", [this] {
        if(!m_hidden && m_maximized && hasDisplay())
            XIconifyWindow(m_display, m_window, DefaultScreen(m_display));
    });
}

// Adds or removes one or two states; a second of 0 means there is just one. A mapped window must
// ask the window manager by message, as the property is then the manager's to write.
void X11Window::changeWindowState(bool add, XAtomHandle first, XAtomHandle second)
{
    if(!m_mapped) {
        // Before the window is mapped, the window manager reads the property itself.
        Atom atoms[2];
        // When removing, the count stays 0 and the property is replaced by an empty list.
        int count = 0;
        if(add) {
            atoms[count++] = first;
            if(second)
                atoms[count++] = second;
        }
        XChangeProperty(m_display, m_window, m_netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms), count);
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_netWmState;
    event.xclient.format = 32;
    // The _NET_WM_STATE layout: 1 adds and 0 removes, then the two atoms, then 1 for a request
    // from a normal application.
    event.xclient.data.l[0] = add ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(first);
    event.xclient.data.l[2] = static_cast<long>(second);
    event.xclient.data.l[3] = 1;
    // Sent to the root window with the masks a window manager listens to there, not to the window
    // itself.
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(m_display);
}

void X11Window::showMouse()
{
    if(!hasDisplay())
        return;
    XDefineCursor(m_display, m_window, m_cursor ? m_cursor : m_defaultCursor);
    XFlush(m_display);
}

void X11Window::hideMouse()
{
    if(!hasDisplay())
        return;
    // Made on first use and kept until terminate(). The blank bitmap serves as shape and mask, so
    // no pixel is drawn; the server no longer needs the pixmap once the cursor exists.
    if(!m_invisibleCursor) {
        const char empty[1] = {0};
        const Pixmap blank = XCreateBitmapFromData(m_display, m_window, empty, 1, 1);
        XColor black{};
        m_invisibleCursor = XCreatePixmapCursor(m_display, blank, blank, &black, &black, 0, 0);
        XFreePixmap(m_display, blank);
    }
    XDefineCursor(m_display, m_window, m_invisibleCursor);
    XFlush(m_display);
}

void X11Window::setMouseCursor(int cursorId)
{
    graphicsDispatcher.addEvent("WIN32Window::setMouseCursor", [this, cursorId] {
        // The id is an index into m_cursors, checked when the event runs. A valid one also brings
        // the pointer back after hideMouse(), because showMouse() replaces the invisible cursor.
        if(cursorId < 0 || cursorId >= static_cast<int>(m_cursors.size()))
            return;
        m_cursor = m_cursors[cursorId];
        showMouse();
    });
}

void X11Window::restoreMouseCursor()
{
    graphicsDispatcher.addEvent("WIN32Window::restoreMouseCursor", [this] {
        if(!m_cursor)
            return;
        m_cursor = 0;
        showMouse();
    });
}

// Returns the id for setMouseCursor(), or -1 without a display, with an empty size or with too few
// bytes: 32x32 needs 4096.
int X11Window::createMouseCursor(const std::vector<std::uint8_t>& rgba, const Size& size, const Point& hotSpot)
{
    const int width = size.width(), height = size.height();
    if(!hasDisplay() || width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4)
        return -1;
    const CursorPlanes planes = makeCursorPlanes(rgba, width, height);

    // X bitmaps: rows padded to whole bytes, least significant bit first.
    const int rowBytes = (width + 7) / 8;
    std::vector<char> source(static_cast<std::size_t>(rowBytes) * height, 0), mask(source.size(), 0);
    for(int y = 0; y < height; ++y) {
        for(int x = 0; x < width; ++x) {
            const int i = y * width + x;
            // With a width of 20 a row takes 3 bytes, so pixel (10, 1) is bit 2 of byte 1 * 3 + 1
            // = 4.
            const std::size_t byte = static_cast<std::size_t>(y) * rowBytes + x / 8;
            if(planes.whiteAt(i))
                source[byte] |= static_cast<char>(1 << (x % 8));
            if(!planes.transparentAt(i))
                mask[byte] |= static_cast<char>(1 << (x % 8));
        }
    }
    const Pixmap sourcePixmap = XCreateBitmapFromData(m_display, m_window, source.data(), width, height);
    const Pixmap maskPixmap = XCreateBitmapFromData(m_display, m_window, mask.data(), width, height);
    XColor white{}, black{};
    white.red = white.green = white.blue = 0xffff;
    white.flags = black.flags = DoRed | DoGreen | DoBlue;
    // Set source bits are drawn white, clear ones black, and only where the mask is set. The hot
    // spot is clamped because the server refuses one outside the image.
    const Cursor cursor = XCreatePixmapCursor(m_display, sourcePixmap, maskPixmap, &white, &black,
                                              std::clamp(hotSpot.x, 0, width - 1), std::clamp(hotSpot.y, 0, height - 1));
    XFreePixmap(m_display, sourcePixmap);
    XFreePixmap(m_display, maskPixmap);
    m_cursors.push_back(cursor);
    return static_cast<int>(m_cursors.size()) - 1;
}

void X11Window::setTitle(const std::string& title)
{
    graphicsDispatcher.addEvent("WIN32Window::setTitle", [this, title] {
        if(!hasDisplay())
            return;
        // The title is Latin-1. It goes out as the old WM_NAME and, converted, as _NET_WM_NAME,
        // whose length is counted in bytes: 0xE9 becomes the two bytes 0xC3 0xA9.
        XStoreName(m_display, m_window, title.c_str());
        const std::string utf8 = stdext::latin1_to_utf8(title);
        XChangeProperty(m_display, m_window, m_netWmName, m_utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XFlush(m_display);
    });
}

void X11Window::setMinimumSize(const Size& minimumSize)
{
    graphicsDispatcher.addEvent("WIN32Window::setMinimumSize", [this, minimumSize] {
        m_minimumSize = minimumSize;
        updateSizeHints();
    });
}

// XSetWMNormalHints replaces the whole set, so position and gravity are sent again with each new
// minimum. StaticGravity makes the position that of the window's contents, not of the frame around
// it.
void X11Window::updateSizeHints()
{
    if(!hasDisplay())
        return;
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PPosition | PWinGravity;
    hints->min_width = std::max(m_minimumSize.load().width(), 1);
    hints->min_height = std::max(m_minimumSize.load().height(), 1);
    hints->x = m_position.load().x;
    hints->y = m_position.load().y;
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(m_display, m_window, hints);
    XFree(hints);
}

void X11Window::setFullscreen(bool fullscreen)
{
    graphicsDispatcher.addEvent("WIN32Window::setFullscreen", [this, fullscreen] {
        if(m_fullscreen == fullscreen)
            return;
        // Kept even without a display; poll() stops saving the normal geometry while it is set.
        m_fullscreen = fullscreen;
        if(hasDisplay())
            changeWindowState(fullscreen, m_netWmStateFullscreen, 0);
    });
}

void X11Window::setVerticalSync(bool enable)
{
    m_vsync = enable;
    graphicsDispatcher.addEvent("WIN32Window::setVerticalSync", [this, enable] {
        if(m_glContext && hasDisplay())
            m_glContext->setVerticalSync(enable);
    });
}

void X11Window::setIcon(const std::string& iconFile)
{
    graphicsDispatcher.addEvent("WIN32Window::setIcon", [this, iconFile] {
        // Without a loader the result is empty too and ends in the same error as a file that
        // cannot be read.
        const std::optional<WindowImage> image = m_imageLoader ? m_imageLoader(iconFile) : std::nullopt;
        if(!image) {
            g_logger.logFunc(Fw::LogError, "unable to load icon file " + iconFile, __PRETTY_FUNCTION__);
            return;
        }
        // setIconPixels() steps through the data four bytes at a time, so other layouts are turned
        // away here.
        if(image->bpp != 4) {
            g_logger.logFunc(Fw::LogError, "the app icon must have 4 channels", __PRETTY_FUNCTION__);
            return;
        }
        if(hasDisplay())
            setIconPixels(image->pixels, image->size);
    });
}

void X11Window::setIconPixels(const std::vector<std::uint8_t>& rgba, const Size& size)
{
    // _NET_WM_ICON: width, height, then one ARGB value per pixel (in longs, whatever their size).
    std::vector<unsigned long> data;
    data.reserve(2 + static_cast<std::size_t>(size.width()) * size.height());
    data.push_back(static_cast<unsigned long>(size.width()));
    data.push_back(static_cast<unsigned long>(size.height()));
    // Moves alpha to the top: RGBA (255, 0, 0, 255) becomes 0xFFFF0000. A 32x32 icon gives 2 +
    // 1024 = 1026 values.
    for(std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        data.push_back(static_cast<unsigned long>(rgba[i + 3]) << 24 | static_cast<unsigned long>(rgba[i]) << 16 |
                       static_cast<unsigned long>(rgba[i + 1]) << 8 | rgba[i + 2]);
    XChangeProperty(m_display, m_window, m_netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(m_display);
}

void X11Window::setClipboardText(const std::string& text)
{
    m_clipboard.setText(text);
}

std::string X11Window::getClipboardText()
{
    return m_clipboard.getText();
}

// Also works before init(), over a connection opened just for this call and closed again below.
// Without any display the size is 0x0.
Size X11Window::getDisplaySize()
{
    // The screen's size is kept with the connection: reading it makes no request.
    Display* display = m_display ? m_display : openX11Display();
    if(!display)
        return Size(0, 0);
    const Size size(DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    if(display != m_display)
        closeX11Display(display);
    return size;
}

std::string X11Window::getPlatformType()
{
    // Which of the two names applies is known only from the context object, so it is made here if
    // needed and kept for init().
    if(!m_glContext)
        m_glContext = makeGlContext();
    if(!m_glContext)
        return std::string();
    return m_glContext->isOpenGLES() ? "LINUX64-EGL" : "LINUX64-GLX";
}

void X11Window::flash()
{
    if(!hasDisplay())
        return;
    // The present hints are read first so that setting the urgency bit keeps the others. The bit
    // is cleared when the window gets the focus.
    XWMHints* hints = XGetWMHints(m_display, m_window);
    if(!hints)
        hints = XAllocWMHints();
    hints->flags |= XUrgencyHint;
    XSetWMHints(m_display, m_window, hints);
    XFree(hints);
    XFlush(m_display);
}

void X11Window::setMousePosition(const Point& pos)
{
    if(!hasDisplay() || !m_window)
        return;
    // With None as the source window the pointer moves wherever it was; pos is relative to this
    // window's top left corner.
    XWarpPointer(m_display, None, m_window, 0, 0, 0, 0, pos.x, pos.y);
    XFlush(m_display);
}

void X11Window::displayFatalError(const std::string& message)
{
    // Uses neither m_display nor m_window, so it can also report errors from before they exist.
    showX11MessageBox("FATAL ERROR", message);
}
