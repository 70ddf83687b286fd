#pragma once

#include <framework/stdext/size.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class Painter;

// Brings GL up on the main thread once the window has its context: checks the
// driver, records its identification strings and limits, creates the painter,
// the frame buffers and the texture atlas, and takes them down again. Also the
// error check that GL code calls after work that can fail. Main thread only.
class Graphics
{
public:
    Graphics();
    ~Graphics();

    // Needs a current context and a filled g_gl.
    void init();
    void terminate();
    // The window's drawable area; the painter's resolution follows it.
    void resize(const Size& size);

    // Logs one pending GL error, if any, naming the caller.
    void checkForError(const std::string& function, const std::string& file, int line);

    // The size the painter starts with (the platform window's); set by the application.
    void setWindowSizeSource(std::function<Size()> source) { m_windowSizeSource = std::move(source); }

    bool isReady() const { return m_ready; }
    // True on an OpenGL ES context (known after init).
    bool isOpenGLES() const { return m_openGLES; }
    // Whether the caller runs on the thread that initialised graphics.
    bool isGLThread() const { return std::this_thread::get_id() == m_glThread; }
    int getMaxTextureSize() const { return m_maxTextureSize; }
    const Size& getViewportSize() const { return m_viewportSize; }
    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getExtensions() const { return m_extensions; }

    // The number at the start of a desktop GL version text, 0 when there is none.
    static double parseVersion(const std::string& version);
    // The smallest maximum texture size the fonts atlas can live with.
    static constexpr int MinMaxTextureSize = 2048;

private:
    Size m_viewportSize{-1, -1};
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    std::atomic<int> m_maxTextureSize{2048};
    std::atomic<bool> m_ready{false};
    bool m_openGLES = false;
    std::thread::id m_glThread = std::this_thread::get_id();
    std::function<Size()> m_windowSizeSource;
    std::unique_ptr<Painter> m_painter;
};

extern Graphics g_graphics;
