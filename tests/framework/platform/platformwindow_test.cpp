/*
 * Feeds key, button and cursor image calls straight into a fake window and reads the outcome from
 * the recorded events and the window's own state. Key repetition depends on time, so the fixture
 * holds a test clock and moves it by hand before each repeat pass. Key calls from another thread
 * are queued and run at the next poll of g_dispatcher.
 */
#include "fakewindow.h"
#include "inputrecorder.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/testclock.h>

#include <gtest/gtest.h>

#include <thread>

using namespace Fw;

namespace {

struct KeyState : ::testing::Test
{
    // Declared before the window, so the test's time already holds when the window is built.
    TestClock clock;
    FakeWindow window;
    InputRecorder input;

    KeyState() { input.attach(window); }
    // One repeat pass after some time.
    void repeatAfter(int millis)
    {
        clock.advanceMillis(millis);
        window.fireKeysPress();
    }
};

} // namespace

TEST_F(KeyState, KeyDownRaisesDownThenFirstPress)
{
    window.processKeyDown(KeyA);
    EXPECT_EQ(input.types(), (std::vector{KeyDownInputEvent, KeyPressInputEvent}));
    // The casts make this a vector of int, the type that keys() returns.
    EXPECT_EQ(input.keys(), (std::vector{int(KeyA), int(KeyA)}));
    EXPECT_EQ(input.events[1].autoRepeatTicks, 0);
    EXPECT_TRUE(window.isKeyPressed(KeyA));

    // The operating system's own repetition of a held key is ignored.
    window.processKeyDown(KeyA);
    EXPECT_EQ(input.events.size(), 2u);

    window.processKeyUp(KeyA);
    EXPECT_EQ(input.types().back(), KeyUpInputEvent);
    EXPECT_FALSE(window.isKeyPressed(KeyA));
    // A second release of the same key raises nothing: the count stays at down, press and up.
    window.processKeyUp(KeyA);
    EXPECT_EQ(input.events.size(), 3u);
}

TEST_F(KeyState, UnknownKeyIsIgnored)
{
    window.processKeyDown(KeyUnknown);
    window.processKeyUp(KeyUnknown);
    EXPECT_TRUE(input.events.empty());
}

TEST_F(KeyState, HeldKeyRepeatsEveryThirtyMillisecondsAtMostEveryTenChecked)
{
    window.processKeyDown(KeyB);
    // Drops the down event and the first press, so only repeats are counted from here.
    input.events.clear();

    repeatAfter(29);  // the pass runs, but the key is not due yet
    EXPECT_TRUE(input.events.empty());
    repeatAfter(1);   // 30 ms after the key went down, but the pass ran 1 ms ago
    EXPECT_TRUE(input.events.empty());
    repeatAfter(9);   // 39 ms: due, and 10 ms since the last pass
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].type, KeyPressInputEvent);
    EXPECT_EQ(input.events[0].keyCode, KeyB);
    // The ticks are the milliseconds since the key went down, not the number of repeats.
    EXPECT_EQ(input.events[0].autoRepeatTicks, 39);

    repeatAfter(20);  // 20 ms since the last press
    EXPECT_EQ(input.events.size(), 1u);
    // Now 69 ms after the key went down and 30 ms after the press at 39 ms, so the key is due
    // again.
    repeatAfter(10);
    ASSERT_EQ(input.events.size(), 2u);
    EXPECT_EQ(input.events[1].autoRepeatTicks, 69);

    window.processKeyUp(KeyB);
    input.events.clear();
    repeatAfter(100);
    EXPECT_TRUE(input.events.empty());
}

TEST_F(KeyState, HeldKeysRepeatInAscendingOrder)
{
    window.processKeyDown(KeyZ);
    window.processKeyDown(KeyEscape);
    input.events.clear();
    // Both keys are due in the same pass. Escape comes first because of its lower key code,
    // although Z was pressed earlier.
    repeatAfter(50);
    EXPECT_EQ(input.keys(), (std::vector{int(KeyEscape), int(KeyZ)}));
}

TEST_F(KeyState, ReleasingNumLockReleasesHeldKeypadKeysFirst)
{
    window.processKeyDown(KeyNumLock);
    window.processKeyDown(KeyNumpad7);
    window.processKeyDown(KeyNumpad2);
    window.processKeyDown(Key5);
    input.events.clear();

    window.processKeyUp(KeyNumLock);
    // The keypad keys go up in ascending order and NumLock itself comes last. Key5 is an ordinary
    // digit key and stays down.
    EXPECT_EQ(input.keys(), (std::vector{int(KeyNumpad2), int(KeyNumpad7), int(KeyNumLock)}));
    EXPECT_TRUE(window.isKeyPressed(Key5));
}

