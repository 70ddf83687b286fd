// OpenGL ES 2.0 through EGL on the X11 display.
#include <X11/Xlib.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <framework/platform/glcontext.h>
#include <framework/stdext/exception.h>

#include <cstdio>

namespace {

std::string eglErrorText(const char* what)
{
    char buf[96];
    std::snprintf(buf, sizeof(buf), "EGL: %s (error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

class EglContext final : public GlContext
{
public:
    ~EglContext() override { destroy(); }

    XVisualIdHandle chooseVisual(XDisplayHandle display) override
    {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        m_display = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_X11_EXT, display, nullptr) : eglGetDisplay(display);
        if(m_display == EGL_NO_DISPLAY)
            stdext::throw_exception(eglErrorText("no display"));
        if(!eglInitialize(m_display, nullptr, nullptr))
            stdext::throw_exception(eglErrorText("unable to initialize"));

        static const EGLint attributes[] = {
            EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
            EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
            EGL_NONE
        };
        EGLint count = 0;
        if(!eglChooseConfig(m_display, attributes, &m_config, 1, &count) || count == 0)
            stdext::throw_exception(eglErrorText("no RGBA8 OpenGL ES 2 configuration"));

        EGLint visualId = 0;
        eglGetConfigAttrib(m_display, m_config, EGL_NATIVE_VISUAL_ID, &visualId);
        if(visualId == 0)
            stdext::throw_exception("EGL: configuration has no X visual");
        return static_cast<XVisualIdHandle>(visualId);
    }

    void create(XWindowHandle window) override
    {
        m_surface = eglCreateWindowSurface(m_display, m_config, static_cast<EGLNativeWindowType>(window), nullptr);
        if(m_surface == EGL_NO_SURFACE)
            stdext::throw_exception(eglErrorText("unable to create a window surface"));
        static const EGLint contextAttributes[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
        m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttributes);
        if(m_context == EGL_NO_CONTEXT)
            stdext::throw_exception(eglErrorText("unable to create an OpenGL ES 2 context"));
        makeCurrent();
    }

    void makeCurrent() override
    {
        if(!eglMakeCurrent(m_display, m_surface, m_surface, m_context))
            stdext::throw_exception(eglErrorText("unable to make the context current"));
    }

    void swapBuffers() override { eglSwapBuffers(m_display, m_surface); }

    void setVerticalSync(bool enable) override { eglSwapInterval(m_display, enable ? 1 : 0); }

    void destroy() override
    {
        if(m_display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if(m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        if(m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
        eglTerminate(m_display);
        m_context = EGL_NO_CONTEXT;
        m_surface = EGL_NO_SURFACE;
        m_display = EGL_NO_DISPLAY;
    }

    std::string name() const override { return "EGL"; }
    bool isOpenGLES() const override { return true; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
};

} // namespace

std::unique_ptr<GlContext> createGlContext() { return std::make_unique<EglContext>(); }
