#include "audiolibrarylog.h"

#include <framework/core/logger.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace {

// ALSA's snd_lib_error_handler_t.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler handler);

void alsaToLog(const char* file, int line, const char* function, int, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_logger.debug(std::string("ALSA ") + (file ? file : "") + ":" + std::to_string(line) + " (" + (function ? function : "") + ") " + text);
}

// OpenAL Soft loads ALSA itself; loaded first here, it is the same library
// and keeps the handler. Never unloaded: OpenAL may use it until exit.
void routeAlsaErrors()
{
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if(!alsa)
        return;
    if(const auto setHandler = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        setHandler(&alsaToLog);
}

} // namespace

void quietAudioLibraries()
{
    static const bool done = [] {
        // Read once, when OpenAL Soft opens its first device.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        routeAlsaErrors();
        return true;
    }();
    (void)done;
}
