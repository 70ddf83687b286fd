#include "graphics.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "shaderprogram.h"
#include "texturemanager.h"

#include <framework/core/globalorder.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <cstdlib>

VK_GLOBAL(Graphics) Graphics g_graphics;

namespace {

std::string readGlString(GLenum name)
{
    const GLubyte* text = g_gl.GetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

} // namespace

void Graphics::init()
{
    checkForError("Graphics::init", __FILE__, __LINE__);
    g_gl.GetError();

    m_vendor = readGlString(GL_VENDOR);
    m_renderer = readGlString(GL_RENDERER);
    m_version = readGlString(GL_VERSION);
    m_extensions = readGlString(GL_EXTENSIONS);
    g_logger.info(stdext::format("OpenGL %s", m_version));

    // OpenGL ES names itself at the start of its version string.
    m_openGLES = m_version.rfind("OpenGL ES", 0) == 0;
    if(!m_openGLES) {
        const double version = std::atof(m_version.c_str());
        if(version < 2.0)
            g_logger.fatal(stdext::format("Your device doesn't support OpenGL >= 2.0, try to use DX version or install graphics drivers. GPU: %s OpenGL: %s (%f), Ext: %s",
                                          m_renderer, m_version, version, m_extensions));
    }

    g_gl.Enable(GL_BLEND);

    GLint maxTextureSize = -1;
    g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if(m_maxTextureSize == -1 || m_maxTextureSize < maxTextureSize)
        m_maxTextureSize = maxTextureSize;

    checkForError("Graphics::init", __FILE__, __LINE__);
    m_ready = true;
}

void Graphics::terminate()
{
    g_textures.clearCache();
    ShaderProgram::release();
    m_ready = false;
}

void Graphics::checkForError(const std::string& function, const std::string& file, int line)
{
    const GLenum error = g_gl.GetError();
    if(error != GL_NO_ERROR)
        g_logger.error(stdext::format("Render error: %i in %s (%s:%i)", int(error), function, file, line));
}
