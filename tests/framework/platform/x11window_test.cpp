// The X11 window on a live display, driven by synthetic events from a second client.
#include <gtest/gtest.h>

#include "inputrecorder.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/platform/x11/x11window.h>

#ifdef OPENGL_ES
#include <GLES2/gl2.h>
#else
#include <GL/gl.h>
#endif

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include "support/pollloop.h"

using namespace Fw;

namespace {

// The X server resets when its last client leaves, and refuses connections
// meanwhile: one connection stays open for the whole program.
struct KeepDisplayOpen : ::testing::Environment
{
    Display* display = nullptr;
    void SetUp() override { display = XOpenDisplay(nullptr); }
    void TearDown() override
    {
        if(display)
            XCloseDisplay(display);
    }
};
// The call registers the environment during static initialisation, before the tests run;
// GoogleTest then owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const keepDisplayOpen = ::testing::AddGlobalTestEnvironment(new KeepDisplayOpen);

// The owner's answer to a selection request: the data is in property, or None.
void notifyRequestor(Display* owner, const XSelectionRequestEvent& request, Atom property)
{
    // The reply repeats the request's selection, target and time, by which the requestor matches
    // the answer to its question.
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = property;
    // With an empty mask the server delivers the event to the client that created the window,
    // whatever events that client selected.
    XSendEvent(owner, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(owner);
}

// Fixture around one shown window. Tests send events through peer, a second X connection, so they
// reach the window by way of the server as another program's would. pump then lets the window read
// them, and the recorder and callbacks collect what comes out. Delivery takes time, so tests wait
// with pumpUntil or expectEvents before they check.
struct LiveWindow : ::testing::Test
{
    X11Window window;
    InputRecorder input;
    // The sizes reported so far, in order, the latest at the back.
    std::vector<Size> resizes;
    int closes = 0;
    // Stays null if SetUp stops early; TearDown still runs then, hence its check.
    Display* peer = nullptr;

    void SetUp() override
    {
        // A fatal message ends the test instead of waiting for someone to close its message window.
        g_logger.setTestMode(true);
        window.init();
        // The recorder and callbacks are in place before show, so that the events of showing the
        // window, its first size among them, are not missed.
        input.attach(window);
        window.setOnResize([this](const Size& size) { resizes.push_back(size); });
        window.setOnClose([this] { ++closes; });
        window.show();
        ASSERT_TRUE(pumpUntil([this] { return window.isVisible(); }));
        peer = XOpenDisplay(nullptr);
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override
    {
        if(peer)
            XCloseDisplay(peer);
        window.terminate();
        // Both dispatchers are shared by all tests: what this one posted is run here, while the
        // fixture still exists, and not in the next test's pump.
        g_dispatcher.poll();
        graphicsDispatcher.poll();
    }

    // The main loop in small: posted window work, the window's events, then their input translation.
    void pump()
    {
        graphicsDispatcher.poll();
        window.poll();
        g_dispatcher.poll();
    }
    bool pumpUntil(const std::function<bool()>& done)
    {
        return pollUntil([this] { pump(); }, done);
    }
    void send(XEvent& event, long mask)
    {
        // The mask must fit the event's type, as the server passes a sent event only to clients
        // that selected that type on the window. The flush is needed because nothing else may push
        // the request out while the test pumps.
        event.xany.display = peer;
        event.xany.window = window.getNativeWindow();
        XSendEvent(peer, window.getNativeWindow(), False, mask, &event);
        XFlush(peer);
    }
    void sendKey(KeySym keysym, bool press, unsigned int state = 0)
    {
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.root = DefaultRootWindow(peer);
        event.xkey.same_screen = True;
        // The server works in keycodes, so the keysym is looked up in the peer's keyboard map. A
        // sent event does not change the server's own modifier state; the modifiers in effect must
        // be given in state.
        event.xkey.keycode = XKeysymToKeycode(peer, keysym);
        event.xkey.state = state;
        send(event, press ? KeyPressMask : KeyReleaseMask);
    }
    void sendButton(unsigned int button, bool press)
    {
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.root = DefaultRootWindow(peer);
        event.xbutton.same_screen = True;
        event.xbutton.button = button;
        send(event, press ? ButtonPressMask : ButtonReleaseMask);
    }
    void sendMotion(int x, int y)
    {
        XEvent event{};
        event.xmotion.type = MotionNotify;
        event.xmotion.root = DefaultRootWindow(peer);
        event.xmotion.same_screen = True;
        event.xmotion.x = x;
        event.xmotion.y = y;
        send(event, PointerMotionMask);
    }
    // Pumps until that many events have arrived.
    bool expectEvents(std::size_t count)
    {
        // More events than asked for also end the wait, so tests that need an exact sequence
        // compare the whole list afterwards.
        return pumpUntil([this, count] { return input.events.size() >= count; });
    }
};

} // namespace

TEST_F(LiveWindow, ShownWindowReportsItsSize)
{
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back(), Size(600, 480));
    EXPECT_EQ(window.getSize(), Size(600, 480));
#ifdef OPENGL_ES
    EXPECT_EQ(window.getPlatformType(), "LINUX64-EGL");
#else
    EXPECT_EQ(window.getPlatformType(), "LINUX64-GLX");
#endif
}

TEST_F(LiveWindow, KeysArriveAsKeyCodesTextAndModifiers)
{
    // Shift is only in the state field and is never pressed itself, so the three events all belong
    // to the letter.
    sendKey(XK_a, true, ShiftMask);
    ASSERT_TRUE(expectEvents(3));
    EXPECT_EQ(input.types(), (std::vector{KeyDownInputEvent, KeyPressInputEvent, KeyTextInputEvent}));
    EXPECT_EQ(input.events[0].keyCode, KeyA);
    EXPECT_EQ(input.events[2].keyText, "A");
    EXPECT_EQ(input.events[0].keyboardModifiers, KeyboardShiftModifier);
    EXPECT_TRUE(window.isKeyPressed(KeyA));

    // A repeat of the held key brings only its text.
    sendKey(XK_a, true);
    ASSERT_TRUE(expectEvents(4));
    EXPECT_EQ(input.events[3].type, KeyTextInputEvent);
    EXPECT_EQ(input.events[3].keyText, "a");

    sendKey(XK_a, false);
    ASSERT_TRUE(expectEvents(5));
    EXPECT_EQ(input.events[4].type, KeyUpInputEvent);
    EXPECT_FALSE(window.isKeyPressed(KeyA));

    // A modifier key gives no key event, only its bit, from its own press on.
    sendKey(XK_Control_L, true);
    // X reports the modifiers as they were before the event, so this press carries state 0 and the
    // bit has to come from the key itself.
    ASSERT_TRUE(pumpUntil([this] { return window.getKeyboardModifiers() == KeyboardCtrlModifier; }));
    // Still the five from above: three for the press, one for the repeat, one for the release.
    EXPECT_EQ(input.events.size(), 5u);
}

TEST_F(LiveWindow, KeypadKeysFollowNumLock)
{
    // Zero means that no modifier is bound to Num Lock here, and then the two cases below could
    // not be told apart.
    if(XkbKeysymToModifiers(peer, XK_Num_Lock) == 0)
        GTEST_SKIP() << "no Num Lock modifier on this display";
    const unsigned int numLock = XkbKeysymToModifiers(peer, XK_Num_Lock);
    // The same key is pressed twice, first with Num Lock in the state and then without: the first
    // must give the digit, the second the keypad key.
    sendKey(XK_KP_Home, true, numLock);
    sendKey(XK_KP_Home, false, numLock);
    sendKey(XK_KP_Home, true);
    sendKey(XK_KP_Home, false);
    // Down, press and up for both strokes make six events. If the digit also brings text there are
    // seven and the sixth is a press, so the wait asks for a key up at the end as well.
    ASSERT_TRUE(pumpUntil([this] { return input.types().size() >= 6 && input.types().back() == KeyUpInputEvent; }));
    std::vector<int> downs;
    for(const InputEvent& event : input.events) {
        if(event.type == KeyDownInputEvent)
            downs.push_back(event.keyCode);
    }
    EXPECT_EQ(downs, (std::vector{int(Key7), int(KeyNumpad7)}));
}

TEST_F(LiveWindow, MouseButtonsWheelAndClampedMotion)
{
    // Six events go out and five come back, as the release of the wheel's Button4 gives nothing.
    // The motion to x = 700 lies beyond the 600 wide window and is reported as 600.
    sendMotion(700, 20);
    sendButton(Button3, true);
    sendButton(Button2, true);
    sendButton(Button4, true);
    sendButton(Button4, false);
    sendButton(9, true);
    ASSERT_TRUE(expectEvents(5));
    ASSERT_EQ(input.types(), (std::vector{MouseMoveInputEvent, MousePressInputEvent, MousePressInputEvent,
                                          MouseWheelInputEvent, MousePressInputEvent}));
    EXPECT_EQ(input.events[0].mousePos, Point(600, 20));
    EXPECT_EQ(input.events[1].mouseButton, MouseRightButton);
    EXPECT_EQ(input.events[2].mouseButton, MouseMidButton);
    EXPECT_EQ(input.events[3].wheelDirection, MouseWheelUp);
    EXPECT_EQ(input.events[4].mouseButton, MouseButton5);
    // No release was sent for the right button, so it still counts as held.
    EXPECT_TRUE(window.isMouseButtonPressed(MouseRightButton));
}

TEST_F(LiveWindow, ResizeGivesOnResize)
{
    window.resize(Size(100, 100)); // below the minimum size: ignored
    window.resize(Size(640, 500));
    ASSERT_TRUE(pumpUntil([this] { return resizes.back() == Size(640, 500); }));
    // The small size was asked for first, so a report of it would have come before the one just
    // waited for and would be in the list.
    for(const Size& size : resizes)
        EXPECT_NE(size, Size(100, 100));
    EXPECT_EQ(window.getSize(), Size(640, 500));
}

TEST_F(LiveWindow, StateReadOnAnotherThreadWhileTheWindowChanges)
{
    // The processing thread's reads (scripts' getters) against the main
    // thread's writes while it handles the window's events; ThreadSanitizer
    // reports any plain member here.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while(!stop) {
            const Size size = window.getSize();
            const Point position = window.getPosition();
            const bool flags = window.isVisible() || window.isMaximized() || window.hasFocus() || window.isFullscreen();
            // The values go into a condition, so each loop really uses what it read.
            if(size.width() + position.x + window.getUnmaximizedSize().width() + window.getUnmaximizedPos().y > 0 || flags)
                ++reads;
        }
    });
    for(const Size& size : {Size(640, 500), Size(700, 520), Size(660, 540)}) {
        window.resize(size);
        // The position changes with every size too: 640 gives x = 10 + 64 = 74, 700 gives 80 and
        // 660 gives 76.
        window.move(Point(10 + size.width() / 10, 20));
        // EXPECT and not ASSERT, as leaving the test here would destroy a thread that was not
        // joined, which ends the program.
        EXPECT_TRUE(pumpUntil([&] { return window.getSize() == size; }));
    }
    // On a loaded machine the reader may not have run yet: it reads while events go on.
    EXPECT_TRUE(pumpUntil([&] { return reads.load() > 0; }));
    stop = true;
    reader.join();
}

