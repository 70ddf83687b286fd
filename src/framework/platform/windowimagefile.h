#pragma once

#include "platformwindow.h"

#include <optional>
#include <string>

// A PNG file through the resource manager as the window's cursors and icon
// take it; empty (and logged) when it cannot be loaded.
std::optional<WindowImage> loadWindowImageFile(const std::string& file);
// Makes the window load its cursor and icon images with loadWindowImageFile.
void useImageFilesForWindow(PlatformWindow& window);
