// The X11 window's input translation, without a display.
#include "inputrecorder.h"

#include <framework/core/testclock.h>
#include <framework/platform/x11/x11window.h>

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace Fw;

TEST(X11Keys, KeysymsTranslateToKeyCodes)
{
    // The window is never shown, and the translation needs no connection to a server.
    const X11Window window;
    // Each case gives a keysym, the NumLock state and the expected key code. NumLock matters for
    // the keypad: XK_KP_Home is Key7 with it and KeyNumpad7 without. The function keys have a gap,
    // as F5 is 132 but F6 is 134.
    const struct { unsigned long keysym; bool numLock; int key; } cases[] = {
        {XK_a, false, KeyA}, {XK_Z, false, KeyZ}, {XK_7, false, Key7},
        {XK_F5, false, 132}, {XK_F6, false, 134}, {XK_F12, false, 140},
        {XK_Escape, false, KeyEscape}, {XK_Return, false, KeyEnter}, {XK_KP_Enter, true, KeyEnter},
        {XK_Prior, false, KeyPageUp}, {XK_Super_L, false, KeyMeta}, {XK_grave, false, KeyGrave},
        {XK_KP_Add, false, KeyPlus}, {XK_KP_Subtract, false, KeyMinus}, {XK_KP_Divide, true, KeySlash},
        // modifier keys never enter the key state
        {XK_Control_L, false, KeyUnknown}, {XK_Shift_R, false, KeyUnknown}, {XK_Alt_L, false, KeyUnknown},
        // keypad keys read with their navigation meaning
        {XK_KP_Home, true, Key7}, {XK_KP_Home, false, KeyNumpad7},
        {XK_KP_Insert, false, KeyNumpad0}, {XK_KP_Prior, true, Key9}, {XK_KP_Begin, false, KeyNumpad5},
        {XK_KP_7, false, Key7},
        {XK_KP_Delete, false, KeyDelete}, {XK_KP_Delete, true, KeyPeriod},
        {XK_Home, true, KeyHome},
        {XK_EuroSign, false, KeyUnknown},
    };
    for(const auto& c : cases)
        EXPECT_EQ(window.translateKey(c.keysym, c.numLock), c.key) << "keysym 0x" << std::hex << c.keysym;
}

namespace {

// Hands finished messages to the window in place of events from a server, so each test controls
// exactly what arrives. Every helper builds a fresh message, and the fields it does not set keep
// their defaults.
struct WindowMessages : ::testing::Test
{
    TestClock clock;
    X11Window window;
    InputRecorder input;

    WindowMessages() { input.attach(window); }

    void send(WindowMessage::Kind kind, int modifiers = 0)
    {
        WindowMessage message;
        message.kind = kind;
        message.modifiers = modifiers;
        window.handleWindowMessage(message);
    }
    void moveMouse(int x, int y)
    {
        WindowMessage message;
        message.kind = WindowMessage::MouseMove;
        message.position = Point(x, y);
        window.handleWindowMessage(message);
    }
    void button(WindowMessage::Kind kind, MouseButton button)
    {
        WindowMessage message;
        message.kind = kind;
        message.button = button;
        window.handleWindowMessage(message);
    }
    // Modifiers left at 0 are not neutral: the message then tells the window that no modifier is
    // held.
    void key(WindowMessage::Kind kind, Key key, int modifiers = 0)
    {
        WindowMessage message;
        message.kind = kind;
        message.key = key;
        message.modifiers = modifiers;
        window.handleWindowMessage(message);
    }
};

} // namespace

TEST_F(WindowMessages, MousePositionsAreClampedAndScaled)
{
    // The window is 600 by 480 until it is shown.
    const struct { int x, y; float density; Point expected; } cases[] = {
        {10, 20, 1.0f, {10, 20}},
        {65535, 40000, 1.0f, {0, 0}},
        {32767, 5, 1.0f, {0, 5}},
        {-3, 5, 1.0f, {0, 5}},
        {900, 1000, 1.0f, {600, 480}},
        {300, 301, 2.0f, {150, 150}},
    };
    // Coordinates of 32767 and above give 0, just as -3 does, while 900 and 1000 are cut to the
    // window's 600 and 480. At density 2 the point 300, 301 becomes 150, 150, since 150.5 is
    // rounded down.
    for(const auto& c : cases) {
        window.setDisplayDensity(c.density);
        // The cases share one window, so each move is measured from the position the case before
        // left. The second case goes from 10, 20 to 0, 0 and reports a move of -10, -20.
        const Point before = window.getMousePosition();
        moveMouse(c.x, c.y);
        // Stops the test here if no event came, because back() on an empty vector is undefined.
        ASSERT_FALSE(input.events.empty());
        const InputEvent& event = input.events.back();
        EXPECT_EQ(event.type, MouseMoveInputEvent);
        EXPECT_EQ(event.mousePos, c.expected) << c.x << "," << c.y;
        EXPECT_EQ(event.mouseMoved, c.expected - before);
    }
}

