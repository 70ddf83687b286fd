/*
 * Adds window, GL, UI and sound to the base application's lifecycle and serves scale and
 * screenshot requests. The graphics thread reads the viewport and its pixels, while the thread
 * that polls g_dispatcher handles input and resizes the root widget. Scale and screen capture
 * calls made on another thread post themselves to graphicsDispatcher and return. m_scale carries
 * the result across, and m_onInputEvent is raised while input, closing or a root resize is
 * handled.
 */
#include "graphicalapplication.h"

#include <framework/core/adaptiverenderer.h>
#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/interfacescale.h>
#include <framework/core/logger.h>

#include <framework/graphics/glconstants.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/statgraph.h>
#include <framework/platform/threadids.h>
#include <framework/platform/windowimagefile.h>
#include <framework/platform/x11/x11window.h>
#include <framework/sound/soundmanager.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <memory>
#include <vector>

VK_GLOBAL(App) GraphicalApplication g_app;

namespace {

// Raises the on-input-event flag for the scope.
class InputEventScope
{
public:
    explicit InputEventScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~InputEventScope() { m_flag = false; }

private:
    std::atomic<bool>& m_flag;
};

} // namespace

GraphicalApplication::GraphicalApplication()
{
    m_lastWindowPoll = g_clock.realMicros();
    // The source is a plain function pointer, so the lambda can capture nothing and names the
    // global instead.
    AdaptiveRenderer::setMaxFpsSource([] { return g_app.getMaxFps(); });
}

void GraphicalApplication::init(std::vector<std::string>& args)
{
    Application::init(args);
    recordDispatcherEventCounts();

    g_x11Window.setClassName(m_compactName);
    useImageFilesForWindow(g_window);
    g_window.init();
    if(!m_glProcLoader || !loadGLFunctions(m_glProcLoader).empty())
        g_logger.fatal("Unable to load the GL functions");
    g_graphics.checkForError("GraphicalApplication::init", __FILE__, __LINE__);
    g_window.hide();

    g_window.setOnClose([this] {
        InputEventScope scope(m_onInputEvent);
        close();
    });
    // Without a window system there is nobody to ask: the program ends as a quit ends it.
    g_window.setOnDisplayLost([this] { exit(); });
    g_window.setOnResize([this](const Size& size) {
        // The resize comes first because scale reads the viewport size. Passing the current scale
        // makes it start again from the requested one.
        g_graphics.resize(size);
        scale(m_scale.load());
    });
    // Window messages reach this on the thread that polls g_dispatcher.
    g_window.setOnInputEvent([this](const InputEvent& event) {
        const InputEvent copy = event;
        InputEventScope scope(m_onInputEvent);
        g_ui.inputEvent(copy);
    });
    g_graphics.checkForError("GraphicalApplication::init", __FILE__, __LINE__);

    g_ui.init();
    g_graphics.setWindowSizeSource([] { return g_window.getSize(); });
    g_graphics.init();

    g_graphics.resize(g_window.getSize());
    scale(m_scale.load());

    g_sounds.init();
}

void GraphicalApplication::deinit()
{
    g_window.hide();
    // The async dispatcher ends before the base class unloads the modules and shuts g_dispatcher
    // down.
    g_asyncDispatcher.terminate();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    g_ui.terminate();
    Application::terminate();
    // The base class has just set the flag, but sound, graphics and window are still up; it is
    // raised again once they are terminated.
    m_terminated = false;
    g_sounds.terminate();
    graphicsDispatcher.shutdown();
    g_graphics.terminate();
    g_window.terminate();
    m_terminated = true;
}

void GraphicalApplication::close()
{
    InputEventScope scope(m_onInputEvent);
    Application::close();
}

