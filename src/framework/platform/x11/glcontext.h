#pragma once

#include <memory>
#include <string>

#include "x11types.h"

// A GL rendering context bound to an X11 window. The back end (GLX or EGL)
// picks the visual the window must be created with, then attaches to it.
// Set-up failures are fatal log messages.
class GlContext
{
public:
    virtual ~GlContext() = default;

    // Chooses the frame-buffer configuration; returns the id of the visual the window needs.
    virtual XVisualIdHandle chooseVisual(XDisplayHandle display) = 0;
    // Creates the context and its surface on the window and makes them current.
    virtual void create(XWindowHandle window) = 0;
    virtual void makeCurrent() = 0;
    virtual void swapBuffers() = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void destroy() = 0;
    // Lets go of the context and its surface without a call to the display, whose server has gone.
    virtual void abandon() = 0;

    virtual std::string name() const = 0;
    virtual bool isOpenGLES() const = 0;
};

// Makes a back end's context. Each back end library (glx/, egl/) defines
// createGlContext; the program hands the one it links to the window.
using GlContextFactory = std::unique_ptr<GlContext> (*)();
std::unique_ptr<GlContext> createGlContext();

void setGlContextFactory(GlContextFactory factory);
// A context of the handed back end; a fatal message while none was handed.
std::unique_ptr<GlContext> makeGlContext();
