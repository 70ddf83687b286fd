/*
 * Turns X keysyms into the framework's key codes. fillX11KeyMap fills a table that translateX11Key
 * then reads; both cast the keysym to int, so the table has to be filled by the same rule as it is
 * searched. The navigation keysyms of the keypad bypass the table, because their meaning depends
 * on Num Lock.
 */
#include "x11keys.h"

#include <X11/keysym.h>

#include <utility>

void fillX11KeyMap(std::map<int, Fw::Key>& keyMap)
{
    // Several keysyms may share one code: left and right Shift both give KeyShift, so the sides
    // cannot be told apart afterwards.
    static const std::pair<unsigned long, Fw::Key> pairs[] = {
        {XK_Escape, Fw::KeyEscape},
        {XK_Tab, Fw::KeyTab},
        {XK_ISO_Left_Tab, Fw::KeyTab},
        {XK_BackSpace, Fw::KeyBackspace},
        {XK_Return, Fw::KeyEnter},
        {XK_KP_Enter, Fw::KeyEnter},
        {XK_Insert, Fw::KeyInsert},
        {XK_Delete, Fw::KeyDelete},
        {XK_Pause, Fw::KeyPause},
        {XK_Break, Fw::KeyPause},
        {XK_Print, Fw::KeyPrintScreen},
        {XK_Sys_Req, Fw::KeyPrintScreen},
        {XK_Home, Fw::KeyHome},
        {XK_End, Fw::KeyEnd},
        {XK_Prior, Fw::KeyPageUp},
        {XK_Next, Fw::KeyPageDown},
        {XK_Up, Fw::KeyUp},
        {XK_Down, Fw::KeyDown},
        {XK_Left, Fw::KeyLeft},
        {XK_Right, Fw::KeyRight},
        {XK_Num_Lock, Fw::KeyNumLock},
        {XK_Scroll_Lock, Fw::KeyScrollLock},
        {XK_Caps_Lock, Fw::KeyCapsLock},
        {XK_Control_L, Fw::KeyCtrl},
        {XK_Control_R, Fw::KeyCtrl},
        {XK_Shift_L, Fw::KeyShift},
        {XK_Shift_R, Fw::KeyShift},
        {XK_Alt_L, Fw::KeyAlt},
        {XK_Alt_R, Fw::KeyAlt},
        {XK_Meta_L, Fw::KeyAlt},
        {XK_Meta_R, Fw::KeyAlt},
        {XK_ISO_Level3_Shift, Fw::KeyAlt},
        {XK_Super_L, Fw::KeyMeta},
        {XK_Super_R, Fw::KeyMeta},
        {XK_Menu, Fw::KeyMenu},
        {XK_space, Fw::KeySpace},
        {XK_apostrophe, Fw::KeyApostrophe},
        {XK_KP_Multiply, Fw::KeyAsterisk},
        {XK_KP_Add, Fw::KeyPlus},
        {XK_comma, Fw::KeyComma},
        {XK_minus, Fw::KeyMinus},
        {XK_KP_Subtract, Fw::KeyMinus},
        {XK_period, Fw::KeyPeriod},
        {XK_KP_Decimal, Fw::KeyPeriod},
        {XK_slash, Fw::KeySlash},
        {XK_KP_Divide, Fw::KeySlash},
        {XK_semicolon, Fw::KeySemicolon},
        {XK_equal, Fw::KeyEqual},
        {XK_bracketleft, Fw::KeyLeftBracket},
        {XK_backslash, Fw::KeyBackslash},
        {XK_bracketright, Fw::KeyRightBracket},
        {XK_grave, Fw::KeyGrave},
    };
    for(const auto& [keysym, key] : pairs)
        keyMap[static_cast<int>(keysym)] = key;

    // The digit keysyms are consecutive, as the codes from Key0 must be: XK_0 + 7 and XK_KP_0 + 7
    // both give Key0 + 7.
    for(int i = 0; i < 10; ++i) {
        keyMap[static_cast<int>(XK_0 + i)] = static_cast<Fw::Key>(Fw::Key0 + i);
        keyMap[static_cast<int>(XK_KP_0 + i)] = static_cast<Fw::Key>(Fw::Key0 + i);
    }
    for(int i = 0; i < 26; ++i) {
        keyMap[static_cast<int>(XK_a + i)] = static_cast<Fw::Key>(Fw::KeyA + i);
        keyMap[static_cast<int>(XK_A + i)] = static_cast<Fw::Key>(Fw::KeyA + i);
    }
    for(int i = 0; i < 5; ++i)
        keyMap[static_cast<int>(XK_F1 + i)] = static_cast<Fw::Key>(Fw::KeyF1 + i);
    // A run of its own counted from KeyF6, so the codes need to be consecutive only within F1 to
    // F5 and within F6 to F12.
    for(int i = 0; i < 7; ++i)
        keyMap[static_cast<int>(XK_F6 + i)] = static_cast<Fw::Key>(Fw::KeyF6 + i);
}

namespace {

// The digit a keypad key carries when it is read with its navigation meaning; -1 for other keys.
int keypadDigit(unsigned long keysym)
{
    switch(keysym) {
    case XK_KP_Insert: return 0;
    case XK_KP_End: return 1;
    case XK_KP_Down: return 2;
    case XK_KP_Next: return 3;
    case XK_KP_Left: return 4;
    case XK_KP_Begin: return 5;
    case XK_KP_Right: return 6;
    case XK_KP_Home: return 7;
    case XK_KP_Up: return 8;
    case XK_KP_Prior: return 9;
    default: return -1;
    }
}

} // namespace

Fw::Key translateX11Key(const std::map<int, Fw::Key>& keyMap, unsigned long keysym, bool numLockOn)
{
    // XK_KP_Home is digit 7: Key0 + 7 with Num Lock on, KeyNumpad0 + 7 with it off. A keysym such
    // as XK_KP_7 is not caught here and gives Key0 + 7 from the table in either state.
    const int digit = keypadDigit(keysym);
    if(digit >= 0)
        return static_cast<Fw::Key>((numLockOn ? Fw::Key0 : Fw::KeyNumpad0) + digit);
    // The keypad's decimal key doubles as Delete.
    if(keysym == XK_KP_Delete)
        return numLockOn ? Fw::KeyPeriod : Fw::KeyDelete;

    const auto it = keyMap.find(static_cast<int>(keysym));
    if(it == keyMap.end())
        return Fw::KeyUnknown;
    // The test is on the mapped code, so Meta and ISO_Level3_Shift, which map to KeyAlt, are
    // dropped too, while Super passes as KeyMeta.
    if(it->second == Fw::KeyCtrl || it->second == Fw::KeyShift || it->second == Fw::KeyAlt)
        return Fw::KeyUnknown;
    return it->second;
}
