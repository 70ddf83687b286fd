#pragma once

// A small window with a current GL context of the back end the benchmark is
// linked with: g_gl loaded and g_graphics initialised. Needs a display.
#include "glprocloader.h"

#include <framework/graphics/glfunctions.h>
#include <framework/graphics/graphics.h>
#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11display.h>

#include <memory>

struct GlBenchWindow
{
    explicit GlBenchWindow(const char* title)
    {
        display.open();
        context = createGlContext();
        window = createX11Window(display.get(), context->chooseVisual(display.get()), 64, 64, title);
        context->create(window);
        loadGLFunctions(&backendGLProcAddress);
        g_graphics.setWindowSizeSource([] { return Size(64, 64); });
        g_graphics.init();
    }

    X11Display display;
    std::unique_ptr<GlContext> context;
    XWindowHandle window = 0;
};
