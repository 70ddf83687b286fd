#pragma once

#include <string>
#include <vector>

// The EGL displays to try, in order, on the X11 platform display.
enum class EglDisplayChoice {
    Hardware, // the driver Mesa picks for the display
    Software  // Mesa's software rasteriser
};

// "-dx11" or "-dx9" anywhere in the command line force the hardware display,
// else "-warp" forces the software one; with none, both are tried in turn.
std::vector<EglDisplayChoice> eglDisplayChoices(const std::string& commandLine);

// The whole command line of this process, its arguments joined by spaces.
std::string processCommandLine();