TEST_F(LiveWindow, DeleteWindowGivesOnClose)
{
    // The message a window manager sends when the user closes a window: type WM_PROTOCOLS, with
    // the WM_DELETE_WINDOW atom as its first 32-bit item.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
    send(event, NoEventMask);
    ASSERT_TRUE(pumpUntil([this] { return closes == 1; }));
}

TEST_F(LiveWindow, ClipboardTextIsServedToAnotherClient)
{
    // The window takes and gives Latin-1, where e acute is the single byte e9; on the clipboard it
    // travels as UTF-8, c3 a9.
    window.setClipboardText("caf\xe9");
    const Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(peer, "UTF8_STRING", False);
    const Atom property = XInternAtom(peer, "PEER_DATA", False);
    // A selection is delivered to a window's property, so the peer needs a window of its own; it
    // is never mapped.
    const Window requestor = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(peer, clipboard, utf8, property, requestor, CurrentTime);
    XFlush(peer);

    std::string received;
    ASSERT_TRUE(pumpUntil([&] {
        // The window can answer only while this thread pumps it, so the peer must not block:
        // XNextEvent is called only when XPending has found an event.
        while(XPending(peer)) {
            XEvent event;
            XNextEvent(peer, &event);
            if(event.type != SelectionNotify || event.xselection.property == None)
                continue;
            Atom type;
            int format;
            unsigned long count, remaining;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so 1024 allows 4096 bytes, far more than the five
            // expected.
            XGetWindowProperty(peer, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &count, &remaining, &data);
            if(data) {
                received.assign(reinterpret_cast<char*>(data), count);
                XFree(data);
            }
            return true;
        }
        return false;
    }));
    EXPECT_EQ(received, "caf\xc3\xa9");
    EXPECT_EQ(window.getClipboardText(), "caf\xe9");
}

