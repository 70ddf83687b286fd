#pragma once

#include <string>

// Where the log file of a run goes: in the current folder when that folder
// holds the data ("init.lua" or "data.zip"), else in the write directory
// (PhysicsFS's preference directory for the two names), else in the system's
// temporary folder. A run from a folder without data leaves nothing there.
// PhysicsFS must be initialised.
std::string logFileLocation(const std::string& appName, const std::string& compactName);
