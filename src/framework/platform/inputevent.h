/*
 * Describes keyboard and mouse input with one record whose type tells which kind of event it
 * holds. One object can serve a run of events: reset clears what belongs to a single event, while
 * the modifiers and mouse position last until changed.
 */
#pragma once

#include <framework/stdext/point.h>
#include <framework/stdext/size.h>

#include <cstdint>
#include <string>

namespace Fw {

// Printable keys use their ASCII codes, letters in upper case: KeyA is 65, not 97. The values must
// fit in eight bits.
enum Key : std::uint8_t {
    KeyUnknown = 0,
    KeyEscape = 1,
    KeyTab = 2,
    KeyBackspace = 3,
    KeyEnter = 5,
    KeyInsert = 6,
    KeyDelete = 7,
    KeyPause = 8,
    KeyPrintScreen = 9,
    KeyHome = 10,
    KeyEnd = 11,
    KeyPageUp = 12,
    KeyPageDown = 13,
    KeyUp = 14,
    KeyDown = 15,
    KeyLeft = 16,
    KeyRight = 17,
    KeyNumLock = 18,
    KeyScrollLock = 19,
    KeyCapsLock = 20,
    KeyCtrl = 21,
    KeyShift = 22,
    KeyAlt = 23,
    KeyMeta = 25,
    KeyMenu = 26,
    KeySpace = 32,
    KeyApostrophe = 39,
    KeyAsterisk = 42,
    KeyPlus = 43,
    KeyComma = 44,
    KeyMinus = 45,
    KeyPeriod = 46,
    KeySlash = 47,
    // The digits run on from 48, so Key7 is 55 and subtracting Key0 gives the digit.
    Key0 = 48, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
    KeySemicolon = 59,
    KeyEqual = 61,
    KeyA = 65, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    KeyLeftBracket = 91,
    KeyBackslash = 92,
    KeyRightBracket = 93,
    KeyGrave = 96,
    // F1 to F5 are 128 to 132 and F6 starts at 134, so 133 is unused. Arithmetic across the gap
    // fails: KeyF1 + 5 is not KeyF6.
    KeyF1 = 128, KeyF2, KeyF3, KeyF4, KeyF5,
    KeyF6 = 134, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12,
    // Follows directly after KeyF12, which is 140, and runs to 150 for KeyNumpad9.
    KeyNumpad0 = 141, KeyNumpad1, KeyNumpad2, KeyNumpad3, KeyNumpad4,
    KeyNumpad5, KeyNumpad6, KeyNumpad7, KeyNumpad8, KeyNumpad9
};

enum MouseButton : std::int32_t {
    MouseNoButton = 0,
    MouseLeftButton = 1,
    MouseRightButton = 2,
    MouseMidButton = 3,
    MouseTouch = 4,
    MouseTouch2 = 5,
    MouseTouch3 = 6,
    MouseButton4 = 7,
    MouseButton5 = 8,
    // One past the last button, so an array indexed by button, MouseNoButton included, needs this
    // many entries.
    MouseButtonCount = 9
};

enum MouseWheelDirection : std::int32_t {
    MouseNoWheel = 0,
    MouseWheelUp = 1,
    MouseWheelDown = 2
};

// Each modifier is a separate bit, so they combine by OR: Ctrl with Shift is 1 | 4 = 5.
enum KeyboardModifier : std::int32_t {
    KeyboardNoModifier = 0,
    KeyboardCtrlModifier = 1,
    KeyboardAltModifier = 2,
    KeyboardShiftModifier = 4
};

enum InputEventType : std::int32_t {
    NoInputEvent = 0,
    KeyTextInputEvent = 1,
    KeyDownInputEvent = 2,
    KeyPressInputEvent = 3,
    KeyUpInputEvent = 4,
    MousePressInputEvent = 5,
    MouseReleaseInputEvent = 6,
    MouseMoveInputEvent = 7,
    MouseWheelInputEvent = 8
};

} // namespace Fw

struct InputEvent
{
    Fw::InputEventType type = Fw::NoInputEvent;
    Fw::MouseWheelDirection wheelDirection = Fw::MouseNoWheel;
    Fw::MouseButton mouseButton = Fw::MouseNoButton;
    Fw::Key keyCode = Fw::KeyUnknown;
    std::string keyText;
    // An int rather than the enum, since a combination such as 5 has no enumerator of its own.
    int keyboardModifiers = 0;
    Point mousePos;
    Point mouseMoved;
    int autoRepeatTicks = 0;

    // Starts a new event; the modifiers and the mouse position carry over.
    void reset(Fw::InputEventType eventType = Fw::NoInputEvent)
    {
        type = eventType;
        wheelDirection = Fw::MouseNoWheel;
        mouseButton = Fw::MouseNoButton;
        keyCode = Fw::KeyUnknown;
        keyText.clear();
        mouseMoved = Point();
        autoRepeatTicks = 0;
    }
};
