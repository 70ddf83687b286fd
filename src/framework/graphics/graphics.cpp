/*
 * Starts and stops the GL side in a fixed order. init reads the driver's strings and limits, stops
 * at drivers that are too old or too small, builds the painter and writes the painter's starting
 * state to GL, and then sets up scratch frame buffers and the atlas. terminate releases frame
 * buffers, text, fonts, textures and the atlas while the painter still exists, and drops the
 * painter after them. currentPainter is set only between those two points.
 */
#include "graphics.h"
#include "fontmanager.h"
#include "framebuffer.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "painter.h"
#include "pngcodec.h"
#include "shaderprogram.h"
#include "textrendercache.h"
#include "textureatlas.h"
#include "texturemanager.h"

#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <cstdlib>

VK_GLOBAL(Graphics) Graphics g_graphics;

namespace {

std::string readGlString(GLenum name)
{
    // GetString returns null on an error, and a std::string must not be built from null.
    const GLubyte* text = g_gl.GetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

} // namespace

Graphics::Graphics() = default;
Graphics::~Graphics() = default;

double Graphics::parseVersion(const std::string& version)
{
    // Reads the leading number only: "3.3.0 Core" gives 3.3, while "OpenGL ES 3.2" gives 0 because
    // it starts with a letter.
    return std::atof(version.c_str());
}

void Graphics::init()
{
    m_glThread = std::this_thread::get_id();
    // Logs one error left over from before init and drops a second, so that neither is blamed on
    // the calls below.
    checkForError("Graphics::init", __FILE__, __LINE__);
    g_gl.GetError();

    m_vendor = readGlString(GL_VENDOR);
    m_renderer = readGlString(GL_RENDERER);
    m_version = readGlString(GL_VERSION);
    m_extensions = readGlString(GL_EXTENSIONS);
    // An OpenGL ES version string names itself already.
    g_logger.info(m_version.rfind("OpenGL", 0) == 0 ? m_version : stdext::format("OpenGL %s", m_version));

    // OpenGL ES names itself at the start of its version string and has
    // frame buffers in its core: no version check there.
    m_openGLES = m_version.rfind("OpenGL ES", 0) == 0;
    if(!m_openGLES) {
        const double version = parseVersion(m_version);
        if(version < 2.0)
            g_logger.fatal(stdext::format("Your device doesn't support OpenGL >= 2.0, try to use DX version or install graphics drivers. GPU: %s OpenGL: %s (%f), Ext: %s",
                                          m_renderer, m_version, version, m_extensions));
    }

    g_gl.Enable(GL_BLEND);

    // The driver's own limit, so that no texture passes the size check that GL refuses.
    GLint maxTextureSize = -1;
    // A failed query leaves -1 in place, which then fails the minimum check.
    g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if(maxTextureSize < MinMaxTextureSize)
        g_logger.fatal(stdext::format("Your device's maximum texture size %i is below the %i this program needs. GPU: %s OpenGL: %s",
                                      int(maxTextureSize), MinMaxTextureSize, m_renderer, m_version));
    m_maxTextureSize = maxTextureSize;
    setPngMaxTextureSize(maxTextureSize);

    checkForError("Graphics::init", __FILE__, __LINE__);
    m_ready = true;

    // Without a source this is the size of the last resize, or -1 x -1 if there was none.
    const Size windowSize = m_windowSizeSource ? m_windowSizeSource() : m_viewportSize;
    m_painter = std::make_unique<Painter>(windowSize);
    // Set only after construction, so the painter's own setResolution has not touched the viewport
    // yet; the Viewport call below does.
    currentPainter = m_painter.get();

    Painter& painter = *m_painter;
    const Size& resolution = painter.getResolution();
    g_gl.Viewport(0, 0, resolution.width(), resolution.height());
    painter.applyCompositionMode();
    g_gl.BlendEquation(GL_FUNC_ADD);
    painter.applyClipRect();
    if(painter.getBoundTextureId() != 0)
        g_gl.BindTexture(GL_TEXTURE_2D, painter.getBoundTextureId());
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, painter.getAlphaWriting() ? GL_TRUE : GL_FALSE);
    g_gl.EnableVertexAttribArray(PainterShaderProgram::VERTEX_ATTR);
    g_gl.EnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);

    FrameBuffer::createScratch();
    g_atlas.init();
    checkForError("Graphics::init", __FILE__, __LINE__);
}

void Graphics::terminate()
{
    FrameBuffer::releaseAll();
    TextRenderCache::clear();
    g_fonts.terminate();
    g_textures.clearCache();
    g_atlas.terminate();
    if(m_painter) {
        g_gl.DisableVertexAttribArray(PainterShaderProgram::VERTEX_ATTR);
        g_gl.DisableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
        ShaderProgram::release();
        currentPainter = nullptr;
        m_painter.reset();
    }
    ShaderProgram::release();
    m_ready = false;
}

void Graphics::resize(const Size& size)
{
    // Kept even without a painter, because init may start from it.
    m_viewportSize = size;
    if(currentPainter)
        currentPainter->setResolution(size);
}

void Graphics::checkForError(const std::string& function, const std::string& file, int line)
{
    // Reading an error clears it. A second pending one stays for the next check and is logged
    // under that caller's name.
    const GLenum error = g_gl.GetError();
    if(error != GL_NO_ERROR)
        g_logger.error(stdext::format("Render error: %i in %s (%s:%i)", int(error), function, file, line));
}
