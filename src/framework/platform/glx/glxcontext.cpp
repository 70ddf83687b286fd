// Desktop OpenGL through GLX: a double-buffered RGBA8 configuration and a
// compatibility-profile context, with GL entry points loaded by GLEW.
#include <GL/glew.h>
#include <GL/glx.h>

#include <framework/platform/glcontext.h>
#include <framework/stdext/exception.h>

namespace {

class GlxContext final : public GlContext
{
public:
    ~GlxContext() override { destroy(); }

    XVisualIdHandle chooseVisual(XDisplayHandle display) override
    {
        m_display = display;
        static const int attributes[] = {
            GLX_X_RENDERABLE, True,
            GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
            GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
            GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
            GLX_DOUBLEBUFFER, True,
            None
        };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
        if(!configs || count == 0)
            stdext::throw_exception("GLX: no RGBA8 double-buffered frame buffer configuration");
        m_config = configs[0];
        XFree(configs);
        XVisualInfo* info = glXGetVisualFromFBConfig(display, m_config);
        if(!info)
            stdext::throw_exception("GLX: configuration has no visual");
        const XVisualIdHandle id = info->visualid;
        XFree(info);
        return id;
    }

    void create(XWindowHandle window) override
    {
        m_window = window;
        m_context = glXCreateNewContext(m_display, m_config, GLX_RGBA_TYPE, nullptr, True);
        if(!m_context)
            stdext::throw_exception("GLX: unable to create a rendering context");
        makeCurrent();
        glewExperimental = GL_TRUE;
        const GLenum err = glewInit();
        if(err != GLEW_OK)
            stdext::throw_exception(std::string("GLEW: ") + reinterpret_cast<const char*>(glewGetErrorString(err)));
    }

    void makeCurrent() override
    {
        if(!glXMakeCurrent(m_display, m_window, m_context))
            stdext::throw_exception("GLX: unable to make the context current");
    }

    void swapBuffers() override { glXSwapBuffers(m_display, m_window); }

    void setVerticalSync(bool enable) override
    {
        using SwapIntervalMESA = int (*)(unsigned int);
        if(auto fn = reinterpret_cast<SwapIntervalMESA>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            fn(enable ? 1 : 0);
    }

    void destroy() override
    {
        if(m_context) {
            glXMakeCurrent(m_display, None, nullptr);
            glXDestroyContext(m_display, m_context);
            m_context = nullptr;
        }
    }

    std::string name() const override { return "GLX"; }
    bool isOpenGLES() const override { return false; }

private:
    Display* m_display = nullptr;
    GLXFBConfig m_config = nullptr;
    GLXContext m_context = nullptr;
    Window m_window = 0;
};

} // namespace

std::unique_ptr<GlContext> createGlContext() { return std::make_unique<GlxContext>(); }
