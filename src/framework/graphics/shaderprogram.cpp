/*
 * Builds a GL program from shader sources and tracks which program is in use. create compiles and
 * attaches both shaders, then links; bind links only when that has not succeeded yet. The id of
 * the program in use is shared by all programs, so bind and release can skip GL calls that would
 * change nothing.
 */
#include "shaderprogram.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"
#include "paintershaderprogram.h"

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <vector>

ShaderProgram::ShaderProgram(const std::string& name) : m_name(name)
{
    // GL uses -1 for a uniform that does not exist and ignores writes to it, so an unset slot does
    // no harm.
    m_uniformLocations.fill(-1);
    m_programId = g_gl.CreateProgram();
    if(!m_programId)
        g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    // The GL name is deleted only while graphics is ready, because the call needs a live context.
    if(g_graphics.isReady())
        g_gl.DeleteProgram(m_programId);
}

bool ShaderProgram::addShaderFromSourceCode(Shader::ShaderType type, const std::string& source)
{
    const ShaderPtr shader(new Shader(type));
    if(!shader->compileSourceCode(source)) {
        g_logger.error(stdext::format("failed to compile shader: %s\n%s", m_name, shader->log()));
        return false;
    }
    g_gl.AttachShader(m_programId, shader->getShaderId());
    // A newly attached shader takes effect only after another link, so link must not return early.
    m_linked = false;
    m_shaders.push_back(shader);
    return true;
}

bool ShaderProgram::link()
{
    if(m_linked)
        return true;

    g_gl.LinkProgram(m_programId);
    GLint status = GL_FALSE;
    g_gl.GetProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status != GL_FALSE;
    if(m_linked)
        return true;

    GLint length = 0;
    g_gl.GetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
    // The extra zeroed byte keeps the text terminated even when GL writes nothing or reports a
    // length of 0.
    std::vector<char> buffer(size_t(std::max(length, 0)) + 1, 0);
    GLsizei written = 0;
    g_gl.GetProgramInfoLog(m_programId, length, &written, buffer.data());
    g_logger.error(stdext::format("Program %i, %s linking error (%i): %s - %s - %s %s\nExtensions: %s", int(m_programId), m_name,
                                  int(length), buffer.data(), log(), g_graphics.getRenderer(), g_graphics.getVersion(),
                                  g_graphics.getExtensions()));
    return false;
}

std::string ShaderProgram::log() const
{
    GLint length = 0;
    g_gl.GetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminator in the length, so 1 also means an empty log.
    if(length <= 1)
        return {};
    std::vector<char> buffer(size_t(length) + 1, 0);
    g_gl.GetProgramInfoLog(m_programId, length, nullptr, buffer.data());
    return buffer.data();
}

bool ShaderProgram::bind()
{
    // Compares with the id recorded by the last bind or release; a direct UseProgram call
    // elsewhere would make that record stale.
    if(m_currentProgram != m_programId) {
        if(!m_linked)
            link();
        g_gl.UseProgram(m_programId);
        m_currentProgram = m_programId;
    }
    return true;
}

void ShaderProgram::release()
{
    if(m_currentProgram != 0) {
        m_currentProgram = 0;
        g_gl.UseProgram(0);
    }
}

PainterShaderProgramPtr ShaderProgram::create(const std::string& name, const std::string& vertexSource,
                                              const std::string& fragmentSource, bool useColorMatrix)
{
    const PainterShaderProgramPtr program(new PainterShaderProgram(name));
    // The fragment source is not compiled once the vertex source fails. Returning then drops the
    // only reference, which destroys the program.
    if(!program->addShaderFromSourceCode(Shader::ShaderType_Vertex, vertexSource) ||
       !program->addShaderFromSourceCode(Shader::ShaderType_Fragment, fragmentSource))
        return nullptr;

    // Set before link, which is virtual, so whichever link runs already finds the flag in place.
    program->setUseColorMatrix(useColorMatrix);
    const bool linked = program->link();
    // Checked before the result is returned, so GL errors are collected for failed links too.
    g_graphics.checkForError(stdext::format("%s (%s)", "ShaderProgram::create", name), vertexSource + "\n" + fragmentSource, __LINE__);
    return linked ? program : nullptr;
}
