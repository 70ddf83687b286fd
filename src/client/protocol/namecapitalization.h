#pragma once

#include <string>

// A name as the server's messages show it: with feature 22 the first letter
// of each word upper-cased (ASCII and the Latin-1 letters from 224 on).
std::string capitalizeName(const std::string& name);
