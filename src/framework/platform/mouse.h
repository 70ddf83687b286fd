#pragma once

#include "inputevent.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

class PlatformWindow;

// Named mouse cursors and a stack of them: the top of the stack is the cursor
// shown, an empty stack shows the default arrow. Cursor operations run on the
// main thread and re-post themselves there from other threads.
class Mouse
{
public:
    explicit Mouse(PlatformWindow& window) : m_window(window) {}

    // Adds every cursor of a "Cursors" document; a failure stops the loading and is logged.
    void loadCursors(std::string file);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    void pushCursor(const std::string& name);
    // Removes the topmost entry of the named cursor, or the top entry for an empty or unknown name.
    void popCursor(const std::string& name);
    bool isCursorChanged();
    bool isPressed(Fw::MouseButton button);
    // Moves the pointer to a point of the window, in window pixels.
    void setCursorPosition(int x, int y);

private:
    PlatformWindow& m_window;
    std::map<std::string, int> m_cursorIds;
    std::deque<int> m_cursorStack;
    std::mutex m_mutex;
};

// Defined beside g_window by the window the program links (platformwindow.h).
extern Mouse g_mouse;
