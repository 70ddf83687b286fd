/*
 * Stands in for a real window in tests: most operations do nothing, while cursor calls leave a
 * trace that tests can read. Creating a cursor hands out an id, and showing or restoring one
 * appends to a list in call order. Input state is set directly in the base class's members,
 * without any event being sent.
 */
#pragma once

#include <framework/platform/platformwindow.h>

#include <vector>

// A window with no operating system under it: records the cursor calls and
// exposes the base's state for the tests.
class FakeWindow : public PlatformWindow
{
public:
    void init() override {}
    void terminate() override {}
    void move(const Point&) override {}
    void resize(const Size&) override {}
    void show() override {}
    void hide() override {}
    void minimize() override {}
    void maximize() override {}
    void poll() override {}
    void swapBuffers() override {}
    void showMouse() override {}
    void hideMouse() override {}
    void setMouseCursor(int cursorId) override { shownCursors.push_back(cursorId); }
    void restoreMouseCursor() override { shownCursors.push_back(-1); }
    void setTitle(const std::string&) override {}
    void setMinimumSize(const Size&) override {}
    void setFullscreen(bool) override {}
    void setVerticalSync(bool) override {}
    void setIcon(const std::string&) override {}
    void setClipboardText(const std::string&) override {}
    Size getDisplaySize() override { return Size(1280, 720); }
    std::string getClipboardText() override { return {}; }
    std::string getPlatformType() override { return "fake"; }
    // Ids count up from 0, so the counter is both the next id and the number created so far;
    // pixels and size aren't checked.
    int createMouseCursor(const std::vector<std::uint8_t>&, const Size&, const Point&) override { return createdCursors++; }

    void setModifiers(int modifiers) { m_inputEvent.keyboardModifiers = modifiers; }
    // Writes the state only; no press or release is reported to anyone.
    void setButtonState(Fw::MouseButton button, bool pressed) { m_mouseButtonStates[button] = pressed; }

    // -1 stands for the default cursor.
    std::vector<int> shownCursors;
    int createdCursors = 0;
};
