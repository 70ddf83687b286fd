#pragma once

#include "inputevent.h"

#include <string>

// One message of the window system, translated on the main thread and handed
// to the dispatcher thread, where it becomes key state and input events.
struct WindowMessage
{
    enum Kind {
        Other,       // any other message: only refreshes the modifiers
        Configure,   // moved or resized; carries the new position
        Visibility,  // shown, hidden, minimised, maximised or restored
        Focus,       // gained or lost the keyboard focus
        Close,       // the user asked to close the window
        KeyDown,
        KeyUp,
        KeyText,     // one typed character (a Latin-1 byte)
        MouseMove,   // raw window coordinates in position
        ButtonDown,
        ButtonUp,
        Wheel
    };

    Kind kind = Other;
    // Ctrl, Alt and Shift as Fw::KeyboardModifier bits, as they are at this message.
    int modifiers = 0;
    Fw::Key key = Fw::KeyUnknown;
    unsigned char character = 0;
    Point position;
    Fw::MouseButton button = Fw::MouseNoButton;
    Fw::MouseWheelDirection wheel = Fw::MouseNoWheel;
    bool focused = false;
};
