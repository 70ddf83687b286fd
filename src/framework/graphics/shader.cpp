/*
 * Wraps the life of one GL shader object: created in the constructor, compiled from source text,
 * asked for its log, and deleted at the end. All calls go through g_gl, so GL must be usable when
 * a shader is made.
 */
#include "shader.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"

#include <framework/core/logger.h>
#include <vector>

Shader::Shader(ShaderType type) : m_type(type)
{
    m_shaderId = g_gl.CreateShader(type == ShaderType_Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if(!m_shaderId)
        g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    // Skips the GL call once graphics is no longer ready.
    if(g_graphics.isReady())
        g_gl.DeleteShader(m_shaderId);
}

bool Shader::compileSourceCode(const std::string& source)
{
    // GLSL ES has no default float precision in fragment shaders.
    const std::string text = g_graphics.isOpenGLES() ? "precision highp float;\n" + source : source;
    const char* code = text.c_str();
    // A null length array means the text ends at its zero byte.
    g_gl.ShaderSource(m_shaderId, 1, &code, nullptr);
    g_gl.CompileShader(m_shaderId);
    GLint status = GL_FALSE;
    g_gl.GetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

std::string Shader::log() const
{
    GLint length = 0;
    g_gl.GetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &length);
    // The length counts the closing zero, so 1 is an empty log.
    if(length <= 1)
        return {};
    std::vector<char> buffer(size_t(length) + 1, 0);
    g_gl.GetShaderInfoLog(m_shaderId, length, nullptr, buffer.data());
    return buffer.data();
}
