#pragma once

#include <string>

#include <AL/al.h>
#include <AL/alc.h>

// OpenAL's text for an error code of the current context.
inline std::string alErrorText(ALenum error)
{
    const ALchar* text = alGetString(error);
    return text ? text : "unknown error";
}

// Reads (and clears) the device's pending error as OpenAL's text.
inline std::string alcErrorText(ALCdevice* device)
{
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "unknown error";
}
