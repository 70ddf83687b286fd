/*
 * Gives scripts the tables g_platform, g_adaptiveRenderer, g_window and g_mouse, whose fields call
 * members of the program's global objects of the same names. Each chain registers its table, then
 * binds one field per line. The binder wraps the member pointer and the instance pointer into a
 * callable that converts the Lua arguments, calls the member and pushes its result. The callables
 * hold plain pointers and own nothing, so the global objects must outlive the script calls made
 * through them.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/platform/mouse.h>
#include <framework/platform/platform.h>
#include <framework/platform/platformwindow.h>

// Parameter and result types are read off each member pointer, so changing a member's signature
// changes what scripts must pass and get back without any edit here.
void registerPlatformLuaFunctions()
{
    // registerSingleton has to head the chain, since each bind fetches the global by name and sets
    // a field in it. Scripts call these fields with a dot: the call body counts only the member's
    // own parameters, so a colon call would put the table itself in the first argument slot.
    luabinder::registerSingleton("g_platform", &g_platform)
        .method("getProcessId", &Platform::getProcessId)
        .method("isProcessRunning", &Platform::isProcessRunning)
        .method("getTempPath", &Platform::getTempPath)
        .method("openUrl", &Platform::openUrl)
        .method("openDir", &Platform::openDir)
        .method("getCPUName", &Platform::getCPUName)
        .method("getTotalSystemMemory", &Platform::getTotalSystemMemory)
        .method("getMemoryUsage", &Platform::getMemoryUsage)
        .method("getOSName", &Platform::getOSName)
        .method("getFileModificationTime", &Platform::getFileModificationTime)
        .method("getMacAddresses", &Platform::getMacAddresses)
        .method("getUserName", &Platform::getUserName);

    // The Lua stack is set to the member's parameter count before conversion: a member with one
    // parameter uses the first of three arguments, and converts a nil when called with none. A
    // void member returns no result.
    luabinder::registerSingleton("g_adaptiveRenderer", &g_adaptiveRenderer)
        .method("getLevel", &AdaptiveRenderer::getLevel)
        .method("setLevel", &AdaptiveRenderer::setLevel)
        .method("getDebugInfo", &AdaptiveRenderer::getDebugInfo);

    // Bound on the base class: the virtual members reach the X11 window's overrides.
    luabinder::registerSingleton("g_window", &g_window)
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

    // An overloaded member needs a static_cast to the wanted signature here, because its bare
    // address does not tell the template which overload to take.
    luabinder::registerSingleton("g_mouse", &g_mouse)
        .method("loadCursors", &Mouse::loadCursors)
        .method("addCursor", &Mouse::addCursor)
        .method("pushCursor", &Mouse::pushCursor)
        .method("popCursor", &Mouse::popCursor)
        .method("isCursorChanged", &Mouse::isCursorChanged)
        .method("isPressed", &Mouse::isPressed)
        .method("setCursorPosition", &Mouse::setCursorPosition);
}
