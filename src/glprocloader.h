#pragma once

// The GL entry-point lookup of the back end the executable is linked with.
void* backendGLProcAddress(const char* name);
