// OpenGL ES 2.0 through EGL on the X11 display. Mesa's EGL may crash on a
// connection whose server has gone: no call is made on one, and a failure
// there is left to the window to report.
#include <X11/Xlib.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <framework/core/logger.h>
#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11connection.h>
#include <framework/platform/x11/x11lostservercall.h>
#include <framework/stdext/format.h>


namespace {

class EglContext final : public GlContext
{
public:
    ~EglContext() override { destroy(); }

    XVisualIdHandle chooseVisual(XDisplayHandle display) override
    {
        m_xDisplay = display;
        if(lost())
            return 0;
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // The program entry has chosen between hardware and software (settleEglDriver).
        if(getPlatformDisplay) {
            EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_X11_EXT, display, nullptr);
            if(candidate != EGL_NO_DISPLAY && initialize(candidate))
                m_display = candidate;
        }
        if(m_display == EGL_NO_DISPLAY) {
            if(lost())
                return 0;
            EGLDisplay candidate = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
            if(candidate != EGL_NO_DISPLAY && initialize(candidate)) {
                m_display = candidate;
            } else {
                if(lost())
                    return 0;
                g_logger.fatal("OpenGL ES is not supported, try to use OpenGL version or install latest graphics drivers. "
                               "Also, make sure that your system has libEGL.so.1 and libGLESv2.so.2.");
                return 0;
            }
        }

        EGLint configCount = 0;
        if(lost())
            return 0;
        if(!eglGetConfigs(m_display, nullptr, 0, &configCount)) {
            if(!lost())
                g_logger.fatal("No valid GL configurations");
            return 0;
        }

        static const EGLint attributes[] = {
            EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
            EGL_NONE
        };
        EGLint matches = 0;
        if(lost())
            return 0;
        if(!eglChooseConfig(m_display, attributes, &m_config, 1, &matches) || matches < 1) {
            if(!lost())
                g_logger.fatal("Failed to choose EGL config");
            return 0;
        }

        // The window must be created with the configuration's visual, or the surface cannot be made.
        EGLint visualId = 0;
        if(lost())
            return 0;
        eglGetConfigAttrib(m_display, m_config, EGL_NATIVE_VISUAL_ID, &visualId);
        if(visualId == 0)
            return XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
        return static_cast<XVisualIdHandle>(visualId);
    }

    void create(XWindowHandle window) override
    {
        if(!whileTheServerStays([&] { m_surface = eglCreateWindowSurface(m_display, m_config, static_cast<EGLNativeWindowType>(window), nullptr); }))
            return;
        if(m_surface == EGL_NO_SURFACE) {
            g_logger.fatal(stdext::format("Unable to create EGL surface: %i", eglGetError()));
            return;
        }
        static const EGLint contextAttributes[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
        if(!whileTheServerStays([&] { m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttributes); }))
            return;
        if(m_context == EGL_NO_CONTEXT) {
            g_logger.fatal(stdext::format("Unable to create EGL context: %i", eglGetError()));
            return;
        }
        makeCurrent();
    }

    void makeCurrent() override
    {
        EGLBoolean made = EGL_FALSE;
        if(whileTheServerStays([&] { made = eglMakeCurrent(m_display, m_surface, m_surface, m_context); }) && !made)
            g_logger.fatal(stdext::format("Unable to make current EGL context (error: %i, report it)", eglGetError()));
    }

    void swapBuffers() override { eglSwapBuffers(m_display, m_surface); }

    void setVerticalSync(bool enable) override
    {
        if(eglSwapInterval(m_display, enable ? 1 : 0) != EGL_TRUE)
            g_logger.error("Error while setting vsync");
    }

    void destroy() override
    {
        if(m_display == EGL_NO_DISPLAY)
            return;
        // Terminating a display whose context is still current leaves the
        // thread bound to freed state: the next context on it crashes.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if(m_context != EGL_NO_CONTEXT) {
            eglDestroyContext(m_display, m_context);
            m_context = EGL_NO_CONTEXT;
        }
        if(m_surface != EGL_NO_SURFACE) {
            eglDestroySurface(m_display, m_surface);
            m_surface = EGL_NO_SURFACE;
        }
        eglTerminate(m_display);
        m_display = EGL_NO_DISPLAY;
    }

    void abandon() override
    {
        m_context = EGL_NO_CONTEXT;
        m_surface = EGL_NO_SURFACE;
        m_display = EGL_NO_DISPLAY;
    }

    std::string name() const override { return "EGL"; }
    bool isOpenGLES() const override { return true; }

private:
    // Whether the X server has gone: no EGL call is made then.
    bool lost() const { return x11ConnectionBroken(m_xDisplay); }
    // A call that talks to the server; false when the server went before or during it.
    template<typename Call>
    bool whileTheServerStays(Call&& call) { return callWhileTheServerStays(m_xDisplay, call); }
    bool initialize(EGLDisplay display)
    {
        EGLBoolean initialised = EGL_FALSE;
        return whileTheServerStays([&] { initialised = eglInitialize(display, nullptr, nullptr); }) && initialised;
    }

    XDisplayHandle m_xDisplay = nullptr;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
};

} // namespace

std::unique_ptr<GlContext> createGlContext() { return std::make_unique<EglContext>(); }
