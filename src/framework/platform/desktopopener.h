#pragma once

#include <string>
#include <string_view>
#include <vector>

// Handing addresses and folders to the desktop's opener (xdg-open).
namespace desktopopener {

// An http, https or mailto address without control characters.
bool isOpenableAddress(std::string_view url);
// Starts program (looked up on PATH) with args as its own argument words, no
// shell between; the child is reaped in the background. False when it cannot start.
bool startDetached(const std::string& program, const std::vector<std::string>& args);
// xdg-open with the target as its one argument.
bool open(const std::string& target);

} // namespace desktopopener
