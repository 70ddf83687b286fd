/*
 * Decides between hardware and software rendering before EGL is used for the window.
 * settleEglDriver gets an ordered list from the command line, probes the hardware display only
 * when software is an alternative, and hands a software choice to Mesa through the environment.
 */
#include "egldisplaychoice.h"

#include <framework/platform/x11/x11connection.h>
#include <framework/platform/x11/x11lostservercall.h>

#include <X11/Xlib.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

std::vector<EglDisplayChoice> eglDisplayChoices(const std::string& commandLine)
{
    // Tested first, so "-dx9 -warp" still gives hardware only.
    if(commandLine.find("-dx11") != std::string::npos || commandLine.find("-dx9") != std::string::npos)
        return {EglDisplayChoice::Hardware};
    if(commandLine.find("-warp") != std::string::npos)
        return {EglDisplayChoice::Software};
    return {EglDisplayChoice::Hardware, EglDisplayChoice::Software};
}

std::string processCommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The kernel ends each argument with a null byte. Trailing ones go first so they don't become
    // spaces: "app\0-warp\0" turns into "app -warp".
    while(!line.empty() && line.back() == '\0')
        line.pop_back();
    for(char& ch : line) {
        if(ch == '\0')
            ch = ' ';
    }
    return line;
}

namespace {

bool hardwareDisplayInitialises()
{
    // A connection used just for this probe and closed before returning.
    Display* display = openX11Display();
    if(!display)
        return true; // nothing to probe: the window reports the missing display itself
    // Stays false when the platform display function is missing, which leads to software if the
    // connection holds.
    bool initialised = false;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Mesa's EGL may crash on a connection whose server has gone, before or during a call.
    if(getPlatformDisplay && !x11ConnectionBroken(display)) {
        EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_X11_EXT, display, nullptr);
        EGLBoolean answered = EGL_FALSE;
        initialised = candidate != EGL_NO_DISPLAY &&
                      callWhileTheServerStays(display, [&] { answered = eglInitialize(candidate, nullptr, nullptr); }) && answered;
        // The EGL display refers to the X connection, so it is terminated before that is closed.
        if(initialised)
            callWhileTheServerStays(display, [&] { eglTerminate(candidate); });
    }
    // A lost server settles nothing: the window reports it.
    if(x11ConnectionBroken(display))
        initialised = true;
    closeX11Display(display);
    return initialised;
}

} // namespace

EglDisplayChoice settleEglDriver(const std::string& commandLine)
{
    const std::vector<EglDisplayChoice> choices = eglDisplayChoices(commandLine);
    EglDisplayChoice choice = choices.front();
    // A forced hardware choice has a single entry and is kept without a probe.
    if(choice == EglDisplayChoice::Hardware && choices.size() > 1 && !hardwareDisplayInitialises())
        choice = EglDisplayChoice::Software;
    if(choice == EglDisplayChoice::Software)
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return choice;
}