TEST_F(LiveWindow, ClipboardTextOfAnotherClientIsRead)
{
    // The server thread below works on this connection, so it is kept apart from peer; the main
    // thread touches it again only after the join.
    Display* owner = XOpenDisplay(nullptr);
    ASSERT_NE(owner, nullptr);
    const Atom clipboard = XInternAtom(owner, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(owner, "UTF8_STRING", False);
    const Window ownerWindow = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(owner, clipboard, ownerWindow, CurrentTime);
    // The server must know the new owner before the window asks on its own connection, as requests
    // from different connections have no fixed order.
    XSync(owner, False);

    // The other client answers one request for UTF-8 text.
    std::thread server([&] {
        XEvent event;
        do
            XNextEvent(owner, &event);
        while(event.type != SelectionRequest);
        const XSelectionRequestEvent& request = event.xselectionrequest;
        // None tells the requestor that the target cannot be served.
        Atom property = None;
        if(request.target == utf8) {
            const std::string text = "na\xc3\xafve \xe2\x82\xac";
            XChangeProperty(owner, request.requestor, request.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
            property = request.property;
        }
        notifyRequestor(owner, request, property);
    });
    // The call returns only with its answer, so the owner has to serve it from another thread.
    const std::string text = window.getClipboardText();
    server.join();
    XCloseDisplay(owner);
    // The six characters up to the space are compared: the two bytes c3 af have become the one
    // byte ef. The euro sign after them does not exist in Latin-1 and is left out.
    EXPECT_EQ(text.substr(0, 6), "na\xefve ");
}

// 1 MiB of text: far more than one request of the core protocol carries, so
// it must travel in pieces (ICCCM INCR), ending in a Latin-1 letter.
std::string largeText()
{
    std::string text(1 << 20, '\0');
    // The letters repeat every 26 bytes, but i / 977 shifts them now and then, so that a lost or
    // swapped piece shows. At i = 977 the sum is 6839 + 1 = 6840, which leaves 2 and gives 'c';
    // without the shift it would be 'b'.
    for(std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
    text.back() = '\xe9';
    return text;
}

TEST_F(LiveWindow, LargeClipboardTextTravelsInPiecesBothWays)
{
    const std::string text = largeText();
    // The last letter grows from one byte to two, so the UTF-8 text has 1048577 bytes against
    // 1048576 in Latin-1.
    const std::string utf8 = text.substr(0, text.size() - 1) + "\xc3\xa9";
    const Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
    const Atom utf8String = XInternAtom(peer, "UTF8_STRING", False);
    const Atom incr = XInternAtom(peer, "INCR", False);
    const Atom property = XInternAtom(peer, "PEER_DATA", False);
    // Reads and deletes the property; its type and bytes.
    auto take = [](Display* display, Window window, Atom name, Atom& type) {
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The limit of 0x1000000 units is 64 MiB, so one call takes the whole property. Deleting
        // it is part of the protocol: it tells the sender that the next piece may come.
        XGetWindowProperty(display, window, name, 0, 0x1000000, True, AnyPropertyType, &type, &format, &count, &remaining, &data);
        // Xlib hands out 32-bit items as longs, eight bytes each on a 64-bit system, so their size
        // in memory is not format / 8.
        std::string bytes = data ? std::string(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : format / 8)) : "";
        if(data)
            XFree(data);
        return bytes;
    };

    // From the client: another client asks for it and takes the pieces as they come.
    window.setClipboardText(text);
    const Window requestor = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the request, or the notices of the first pieces could be missed.
    XSelectInput(peer, requestor, PropertyChangeMask);
    XConvertSelection(peer, clipboard, utf8String, property, requestor, CurrentTime);
    XFlush(peer);
    std::string received;
    Atom firstType = None;
    // Writing the INCR property raises a PropertyNotify of its own before SelectionNotify comes;
    // started keeps that one from being taken for a piece.
    bool started = false, done = false;
    ASSERT_TRUE(pumpUntil([&] {
        while(!done && XPending(peer)) {
            XEvent event;
            XNextEvent(peer, &event);
            if(event.type == SelectionNotify && event.xselection.property == property) {
                started = true;
                // A reply of type INCR holds only a size. Taking it deletes the property, and with
                // that the transfer begins.
                received = take(peer, requestor, property, firstType);
                done = firstType != incr;
                if(!done)
                    received.clear(); // the size announced
            } else if(started && firstType == incr && event.type == PropertyNotify && event.xproperty.atom == property &&
                      event.xproperty.state == PropertyNewValue) {
                Atom type = None;
                const std::string piece = take(peer, requestor, property, type);
                // A piece of no bytes marks the end of the transfer.
                if(piece.empty())
                    done = true;
                else if(type == utf8String)
                    received += piece;
            }
            XFlush(peer);
        }
        return done;
    }));
    EXPECT_EQ(firstType, incr);
    EXPECT_EQ(received.size(), utf8.size());
    // Compared as a plain bool, so that a failure does not print a megabyte of text.
    EXPECT_TRUE(received == utf8);

    // To the client: another client owns the selection and serves it in 64 KiB pieces.
    Display* owner = XOpenDisplay(nullptr);
    ASSERT_NE(owner, nullptr);
    const Window ownerWindow = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(owner, clipboard, ownerWindow, CurrentTime);
    XSync(owner, False);
    pump(); // the client learns that it lost the selection
    // The next event of the owner's connection; false after ten seconds without one.
    auto waitEvent = [owner](XEvent& event) {
        // Up to 1000 waits of 10 ms. XPending is asked before each wait, because events Xlib has
        // already read from the socket would not wake poll. The limit lets the thread end, and the
        // join return, if the window stops taking pieces.
        for(int i = 0; i < 1000 && !XPending(owner); ++i) {
            pollfd fd{ConnectionNumber(owner), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        if(!XPending(owner))
            return false;
        XNextEvent(owner, &event);
        return true;
    };
    std::thread server([&] {
        XEvent event;
        do {
            if(!waitEvent(event))
                return;
        } while(event.type != SelectionRequest || event.xselectionrequest.target != utf8String);
        // A copy, because event is overwritten by the notices read below.
        const XSelectionRequestEvent request = event.xselectionrequest;
        // Selected before the INCR property is written, as the requestor's deletion of it is the
        // signal for the first piece.
        XSelectInput(owner, request.requestor, PropertyChangeMask);
        // A long, because Xlib expects items of format 32 as longs whatever their width.
        const long size = static_cast<long>(utf8.size());
        XChangeProperty(owner, request.requestor, request.property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        notifyRequestor(owner, request, request.property);
        std::size_t offset = 0;
        bool last = false;
        while(!last) {
            if(!waitEvent(event))
                return;
            // Only a deletion asks for more; the thread's own writes come back as PropertyNewValue
            // and are passed over.
            if(event.type != PropertyNotify || event.xproperty.atom != request.property || event.xproperty.state != PropertyDelete)
                continue;
            // The 1048577 bytes make sixteen full pieces and one of a single byte, then an empty
            // one as the end. The cut falls between c3 and a9, so the last letter comes out right
            // only if the pieces are joined before decoding.
            const std::size_t piece = std::min<std::size_t>(65536, utf8.size() - offset);
            last = piece == 0;
            XChangeProperty(owner, request.requestor, request.property, utf8String, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(utf8.data() + offset), static_cast<int>(piece));
            XFlush(owner);
            offset += piece;
        }
    });
    const std::string pasted = window.getClipboardText();
    server.join();
    XCloseDisplay(owner);
    EXPECT_EQ(pasted.size(), text.size());
    EXPECT_TRUE(pasted == text);
}

TEST_F(LiveWindow, CursorsAreMadeOnTheDisplay)
{
    std::vector<std::uint8_t> rgba(32 * 32 * 4, 255);
    // A hot spot outside the image does not stop the cursor from being made. Numbers count up from
    // 0.
    EXPECT_EQ(window.createMouseCursor(rgba, Size(32, 32), Point(40, -3)), 0);
    EXPECT_EQ(window.createMouseCursor(rgba, Size(32, 32), Point(0, 0)), 1);
    // 32 by 31 needs 3968 of the 4096 bytes: spare data is accepted, while the eight bytes in the
    // next call are too few and give -1.
    EXPECT_EQ(window.createMouseCursor(rgba, Size(32, 31), Point(0, 0)), 1 + 1);
    EXPECT_EQ(window.createMouseCursor(std::vector<std::uint8_t>(8), Size(32, 32), Point(0, 0)), -1);
    window.setMouseCursor(1);
    // Only 0 to 2 were made, so 7 names no cursor; the call must get by without one.
    window.setMouseCursor(7);
    window.restoreMouseCursor();
    pump();
    // Waits until the server has handled all requests of the window's connection, so that an X
    // error from the cursor calls shows up within this test.
    XSync(window.getNativeDisplay(), False);
}

TEST_F(LiveWindow, DrawsAFrameThatReadsBack)
{
    glViewport(0, 0, window.getWidth(), window.getHeight());
    glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char pixel[4] = {};
    // Read before swapBuffers, after which the back buffer's content is undefined.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(pixel[0], 0, 2);
    // Half of 255 is 127.5, which may round either way, hence the tolerance. The three channels
    // differ, so a swapped order would show.
    EXPECT_NEAR(pixel[1], 128, 2);
    EXPECT_NEAR(pixel[2], 255, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    window.swapBuffers();
}

namespace {

std::vector<Atom> atomsOf(Display* display, Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    // A property that is missing or of another type gives an empty list. Atom is as wide as the
    // longs in which Xlib returns format 32, so the data can be read as Atoms directly.
    if(XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, XA_ATOM, &type, &format,
                          &count, &remaining, &data) == Success && data) {
        atoms.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
        XFree(data);
    }
    return atoms;
}

} // namespace

TEST_F(LiveWindow, TitleUrgencyAndMaximiseWhileHiddenReachTheWindowManager)
{
    window.setTitle("Velda \xe9");
    window.flash();
    window.hide();
    // Waits for the window to be really hidden, so that maximize is called on an unmapped window
    // and has to hold until the next show.
    ASSERT_TRUE(pumpUntil([this] { return !window.isVisible(); }));
    window.maximize();
    window.show();
    ASSERT_TRUE(pumpUntil([this] { return window.isVisible(); }));
    // The peer reads over another connection, so the window's own requests must have reached the
    // server first.
    XSync(window.getNativeDisplay(), False);

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(peer, window.getNativeWindow(), &name));
    EXPECT_STREQ(name, "Velda \xe9");
    XFree(name);

    XWMHints* hints = XGetWMHints(peer, window.getNativeWindow());
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & XUrgencyHint);
    XFree(hints);

    EXPECT_TRUE(window.isMaximized());
    const std::vector<Atom> state = atomsOf(peer, window.getNativeWindow(), "_NET_WM_STATE");
    // The whole list is compared, order included: vertical, then horizontal, and no other state.
    EXPECT_EQ(state, (std::vector<Atom>{XInternAtom(peer, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                        XInternAtom(peer, "_NET_WM_STATE_MAXIMIZED_HORZ", False)}));
}
