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

// Settles the choice before any thread starts, since Mesa takes it from the
// environment and setenv is not safe beside other threads: sets
// LIBGL_ALWAYS_SOFTWARE=1 when the choices are only the software display, or
// when they allow it and the hardware display of the X server does not
// initialise. Returns the choice made.
EglDisplayChoice settleEglDriver(const std::string& commandLine);
