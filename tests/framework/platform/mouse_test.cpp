/*
 * Drives a Mouse over a fake window that notes the id of each cursor shown, so the effect of the
 * cursor stack is read from shownCursors and not from a screen. The fixture loads three cursors
 * from images made in memory; the tests then push and pop by name and look at the last id, where
 * -1 is the default cursor. Calls made on another thread take effect at the next poll of
 * graphicsDispatcher.
 */
#include "fakewindow.h"

#include <framework/core/eventdispatcher.h>
#include <framework/platform/mouse.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Cursors "a", "b" and "c" get the ids 0, 1 and 2.
struct CursorStack : ::testing::Test
{
    FakeWindow window;
    Mouse mouse{window};

    CursorStack()
    {
        // Every path gives a blank image of 32 * 32 * 4 = 4096 bytes, so no file is read. The
        // loader must be set before the first addCursor.
        window.setImageLoader([](const std::string&) {
            return WindowImage{std::vector<std::uint8_t>(32 * 32 * 4), Size(32, 32), 4};
        });
        for(const char* name : {"a", "b", "c"})
            mouse.addCursor(name, std::string(name) + ".png", Point(0, 0));
    }
};

} // namespace

TEST_F(CursorStack, PopByNameRemovesTheTopmostEntryOfThatName)
{
    mouse.pushCursor("a");
    mouse.pushCursor("b");
    mouse.pushCursor("a");
    EXPECT_EQ(window.shownCursors, (std::vector{0, 1, 0}));

    mouse.popCursor("a");  // the stack is a, b: b is shown
    EXPECT_EQ(window.shownCursors.back(), 1);
    mouse.popCursor("");   // removes b: a is shown
    EXPECT_EQ(window.shownCursors.back(), 0);
    EXPECT_TRUE(mouse.isCursorChanged());
    mouse.popCursor("");   // the last entry: back to the default cursor
    EXPECT_EQ(window.shownCursors.back(), -1);
    EXPECT_FALSE(mouse.isCursorChanged());

    // A pop on an empty stack must not call the window again, not even to show the default cursor.
    const auto calls = window.shownCursors.size();
    mouse.popCursor("");
    EXPECT_EQ(window.shownCursors.size(), calls);
}

TEST_F(CursorStack, PoppingAKnownNameNotOnTheStackChangesNothing)
{
    mouse.pushCursor("a");
    const auto calls = window.shownCursors.size();
    mouse.popCursor("c");
    EXPECT_EQ(window.shownCursors.size(), calls);
    EXPECT_TRUE(mouse.isCursorChanged());

    // An unknown name pops the top.
    mouse.popCursor("nope");
    EXPECT_EQ(window.shownCursors.back(), -1);
}

TEST_F(CursorStack, UnknownNamesArePushedAsNothing)
{
    mouse.pushCursor("nope");
    EXPECT_FALSE(mouse.isCursorChanged());
    EXPECT_TRUE(window.shownCursors.empty());
}

TEST_F(CursorStack, CursorsThatFailToLoadGetNoName)
{
    // An empty optional stands for a file that cannot be loaded. The three cursors of the fixture
    // are loaded already and keep their ids.
    window.setImageLoader([](const std::string&) { return std::optional<WindowImage>(); });
    ::testing::internal::CaptureStdout();
    mouse.addCursor("broken", "broken.png", Point(0, 0));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("unable to load cursor broken"), std::string::npos) << log;
    mouse.pushCursor("broken");
    EXPECT_FALSE(mouse.isCursorChanged());
}

TEST_F(CursorStack, CallsFromAnotherThreadWaitForTheGraphicsDispatcher)
{
    // Empties the queue, so that the later poll runs what the other thread leaves there.
    graphicsDispatcher.poll();
    std::thread processing([this] {
        mouse.addCursor("d", "d.png", Point(0, 0));
        mouse.pushCursor("d");
    });
    // After the join both calls have returned, so the unchanged state below is not a matter of
    // timing.
    processing.join();
    EXPECT_FALSE(mouse.isCursorChanged());
    EXPECT_EQ(window.createdCursors, 3);

    graphicsDispatcher.poll();
    EXPECT_EQ(window.createdCursors, 4);
    EXPECT_TRUE(mouse.isCursorChanged());
    EXPECT_EQ(window.shownCursors.back(), 3);
}

TEST_F(CursorStack, PressedButtonsComeFromTheWindow)
{
    window.setButtonState(Fw::MouseRightButton, true);
    EXPECT_TRUE(mouse.isPressed(Fw::MouseRightButton));
    EXPECT_FALSE(mouse.isPressed(Fw::MouseLeftButton));
    // A number that names no button answers false.
    EXPECT_FALSE(mouse.isPressed(static_cast<Fw::MouseButton>(42)));
}