void GraphicalApplication::scale(float scale)
{
    if(!isGraphicsThread()) {
        graphicsDispatcher.addEvent("GraphicalApplication::scale", [this, scale] { this->scale(scale); });
        return;
    }
    const float largest = InterfaceScale::largest(g_graphics.getViewportSize());
    // The current value means a recalculation, not a new request. If 3 was requested and a smaller
    // window allows 2, m_scale becomes 2 and the request stays 3; when the window grows back, the
    // call with 2 restores 3.
    if(scale == m_scale.load())
        scale = m_requestedScale.load();
    else
        m_requestedScale = InterfaceScale::clamp(scale, largest);
    m_scale = InterfaceScale::clamp(scale, largest);

    g_dispatcher.addEvent("GraphicalApplication::scale", [this] {
        {
            InputEventScope scope(m_onInputEvent);
            const UIWidgetPtr root = g_ui.getRootWidget();
            if(root) {
                const Size viewport = g_graphics.getViewportSize();
                // Read when the event runs, so the latest scale counts. A 1920 x 1080 viewport at
                // scale 2 gives the root 960 x 540.
                const float inverse = 1.0f / m_scale.load();
                root->setRect(Rect(root->getRect().topLeft(),
                                   Size(static_cast<int>(viewport.width() * inverse),
                                        static_cast<int>(viewport.height() * inverse))));
            }
        }
        m_rootResized = true;
    });
}

void GraphicalApplication::scaleUp()
{
    // Posting the whole call makes the sum use the scale at the time it runs: where the limit
    // allows, two quick calls from another thread take 1 to 1.5 and then to 2.
    if(!isGraphicsThread()) {
        graphicsDispatcher.addEvent("GraphicalApplication::scaleUp", [this] { scaleUp(); });
        return;
    }
    scale(m_scale.load() + 0.5f);
}

void GraphicalApplication::scaleDown()
{
    if(!isGraphicsThread()) {
        graphicsDispatcher.addEvent("GraphicalApplication::scaleDown", [this] { scaleDown(); });
        return;
    }
    scale(m_scale.load() - 0.5f);
}

void GraphicalApplication::setSmooth(bool smooth)
{
    if(m_mapFrameBuffer && m_mapFrameBuffer->getTexture() && m_mapFrameBuffer->isSmooth() != smooth)
        m_mapFrameBuffer->setSmooth(smooth);
}

void GraphicalApplication::doScreenshot(std::string file)
{
    if(!isGraphicsThread()) {
        graphicsDispatcher.addEvent("GraphicalApplication::doScreenshot", [this, file] { doScreenshot(file); });
        return;
    }
    if(file.empty())
        file = "screenshot.png";
    const Size size = g_graphics.getViewportSize();
    if(size.width() <= 0 || size.height() <= 0)
        return;
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(size.width()) * size_t(size.height()) * 4);
    // Reading needs the GL context and so happens here; flipping and PNG writing go to the async
    // dispatcher, with the shared pointer keeping the pixels alive until then.
    g_gl.ReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    g_asyncDispatcher.dispatch([size, pixels, file] {
        try {
            const size_t stride = size_t(size.width()) * 4;
            // GL delivers the bottom row first. Row y trades places with row height - 1 - y; with
            // 5 rows, 0 and 4 and then 1 and 3 swap, and 2 stays.
            for(int y = 0; y < size.height() / 2; ++y)
                std::swap_ranges(pixels->begin() + std::ptrdiff_t(y * stride),
                                 pixels->begin() + std::ptrdiff_t((y + 1) * stride),
                                 pixels->begin() + std::ptrdiff_t((size.height() - 1 - y) * stride));
            ImagePtr image(new Image(size, 4, pixels->data()));
            image->savePng(file);
        } catch(const std::exception& e) {
            g_logger.error(std::string("Can't do screenshot: ") + e.what());
        }
    });
}

void GraphicalApplication::doMapScreenshot(std::string file)
{
    // Without a map frame buffer the request is dropped.
    if(m_mapFrameBuffer)
        m_mapFrameBuffer->doScreenshot(file);
}
