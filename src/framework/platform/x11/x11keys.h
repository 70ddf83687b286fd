#pragma once

#include <framework/platform/inputevent.h>

#include <map>

// Keysym to key code pairs of the key table (the Ctrl, Shift and Alt keys
// included, so that the translation can drop them).
void fillX11KeyMap(std::map<int, Fw::Key>& keyMap);

// Translates the unshifted keysym of a key event. Keypad keys with their
// navigation meaning become digits with Num Lock on, keypad codes otherwise.
Fw::Key translateX11Key(const std::map<int, Fw::Key>& keyMap, unsigned long keysym, bool numLockOn);
