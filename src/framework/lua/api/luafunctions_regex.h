#pragma once

#include <string>
#include <vector>

// Every successive match of an ECMAScript pattern, each the whole match and
// then its groups; each search starts after the previous match. At most 10000
// matches; a bad pattern gives what was found. Throws stdext::exception for a
// text longer than 2048 bytes.
std::vector<std::vector<std::string>> regexMatch(std::string text, const std::string& pattern);
