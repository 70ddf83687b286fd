/*
 * Turns raw key changes into key-down, key-press and key-up events for the input callback.
 * processKeyDown and processKeyUp maintain the map of held keys, fireKeysPress repeats presses for
 * whatever that map says is held, and the release methods empty it through processKeyUp so that
 * the callback hears of each release. All of them share one m_inputEvent, which is reset and
 * refilled before each callback. Cursor images are also checked here before the derived window
 * makes a cursor of them.
 */
#include "platformwindow.h"

#include "threadids.h"

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

PlatformWindow::PlatformWindow()
{
    m_keyPressTimerStart = g_clock.millis();
}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton button) const
{
    if(button < 0 || button >= Fw::MouseButtonCount)
        return false;
    return m_mouseButtonStates[button];
}

void PlatformWindow::processKeyDown(Fw::Key keyCode)
{
    if(!isDispatcherThread()) {
        g_dispatcher.addEvent("PlatformWindow::processKeyDown", [this, keyCode] { processKeyDown(keyCode); });
        return;
    }
    // A key already held is ignored, so repeated downs from the window system produce no events;
    // repetition comes from fireKeysPress alone.
    if(keyCode == Fw::KeyUnknown || m_keysState[keyCode])
        return;

    m_keysState[keyCode] = true;
    m_lastKeysPress[keyCode] = -1;
    m_lastKey = keyCode;

    m_inputEvent.reset(Fw::KeyDownInputEvent);
    m_inputEvent.keyCode = keyCode;
    // The first press follows the down event at once. Its time is the starting point for both the
    // repeat interval and autoRepeatTicks.
    if(m_onInputEvent) {
        m_onInputEvent(m_inputEvent);

        m_inputEvent.reset(Fw::KeyPressInputEvent);
        m_inputEvent.keyCode = keyCode;
        m_lastKeysPress[keyCode] = g_clock.millis();
        m_firstKeysPress[keyCode] = g_clock.millis();
        m_onInputEvent(m_inputEvent);
    }
}

void PlatformWindow::processKeyUp(Fw::Key keyCode)
{
    if(!isDispatcherThread()) {
        g_dispatcher.addEvent("PlatformWindow::processKeyUp", [this, keyCode] { processKeyUp(keyCode); });
        return;
    }
    if(keyCode == Fw::KeyUnknown)
        return;

    // Num Lock going up also releases the held numpad digits, even if Num Lock itself was not
    // recorded as held. Using find avoids adding entries for digits never pressed.
    if(keyCode == Fw::KeyNumLock) {
        for(int key = Fw::KeyNumpad0; key <= Fw::KeyNumpad9; ++key) {
            const auto it = m_keysState.find(static_cast<Fw::Key>(key));
            if(it != m_keysState.end() && it->second)
                processKeyUp(it->first);
        }
    }

    if(!m_keysState[keyCode])
        return;
    m_keysState[keyCode] = false;
    if(keyCode == m_lastKey)
        m_lastKey = Fw::KeyUnknown;
    if(m_onInputEvent) {
        m_inputEvent.reset(Fw::KeyUpInputEvent);
        m_inputEvent.keyCode = keyCode;
        m_onInputEvent(m_inputEvent);
    }
}

void PlatformWindow::releaseAllKeys()
{
    if(!isDispatcherThread()) {
        g_dispatcher.addEvent("PlatformWindow::releaseAllKeys", [this] { releaseAllKeys(); });
        return;
    }
    // processKeyUp writes to the map during this walk, but it erases nothing, and insertions into
    // a std::map leave iterators valid.
    for(const auto& [key, pressed] : m_keysState) {
        if(pressed)
            processKeyUp(key);
    }
    m_inputEvent.keyboardModifiers = 0;
    // Mouse buttons are cleared silently, without a button-up event.
    m_mouseButtonStates.fill(false);
}

void PlatformWindow::releaseAllKeysExcept(Fw::Key keyCode)
{
    if(!isDispatcherThread()) {
        g_dispatcher.addEvent("PlatformWindow::releaseAllKeysExcept", [this, keyCode] { releaseAllKeysExcept(keyCode); });
        return;
    }
    for(const auto& [key, pressed] : m_keysState) {
        if(pressed && key != keyCode)
            processKeyUp(key);
    }
}

void PlatformWindow::fireKeysPress()
{
    if(!isDispatcherThread()) {
        g_dispatcher.addEvent("PlatformWindow::fireKeysPress", [this] { fireKeysPress(); });
        return;
    }
    const std::int64_t now = g_clock.millis();
    // However often this is called, the keys are scanned at most once every 10 ms.
    if(now - m_keyPressTimerStart < 10)
        return;
    m_keyPressTimerStart = now;

    for(const auto& [key, pressed] : m_keysState) {
        if(!pressed)
            continue;
        std::int64_t& lastPress = m_lastKeysPress[key];
        // Each key repeats no sooner than 30 ms after its last press. A key pressed at 1000 is
        // skipped at 1020, fires at 1035 with autoRepeatTicks 35, and then waits until at least
        // 1065.
        if(now - lastPress < 30)
            continue;
        if(m_onInputEvent) {
            m_inputEvent.reset(Fw::KeyPressInputEvent);
            m_inputEvent.keyCode = key;
            m_inputEvent.autoRepeatTicks = static_cast<int>(now - m_firstKeysPress[key]);
            m_onInputEvent(m_inputEvent);
        }
        lastPress = now;
    }
}

int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    // Without an image loader the result is the same as for a file that cannot be loaded.
    const std::optional<WindowImage> image = m_imageLoader ? m_imageLoader(file) : std::nullopt;
    if(!image) {
        g_logger.logFunc(Fw::LogError, "unable to load cursor image file " + file, __PRETTY_FUNCTION__);
        return -1;
    }
    if(image->bpp != 4) {
        g_logger.logFunc(Fw::LogError, "the cursor image must have 4 channels", __PRETTY_FUNCTION__);
        return -1;
    }
    if(image->size.width() != 32 || image->size.height() != 32) {
        g_logger.logFunc(Fw::LogError, "the cursor image must have 32x32 dimension", __PRETTY_FUNCTION__);
        return -1;
    }
    return createMouseCursor(image->pixels, image->size, hotSpot);
}
