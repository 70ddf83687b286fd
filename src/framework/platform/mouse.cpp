/*
 * Maps cursor names to the ids the window hands out and keeps a stack of pushed ids. Loading a
 * document feeds addCursor, which fills the name map; pushCursor and popCursor look names up there
 * and tell the window what to show. The map is touched only on the graphics thread and so needs no
 * lock. The mutex guards the stack, because isCursorChanged reads it from whatever thread calls
 * it.
 */
#include "mouse.h"

#include "platformwindow.h"
#include "threadids.h"

#include <framework/core/eventdispatcher.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/markup/vkmldocument.h>
#include <framework/stdext/string.h>

#include <algorithm>

void Mouse::loadCursors(std::string file)
{
    file = g_resources.guessFilePath(file, "vkml");
    try {
        // Cursors added before a node that throws stay registered.
        const VKMLDocumentPtr doc = VKMLDocument::parse(file);
        for(const VKMLNodePtr& cursor : doc->at("Cursors")->children()) {
            const Point hotSpot = cursor->valueAt<Point>("hot-spot");
            const std::string image = stdext::resolve_path(cursor->valueAt<std::string>("image"), cursor->source());
            addCursor(cursor->tag(), image, hotSpot);
        }
    } catch(const std::exception& e) {
        g_logger.logFunc(Fw::LogError, std::string("unable to load cursors file: ") + e.what(), __PRETTY_FUNCTION__);
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    if(!isGraphicsThread()) {
        // The arguments are captured by value, because the caller's strings may be gone when the
        // event runs.
        graphicsDispatcher.addEvent("Mouse::addCursor", [this, name, file, hotSpot] { addCursor(name, file, hotSpot); });
        return;
    }
    const int id = m_window.loadMouseCursor(file, hotSpot);
    if(id < 0) {
        g_logger.logFunc(Fw::LogError, "unable to load cursor " + name, __PRETTY_FUNCTION__);
        return;
    }
    m_cursorIds[name] = id;
}

void Mouse::pushCursor(const std::string& name)
{
    if(!isGraphicsThread()) {
        graphicsDispatcher.addEvent("Mouse::pushCursor", [this, name] { pushCursor(name); });
        return;
    }
    const auto it = m_cursorIds.find(name);
    if(it == m_cursorIds.end())
        return;
    m_window.setMouseCursor(it->second);
    std::lock_guard lock(m_mutex);
    m_cursorStack.push_back(it->second);
}

void Mouse::popCursor(const std::string& name)
{
    if(!isGraphicsThread()) {
        graphicsDispatcher.addEvent("Mouse::popCursor", [this, name] { popCursor(name); });
        return;
    }
    std::lock_guard lock(m_mutex);
    if(m_cursorStack.empty())
        return;

    const auto known = name.empty() ? m_cursorIds.end() : m_cursorIds.find(name);
    if(known != m_cursorIds.end()) {
        // A known cursor that is not on the stack leaves both the stack and the shown cursor
        // alone.
        const auto topmost = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), known->second);
        if(topmost == m_cursorStack.rend())
            return;
        // A reverse iterator's base() lies one element further on, hence the std::next. With ids
        // 3, 5, 3, 7 and id 3 wanted, the search stops at index 2 and exactly that entry goes,
        // leaving 3, 5, 7.
        m_cursorStack.erase(std::next(topmost).base());
    } else {
        m_cursorStack.pop_back();
    }

    if(!m_cursorStack.empty())
        m_window.setMouseCursor(m_cursorStack.back());
    else
        m_window.restoreMouseCursor();
}

bool Mouse::isCursorChanged()
{
    std::lock_guard lock(m_mutex);
    return !m_cursorStack.empty();
}

bool Mouse::isPressed(Fw::MouseButton button)
{
    return m_window.isMouseButtonPressed(button);
}

void Mouse::setCursorPosition(int x, int y)
{
    m_window.setMousePosition(Point(x, y));
}