TEST_F(KeyState, ReleaseAllKeysExceptKeepsOneKeyAndTheModifiers)
{
    window.processKeyDown(KeyA);
    window.processKeyDown(KeyB);
    window.processKeyDown(KeyC);
    window.setModifiers(KeyboardCtrlModifier | KeyboardShiftModifier);
    window.setButtonState(MouseLeftButton, true);
    input.events.clear();

    // The mouse button is kept too, not only the modifiers.
    window.releaseAllKeysExcept(KeyB);
    EXPECT_EQ(input.keys(), (std::vector{int(KeyA), int(KeyC)}));
    EXPECT_TRUE(window.isKeyPressed(KeyB));
    EXPECT_EQ(window.getKeyboardModifiers(), KeyboardCtrlModifier | KeyboardShiftModifier);
    EXPECT_TRUE(window.isMouseButtonPressed(MouseLeftButton));

    input.events.clear();
    // Without an exception the modifiers and mouse buttons are cleared as well. Only B was still
    // held, so it alone raises an event.
    window.releaseAllKeys();
    EXPECT_EQ(input.keys(), (std::vector{int(KeyB)}));
    EXPECT_EQ(window.getKeyboardModifiers(), 0);
    EXPECT_FALSE(window.isMouseButtonPressed(MouseLeftButton));
}

TEST_F(KeyState, WithoutCallbackOnlyTheStateChanges)
{
    // Pressing, repeating and releasing must all work with no callback set.
    window.setOnInputEvent(nullptr);
    window.processKeyDown(KeyF6);
    EXPECT_TRUE(window.isKeyPressed(KeyF6));
    repeatAfter(100);
    window.processKeyUp(KeyF6);
    EXPECT_FALSE(window.isKeyPressed(KeyF6));
}

TEST_F(KeyState, MouseButtonQueryOutsideTheNineButtonsIsFalse)
{
    // All nine buttons are held, so a false below comes from the range check and not from a button
    // that is up.
    for(int button = 0; button < 9; ++button)
        window.setButtonState(static_cast<MouseButton>(button), true);
    EXPECT_TRUE(window.isMouseButtonPressed(MouseButton5));
    EXPECT_FALSE(window.isMouseButtonPressed(static_cast<MouseButton>(9)));
    EXPECT_FALSE(window.isMouseButtonPressed(static_cast<MouseButton>(-1)));
    EXPECT_FALSE(window.isMouseButtonPressed(static_cast<MouseButton>(1000000)));
}

TEST_F(KeyState, KeyOperationsFromAnotherThreadRunOnTheDispatcherThread)
{
    // Clears earlier work, so that the second poll shows what the thread queued.
    g_dispatcher.poll();
    std::thread other([this] {
        window.processKeyDown(KeyQ);
        window.processKeyUp(KeyQ);
    });
    // Both calls have returned by now, yet neither has changed anything: they wait for the poll,
    // which then runs them in the order they were made.
    other.join();
    EXPECT_TRUE(input.events.empty());
    EXPECT_FALSE(window.isKeyPressed(KeyQ));

    g_dispatcher.poll();
    EXPECT_EQ(input.types(), (std::vector{KeyDownInputEvent, KeyPressInputEvent, KeyUpInputEvent}));
}

namespace {

struct CursorImages : ::testing::Test
{
    FakeWindow window;

    // Returns the new cursor's id, or -1 on failure, and leaves the printed text in log for the
    // caller to search.
    int load(std::optional<WindowImage> image)
    {
        // The image is captured by value because the window keeps the loader after this call
        // returns.
        window.setImageLoader([image](const std::string&) { return image; });
        ::testing::internal::CaptureStdout();
        const int id = window.loadMouseCursor("cursor.png", Point(1, 2));
        log = ::testing::internal::GetCapturedStdout();
        return id;
    }
    static WindowImage image(int width, int height, int bpp)
    {
        // The cast comes first so that the whole product is computed as size_t.
        return WindowImage{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * bpp), Size(width, height), bpp};
    }
    std::string log;
};

} // namespace

TEST_F(CursorImages, OnlyThirtyTwoSquareRgbaImagesMakeCursors)
{
    EXPECT_EQ(load(std::nullopt), -1);
    EXPECT_NE(log.find("unable to load cursor image file cursor.png"), std::string::npos) << log;

    // This image is wrong in both channels and size; the message shows that the channels are
    // checked first.
    EXPECT_EQ(load(image(16, 16, 3)), -1);
    EXPECT_NE(log.find("the cursor image must have 4 channels"), std::string::npos) << log;

    EXPECT_EQ(load(image(16, 16, 4)), -1);
    EXPECT_NE(log.find("the cursor image must have 32x32 dimension"), std::string::npos) << log;

    // The failed loads used up no ids, so the first good image gets 0.
    EXPECT_EQ(load(image(32, 32, 4)), 0);
    EXPECT_EQ(load(image(32, 32, 4)), 1);
}
