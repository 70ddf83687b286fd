#pragma once

// GL enumerant values; they are the same numbers on desktop GL and OpenGL ES 2.0.
// GL calls go through g_gl (glfunctions.h), never through this header's prototypes.
#include <GLES2/gl2.h>
