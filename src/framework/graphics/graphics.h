#pragma once

#include <atomic>
#include <string>

// The GL driver as the GL objects see it: its identification strings, the
// largest texture side, whether GL objects may be deleted, and the error check
// that GL code calls after work that can fail. Main thread only.
class Graphics
{
public:
    // Reads the driver's strings and limits; needs a current context and a filled g_gl.
    void init();
    void terminate();

    // Logs one pending GL error, if any, naming the caller.
    void checkForError(const std::string& function, const std::string& file, int line);

    bool isReady() const { return m_ready; }
    // True on an OpenGL ES context (known after init).
    bool isOpenGLES() const { return m_openGLES; }
    int getMaxTextureSize() const { return m_maxTextureSize; }
    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getExtensions() const { return m_extensions; }

private:
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    std::atomic<int> m_maxTextureSize{2048};
    std::atomic<bool> m_ready{false};
    bool m_openGLES = false;
};

extern Graphics g_graphics;
