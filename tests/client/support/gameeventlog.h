#pragma once

// The script side of the game's events for tests: a g_game table whose every
// "on..." field records its call as "name|arg|arg..." (tostring of each).

#include <string>
#include <vector>

namespace gameeventlog {
// Replaces the global g_game with the recording table and empties the log.
void install();
void uninstall();
std::vector<std::string> events();
// The recorded calls whose text begins with prefix.
std::vector<std::string> eventsStartingWith(const std::string& prefix);
void clear();
} // namespace gameeventlog
