#pragma once

#include "inputevent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The window base: everything about input that does not depend on the
// operating system (held keys, key repetition, mouse buttons), the remembered
// geometry and flags, and the callbacks through which the window talks to the
// application. Key operations run on the dispatcher thread and re-post
// themselves there when called from any other thread.
// A decoded image as the cursor and icon code needs it: pixels in row order,
// bpp bytes each.
struct WindowImage
{
    std::vector<std::uint8_t> pixels;
    Size size;
    int bpp = 0;
};
// Loads an image file; empty when it cannot be loaded.
using WindowImageLoader = std::function<std::optional<WindowImage>(const std::string& file)>;

class PlatformWindow
{
public:
    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& pos) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    virtual void displayFatalError(const std::string& /*message*/) {}
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& iconFile) = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    virtual void showTextEditor(const std::string& /*title*/, const std::string& /*description*/,
                                const std::string& /*text*/, int /*flags*/) {}
    virtual void reservedTextOperation(std::string /*text*/) {}
    virtual void flash() {}
    // Makes a cursor from 8-bit RGBA pixels in row order; returns its id.
    virtual int createMouseCursor(const std::vector<std::uint8_t>& rgba, const Size& size, const Point& hotSpot) = 0;
    // Moves the mouse pointer to a point of the client area, in window pixels.
    virtual void setMousePosition(const Point& /*pos*/) {}

    void processKeyDown(Fw::Key keyCode);
    void processKeyUp(Fw::Key keyCode);
    void releaseAllKeys();
    void releaseAllKeysExcept(Fw::Key keyCode);
    void fireKeysPress();

    // Loads a 32x32 RGBA cursor image; returns the cursor id, or -1 after logging why not.
    int loadMouseCursor(const std::string& file, const Point& hotSpot);
    // Where cursor and icon images come from.
    void setImageLoader(const WindowImageLoader& loader) { m_imageLoader = loader; }

    void setOnClose(const OnCloseCallback& onClose) { m_onClose = onClose; }
    // Called on the dispatcher thread once the window system has gone; the program cannot go on.
    void setOnDisplayLost(const OnCloseCallback& onDisplayLost) { m_onDisplayLost = onDisplayLost; }
    void setOnResize(const OnResizeCallback& onResize) { m_onResize = onResize; }
    void setOnInputEvent(const OnInputEventCallback& onInputEvent) { m_onInputEvent = onInputEvent; }

    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    Size getUnmaximizedSize() const { return m_unmaximizedSize.load(); }
    Size getSize() const { return m_size.load(); }
    Size getMinimumSize() const { return m_minimumSize.load(); }
    int getWidth() const { return m_size.load().width(); }
    int getHeight() const { return m_size.load().height(); }
    Point getUnmaximizedPos() const { return m_unmaximizedPos.load(); }
    Point getPosition() const { return m_position.load(); }
    int getX() const { return m_position.load().x; }
    int getY() const { return m_position.load().y; }
    Point getMousePosition() const { return m_inputEvent.mousePos; }
    int getKeyboardModifiers() const { return m_inputEvent.keyboardModifiers; }

    bool isKeyPressed(Fw::Key keyCode) { return m_keysState[keyCode]; }
    bool isMouseButtonPressed(Fw::MouseButton button) const;
    bool isVisible() const { return m_visible; }
    bool isFullscreen() const { return m_fullscreen; }
    bool isMaximized() const { return m_maximized; }
    bool hasFocus() const { return m_focused; }
    bool isVerticalSync() const { return m_vsync; }

    void setDisplayDensity(float density) { m_displayDensity = density; }
    float getDisplayDensity() const { return m_displayDensity; }

protected:
    PlatformWindow();

    std::map<int, Fw::Key> m_keyMap;
    std::map<Fw::Key, bool> m_keysState;
    std::map<Fw::Key, std::int64_t> m_firstKeysPress;
    std::map<Fw::Key, std::int64_t> m_lastKeysPress;
    std::int64_t m_keyPressTimerStart = 0;

    // The window's state: the main thread writes it while handling the
    // window's events, the processing thread reads it (scripts, layout).
    std::atomic<Size> m_size{Size(-1, -1)};
    std::atomic<Size> m_minimumSize{Size(-1, -1)};
    std::atomic<Point> m_position{Point(-1, -1)};
    std::atomic<Size> m_unmaximizedSize{Size(-1, -1)};
    std::atomic<Point> m_unmaximizedPos{Point(-1, -1)};
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_maximized{false};

    InputEvent m_inputEvent;
    std::array<bool, Fw::MouseButtonCount> m_mouseButtonStates{};
    bool m_vsync = false;
    float m_displayDensity = 1.0f;

    OnCloseCallback m_onClose;
    OnCloseCallback m_onDisplayLost;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;

    Fw::Key m_lastKey = Fw::KeyUnknown;

    WindowImageLoader m_imageLoader;
};

// The program's window. The window library the program links defines it (the
// X11 window, x11/x11window.cpp) together with g_mouse; the libraries above
// the platform use it through this interface only. A program that links the
// UI without a window library defines both itself (tests/support/testwindow.cpp).
extern PlatformWindow& g_window;
