/*
 * Looks up a GL function by name, through EGL with OPENGL_ES and through GLX otherwise.
 */
#include "glprocloader.h"

#ifdef OPENGL_ES
#include <EGL/egl.h>
#else
#include <GL/glx.h>
#endif

void* backendGLProcAddress(const char* name)
{
#ifdef OPENGL_ES
    return reinterpret_cast<void*>(eglGetProcAddress(name));
#else
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
#endif
}
