#pragma once

#include <string>

// Shows a message in a small window of its own and waits until the user
// closes it (a key, a click or the close button). Nothing happens without a display.
void showX11MessageBox(const std::string& title, const std::string& message);
