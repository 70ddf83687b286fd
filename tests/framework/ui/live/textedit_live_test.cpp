// Typing into a text edit through the X11 window on a live display.
#include "../uitest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/platform/x11/x11window.h>
#include <framework/ui/uitextedit.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>
#include "support/pollloop.h"

namespace {

// Sends key events from a second X connection to the real window, whose input handler passes them
// to g_ui and so to the focused edit. Delivery is asynchronous, so tests wait for a result by
// pumping the event loops and do not check right after a key.
class LiveTextEditTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_logger.setTestMode(true);
        g_window.init();
        g_window.setOnInputEvent([](const InputEvent& event) { g_ui.inputEvent(event); });
        g_window.show();
        ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
        // A null name opens the display named by the DISPLAY variable. This connection is separate
        // from the window's own.
        peer = XOpenDisplay(nullptr);
        ASSERT_NE(peer, nullptr);

        edit = UITextEdit::create();
        root->addChild(edit);
        edit->setRect(Rect(0, 0, 200, 20));
        // Focus is set on both levels, first the panel in the root widget and then the edit in the
        // panel.
        g_ui.getRootWidget()->focusChild(root, Fw::ActiveFocusReason);
        root->focusChild(edit, Fw::ActiveFocusReason);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when peer may still be null.
        if(peer)
            XCloseDisplay(peer);
        // The handler goes first, so nothing polled during shutdown is passed on to g_ui.
        g_window.setOnInputEvent(nullptr);
        g_window.terminate();
        pump();
        edit = nullptr;
        UITest::TearDown();
    }

    static void pump()
    {
        // The window is polled before g_dispatcher, so events queued by its input can run in the
        // same pass.
        graphicsDispatcher.poll();
        g_window.poll();
        g_dispatcher.poll();
    }
    static bool pumpUntil(const std::function<bool()>& done)
    {
        return pollUntil(pump, done);
    }
    void sendKey(KeySym keysym, bool press, unsigned int state)
    {
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.display = peer;
        event.xkey.window = g_x11Window.getNativeWindow();
        event.xkey.root = DefaultRootWindow(peer);
        event.xkey.same_screen = True;
        // Key events carry a keycode, not a symbol, so the symbol is looked up in the server's
        // current keyboard mapping.
        event.xkey.keycode = XKeysymToKeycode(peer, keysym);
        event.xkey.state = state;
        XSendEvent(peer, g_x11Window.getNativeWindow(), False, press ? KeyPressMask : KeyReleaseMask, &event);
        // Xlib buffers requests, and nothing here waits for a reply, so without the flush the
        // event could stay unsent.
        XFlush(peer);
    }
    // The modifier travels in the state mask of both events, so Ctrl+A needs no press of the
    // Control key itself.
    void tap(KeySym keysym, unsigned int state = 0)
    {
        sendKey(keysym, true, state);
        sendKey(keysym, false, state);
    }
    bool textBecomes(const std::string& text)
    {
        return pumpUntil([&] { return edit->getText() == text; });
    }

    Display* peer = nullptr;
    UITextEditPtr edit;
};

TEST_F(LiveTextEditTest, TypedKeysAndClipboardReachTheField)
{
    tap(XK_h);
    tap(XK_i);
    ASSERT_TRUE(textBecomes("hi")) << edit->getText();

    tap(XK_a, ControlMask);
    ASSERT_TRUE(pumpUntil([&] { return edit->getSelection() == "hi"; }));
    tap(XK_c, ControlMask);
    tap(XK_Right);  // drops the selection; End would keep it, the cursor being at the end already
    tap(XK_v, ControlMask);
    EXPECT_TRUE(textBecomes("hihi")) << edit->getText();

    // The paste left the cursor after "hihi", so one character goes from the end.
    tap(XK_BackSpace);
    EXPECT_TRUE(textBecomes("hih")) << edit->getText();
}

} // namespace
