#pragma once

#include "glcontext.h"
#include <framework/platform/platformwindow.h>
#include <framework/platform/windowmessage.h>
#include "x11clipboard.h"
#include "x11types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

union _XEvent;

// The one window of the program: an X11 top-level window with the GL context
// of the linked back end. Its events are read on the main thread; each is
// handed to g_dispatcher as a WindowMessage, and operations that change the
// window are posted to the graphics dispatcher.
class X11Window : public PlatformWindow
{
public:
    X11Window();

    void init() override;
    void terminate() override;
    void move(const Point& pos) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void minimize() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(const std::string& message) override;
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;
    void setTitle(const std::string& title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& iconFile) override;
    void setClipboardText(const std::string& text) override;
    Size getDisplaySize() override;
    std::string getClipboardText() override;
    std::string getPlatformType() override;
    void flash() override;
    int createMouseCursor(const std::vector<std::uint8_t>& rgba, const Size& size, const Point& hotSpot) override;

    void setMousePosition(const Point& pos) override;

    // The window class (WM_CLASS) given to the window that init creates.
    void setClassName(const std::string& className) { m_className = className; }

    // Turns one window message into key state and input events (dispatcher thread).
    void handleWindowMessage(const WindowMessage& message);

    // When it answers true, a held Ctrl, Shift or Alt releases the last pressed key at every message.
    void setModifiersReleaseLastKey(const std::function<bool()>& enabled) { m_modifiersReleaseLastKey = enabled; }

    Fw::Key translateKey(unsigned long keysym, bool numLockOn) const;

    XDisplayHandle getNativeDisplay() const { return m_display; }
    XWindowHandle getNativeWindow() const { return m_window; }

private:
    // Whether X calls may be made: the window has a connection that has not broken.
    bool hasDisplay() const;
    // The window and its context, each step only while the server is there; false when it went.
    bool createWindowWhileConnected();
    // Once: asks the application to end (the connection logs the loss where it is noticed).
    void endWithLostDisplay();
    void handleEvent(_XEvent& event);
    void readWindowState();
    void setSizeFromWindow(int width, int height, bool force);
    void updateSizeHints();
    void changeWindowState(bool add, XAtomHandle first, XAtomHandle second);
    void setIconPixels(const std::vector<std::uint8_t>& rgba, const Size& size);
    int modifiersOf(unsigned int state) const;

    std::vector<XCursorHandle> m_cursors;
    XDisplayHandle m_display = nullptr;
    XWindowHandle m_window = 0;
    XCursorHandle m_cursor = 0;
    XCursorHandle m_defaultCursor = 0;
    XCursorHandle m_invisibleCursor = 0;
    bool m_hidden = true;
    bool m_mapped = false;
    bool m_displayLost = false;
    std::unique_ptr<GlContext> m_glContext;
    std::string m_className;
    X11Clipboard m_clipboard;

    XAtomHandle m_wmDeleteWindow = 0;
    XAtomHandle m_netWmState = 0, m_netWmStateMaximizedVert = 0, m_netWmStateMaximizedHorz = 0,
                m_netWmStateFullscreen = 0, m_netWmName = 0, m_netWmIcon = 0, m_utf8String = 0;
    unsigned int m_numLockMask = 0;
    unsigned int m_lastState = 0;

    std::function<bool()> m_modifiersReleaseLastKey;
};

extern X11Window g_x11Window;
