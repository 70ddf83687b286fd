#pragma once

#include <string>

// Shows a message in a small window of its own and waits until the user
// closes it (a key, a click or the close button) or the process receives
// SIGTERM or SIGINT. Nothing happens without a display.
void showX11MessageBox(const std::string& title, const std::string& message);

// The line with every tab replaced by the spaces up to the next stop (every
// `tabWidth` columns): the core X fonts have no glyph for a tab.
std::string expandTabs(const std::string& line, int tabWidth = 8);
