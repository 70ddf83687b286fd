/*
 * Hands three global C++ objects, the adaptive renderer, the platform window and the mouse, to Lua
 * under the names g_adaptiveRenderer, g_window and g_mouse. A chain of calls on each registration
 * pairs the name a script uses with the function that runs. The objects go in by address, so
 * scripts and C++ code act on the same instances, and the bindings add no state of their own.
 */
#include "luafunctions.h"

#include "luabinder.h"

#include <framework/core/adaptiverenderer.h>
#include <framework/platform/mouse.h>
#include <framework/platform/x11window.h>

// The bindings go into the Lua state, so the interpreter has to be up before this runs. The quoted
// name and the member pointer are independent: a C++ member can be renamed by changing the pointer
// alone, while a change to the string breaks the scripts that call it.
void registerWindowLuaFunctions()
{
    // The global's address is bound, so a level set from a script acts on the renderer object that
    // C++ code uses too.
    luabinder::registerSingleton("g_adaptiveRenderer", &g_adaptiveRenderer)
        .method("getLevel", &AdaptiveRenderer::getLevel)
        .method("setLevel", &AdaptiveRenderer::setLevel)
        .method("getDebugInfo", &AdaptiveRenderer::getDebugInfo);

    // Bound on the base class: the virtual members reach the X11 window's overrides.
    luabinder::registerSingleton("g_window", static_cast<PlatformWindow*>(&g_window))
        .method("move", &PlatformWindow::move)
        .method("resize", &PlatformWindow::resize)
        .method("show", &PlatformWindow::show)
        .method("hide", &PlatformWindow::hide)
        // The main loop polls the window; scripts cannot.
        .function("poll", [] {})
        .method("maximize", &PlatformWindow::maximize)
        .method("minimize", &PlatformWindow::minimize)
        .method("restoreMouseCursor", &PlatformWindow::restoreMouseCursor)
        .method("showMouse", &PlatformWindow::showMouse)
        .method("hideMouse", &PlatformWindow::hideMouse)
        .method("setTitle", &PlatformWindow::setTitle)
        .method("setMouseCursor", &PlatformWindow::setMouseCursor)
        .method("setMinimumSize", &PlatformWindow::setMinimumSize)
        .method("setFullscreen", &PlatformWindow::setFullscreen)
        .method("setVerticalSync", &PlatformWindow::setVerticalSync)
        .method("setIcon", &PlatformWindow::setIcon)
        .method("setClipboardText", &PlatformWindow::setClipboardText)
        .method("getDisplaySize", &PlatformWindow::getDisplaySize)
        .method("getClipboardText", &PlatformWindow::getClipboardText)
        .method("getPlatformType", &PlatformWindow::getPlatformType)
        .method("getDisplayWidth", &PlatformWindow::getDisplayWidth)
        .method("getDisplayHeight", &PlatformWindow::getDisplayHeight)
        .method("getUnmaximizedSize", &PlatformWindow::getUnmaximizedSize)
        .method("getSize", &PlatformWindow::getSize)
        .method("getWidth", &PlatformWindow::getWidth)
        .method("getHeight", &PlatformWindow::getHeight)
        .method("getUnmaximizedPos", &PlatformWindow::getUnmaximizedPos)
        .method("getPosition", &PlatformWindow::getPosition)
        .method("getX", &PlatformWindow::getX)
        .method("getY", &PlatformWindow::getY)
        .method("getMousePosition", &PlatformWindow::getMousePosition)
        .method("getKeyboardModifiers", &PlatformWindow::getKeyboardModifiers)
        .method("isKeyPressed", &PlatformWindow::isKeyPressed)
        .method("isMouseButtonPressed", &PlatformWindow::isMouseButtonPressed)
        .method("isVisible", &PlatformWindow::isVisible)
        .method("isFullscreen", &PlatformWindow::isFullscreen)
        .method("isMaximized", &PlatformWindow::isMaximized)
        .method("hasFocus", &PlatformWindow::hasFocus)
        .method("showTextEditor", &PlatformWindow::showTextEditor)
        .method("flash", &PlatformWindow::flash)
        .method("releaseAllKeysExcept", &PlatformWindow::releaseAllKeysExcept);

    // Bound with its own type, without the cast g_window has, because the members below are named
    // on Mouse itself. A member added to Mouse stays out of the scripts' reach until it gets a
    // line here.
    luabinder::registerSingleton("g_mouse", &g_mouse)
        .method("loadCursors", &Mouse::loadCursors)
        .method("addCursor", &Mouse::addCursor)
        .method("pushCursor", &Mouse::pushCursor)
        .method("popCursor", &Mouse::popCursor)
        .method("isCursorChanged", &Mouse::isCursorChanged)
        .method("isPressed", &Mouse::isPressed)
        .method("setCursorPosition", &Mouse::setCursorPosition);
}
