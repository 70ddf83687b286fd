#pragma once

// The GL entry-point lookup of the back end this test program is built for.
// Include last: Xlib's macros clash with names in other headers.
#ifdef OPENGL_ES
#include <EGL/egl.h>
#else
#include <GL/glx.h>
#endif

inline void* backendLoader(const char* name)
{
#ifdef OPENGL_ES
    return reinterpret_cast<void*>(eglGetProcAddress(name));
#else
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
#endif
}
