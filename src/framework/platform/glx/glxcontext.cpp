// Desktop OpenGL through GLX: a double-buffered RGBA8 configuration and a
// compatibility-profile context. The GL entry points are loaded into g_gl by
// the application through glXGetProcAddressARB (loadGLFunctions).
#include <GL/glx.h>

#include <framework/core/logger.h>
#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11lostservercall.h>
#include <framework/stdext/format.h>

#include <cstring>

namespace {

// Calls follow a fixed order: chooseVisual stores the display and configuration, the window is
// made with the returned visual, and create builds a context for that window. Swapping and
// vertical sync then use the stored display and window.
class GlxContext final : public GlContext
{
public:
    ~GlxContext() override { destroy(); }

    // Returns 0 on failure. The fatal message is logged only if the server stayed.
    XVisualIdHandle chooseVisual(XDisplayHandle display) override
    {
        m_display = display;
        static const int attributes[] = {
            GLX_X_RENDERABLE, True,
            GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
            GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
            GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
            GLX_DEPTH_SIZE, 0, GLX_STENCIL_SIZE, 0,
            GLX_DOUBLEBUFFER, True,
            None
        };
        // A server lost during a call makes it fail quietly: the window reports it.
        int count = 0;
        GLXFBConfig* configs = nullptr;
        // Remains null if the server is lost, no configuration matches or the configuration has no
        // visual, so one test below covers all three.
        XVisualInfo* info = nullptr;
        bool stayed = callWhileTheServerStays(display, [&] {
            configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
        });
        if(stayed && configs && count > 0)
            stayed = callWhileTheServerStays(display, [&] { info = glXGetVisualFromFBConfig(display, configs[0]); });
        if(!info) {
            if(configs)
                XFree(configs);
            if(!stayed)
                return 0;
            g_logger.fatal("Could not find a suitable pixel format\nTry to update your graphics drivers or use DirectX version if available.");
            return 0;
        }
        // The handle is copied out before XFree, which releases the array but not the
        // configuration it names.
        m_config = configs[0];
        XFree(configs);
        const XVisualIdHandle id = info->visualid;
        XFree(info);
        return id;
    }

    void create(XWindowHandle window) override
    {
        m_window = window;
        // The null argument means no objects are shared with another context, and True asks for
        // direct rendering.
        const bool stayed = callWhileTheServerStays(m_display, [&] {
            m_context = glXCreateNewContext(m_display, m_config, GLX_RGBA_TYPE, nullptr, True);
        });
        if(!stayed)
            return;
        if(!m_context) {
            g_logger.fatal("Unable to create GL context.\nTry to update your graphics drivers or use DirectX version if available.");
            return;
        }
        // GL calls need a context current on the calling thread, so creation ends by binding it.
        makeCurrent();
    }

    void makeCurrent() override
    {
        // Starts false, so a call that returns without binding is reported, while a lost server
        // skips the message.
        Bool made = False;
        if(callWhileTheServerStays(m_display, [&] { made = glXMakeCurrent(m_display, m_window, m_context); }) && !made)
            g_logger.fatal(stdext::format("Unable to make current WGL context (error: %i, report it)", 0));
    }

    void swapBuffers() override { glXSwapBuffers(m_display, m_window); }

    void setVerticalSync(bool enable) override
    {
        const char* extensions = glXQueryExtensionsString(m_display, DefaultScreen(m_display));
        // The extension string may be null, which counts as having no extensions. The match is by
        // substring, so a name without its GLX_ prefix is found too.
        auto has = [extensions](const char* name) { return extensions && std::strstr(extensions, name); };
        auto proc = [](const char* name) { return glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)); };

        using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
        using SwapIntervalMESA = int (*)(unsigned int);
        // This variant is preferred because it names the display and window explicitly. If its
        // function can't be loaded, control falls through to the MESA variant, which acts on the
        // current context and so needs makeCurrent first.
        if(has("GLX_EXT_swap_control")) {
            if(auto swapInterval = reinterpret_cast<SwapIntervalEXT>(proc("glXSwapIntervalEXT"))) {
                // With the tear extension, -1 lets a late frame swap at once instead of waiting
                // for the next retrace; 1 always waits.
                const int interval = has("EXT_swap_control_tear") ? -1 : 1;
                swapInterval(m_display, m_window, enable ? interval : 0);
                return;
            }
        }
        if(has("GLX_MESA_swap_control")) {
            if(auto swapInterval = reinterpret_cast<SwapIntervalMESA>(proc("glXSwapIntervalMESA")))
                swapInterval(enable ? 1 : 0);
        }
    }

    void destroy() override
    {
        // Makes a second call harmless, as when the destructor runs after an explicit destroy.
        if(!m_context)
            return;
        // A context still current is only marked for deletion by glXDestroyContext, so it is
        // released first.
        if(!glXMakeCurrent(m_display, None, nullptr))
            g_logger.error("Release of dc and rc failed.");
        glXDestroyContext(m_display, m_context);
        m_context = nullptr;
    }

    // Forgets the context without any GLX call, and the null value makes the later destroy in the
    // destructor do nothing.
    void abandon() override { m_context = nullptr; }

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