TEST_F(WindowMessages, ButtonsAndWheelCarryTheLastMousePosition)
{
    moveMouse(30, 40);
    // The button messages set no position of their own, so the events must take the point of the
    // last move.
    for(const MouseButton b : {MouseLeftButton, MouseRightButton, MouseMidButton, MouseButton4, MouseButton5}) {
        button(WindowMessage::ButtonDown, b);
        EXPECT_EQ(input.events.back().type, MousePressInputEvent);
        EXPECT_EQ(input.events.back().mouseButton, b);
        EXPECT_EQ(input.events.back().mousePos, Point(30, 40));
        EXPECT_TRUE(window.isMouseButtonPressed(b));
        button(WindowMessage::ButtonUp, b);
        EXPECT_EQ(input.events.back().type, MouseReleaseInputEvent);
        EXPECT_FALSE(window.isMouseButtonPressed(b));
    }

    WindowMessage wheel;
    wheel.kind = WindowMessage::Wheel;
    wheel.wheel = MouseWheelDown;
    window.handleWindowMessage(wheel);
    EXPECT_EQ(input.events.back().type, MouseWheelInputEvent);
    // A wheel event names the middle button, although no button was pressed.
    EXPECT_EQ(input.events.back().mouseButton, MouseMidButton);
    EXPECT_EQ(input.events.back().wheelDirection, MouseWheelDown);
}

TEST_F(WindowMessages, OnlyPrintableCharactersBecomeKeyText)
{
    // 13 and 31 are control characters and are dropped; 32 is the first one kept. That leaves
    // three events from five messages.
    for(const int code : {13, 31, 32, 65, 233}) {
        WindowMessage message;
        message.kind = WindowMessage::KeyText;
        message.character = static_cast<unsigned char>(code);
        window.handleWindowMessage(message);
    }
    ASSERT_EQ(input.events.size(), 3u);
    EXPECT_EQ(input.events[0].keyText, " ");
    EXPECT_EQ(input.events[1].keyText, "A");
    // Character 233 stays a single byte and is not turned into UTF-8.
    EXPECT_EQ(input.events[2].keyText, std::string(1, static_cast<char>(233)));
    EXPECT_EQ(input.events[2].type, KeyTextInputEvent);
}

TEST_F(WindowMessages, EveryMessageRefreshesTheModifiers)
{
    key(WindowMessage::KeyDown, KeyA, KeyboardCtrlModifier | KeyboardAltModifier);
    EXPECT_EQ(input.events.front().keyboardModifiers, KeyboardCtrlModifier | KeyboardAltModifier);
    // A message that concerns no key or button still replaces the modifiers: Ctrl and Alt go,
    // Shift comes.
    send(WindowMessage::Other, KeyboardShiftModifier);
    EXPECT_EQ(window.getKeyboardModifiers(), KeyboardShiftModifier);
    key(WindowMessage::KeyUp, KeyA);
    // The event already carries 0, so the modifiers are updated before the key event is raised.
    EXPECT_EQ(input.events.back().keyboardModifiers, 0);
}

TEST_F(WindowMessages, HeldModifierCanReleaseTheLastKey)
{
    bool enabled = false;
    // The function reads the flag by reference and is asked again later, so the change below takes
    // effect without setting it anew.
    window.setModifiersReleaseLastKey([&enabled] { return enabled; });
    key(WindowMessage::KeyDown, KeyW);
    send(WindowMessage::Other, KeyboardCtrlModifier);
    EXPECT_TRUE(window.isKeyPressed(KeyW));

    enabled = true;
    // These are the same modifiers as before. Holding one is enough to release the key; it need
    // not have just been pressed.
    send(WindowMessage::Other, KeyboardCtrlModifier);
    EXPECT_FALSE(window.isKeyPressed(KeyW));
    EXPECT_EQ(input.types().back(), KeyUpInputEvent);
}

TEST_F(WindowMessages, GeometryAndFocusChangesReleaseKeys)
{
    key(WindowMessage::KeyDown, KeyS);
    WindowMessage configure;
    configure.kind = WindowMessage::Configure;
    configure.position = Point(70, 80);
    window.handleWindowMessage(configure);
    EXPECT_EQ(window.getPosition(), Point(70, 80));
    EXPECT_FALSE(window.isKeyPressed(KeyS));

    // The key must go down again before each message, because the one before has released it.
    key(WindowMessage::KeyDown, KeyS);
    send(WindowMessage::Visibility);
    EXPECT_FALSE(window.isKeyPressed(KeyS));

    key(WindowMessage::KeyDown, KeyS);
    WindowMessage focus;
    focus.kind = WindowMessage::Focus;
    // Gaining the focus releases keys as well, not only losing it.
    focus.focused = true;
    window.handleWindowMessage(focus);
    EXPECT_TRUE(window.hasFocus());
    EXPECT_FALSE(window.isKeyPressed(KeyS));
}

TEST_F(WindowMessages, CloseRaisesOnClose)
{
    int closes = 0;
    window.setOnClose([&closes] { ++closes; });
    send(WindowMessage::Close);
    EXPECT_EQ(closes, 1);
}
