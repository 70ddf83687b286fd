/*
 * Links the painter's programs with fixed attribute locations and sends uniform values to GL,
 * keeping the last value of most of them in members so that a setter can skip an unchanged one.
 * Linking resets uniforms in GL, so link has setupUniforms send the kept values again, which
 * brings GL and the members back in step. A setter that does send a value binds the program first,
 * because glUniform calls act on the current program, and leaves it bound. Extra textures are
 * collected by addMultiTexture and put on their units by bindMultiTextures.
 */
#include "paintershaderprogram.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"
#include "texturemanager.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <iterator>
#include <vector>

namespace {

struct UniformName
{
    PainterShaderProgram::Uniform slot;
    const char* name;
};

// Locations are looked up by name and stored under the slot. A program without one of these
// uniforms gets -1, and GL silently ignores writes to location -1, so one table serves programs
// with different uniforms.
constexpr UniformName uniformNames[] = {
    {PainterShaderProgram::PROJECTION_MATRIX_UNIFORM, "u_ProjectionMatrix"},
    {PainterShaderProgram::TEXTURE_MATRIX_UNIFORM, "u_TextureMatrix"},
    {PainterShaderProgram::TRANSFORM_MATRIX_UNIFORM, "u_TransformMatrix"},
    {PainterShaderProgram::COLOR_UNIFORM, "u_Color"},
    {PainterShaderProgram::TIME_UNIFORM, "u_Time"},
    {PainterShaderProgram::DEPTH_UNIFORM, "u_Depth"},
    {PainterShaderProgram::TEX0_UNIFORM, "u_Tex0"},
    {PainterShaderProgram::TEX1_UNIFORM, "u_Tex1"},
    {PainterShaderProgram::TEX2_UNIFORM, "u_Tex2"},
    {PainterShaderProgram::TEX3_UNIFORM, "u_Tex3"},
    {PainterShaderProgram::ATLAS_TEX_UNIFORM, "u_Atlas"},
    {PainterShaderProgram::FONTS_TEX_UNIFORM, "u_Fonts"},
    {PainterShaderProgram::RESOLUTION_UNIFORM, "u_Resolution"},
    {PainterShaderProgram::OFFSET_UNIFORM, "u_Offset"},
    {PainterShaderProgram::CENTER_UNIFORM, "u_Center"},
};

// The index is the attribute location and must match the Attribute enum: a_TexCoord at index 1 is
// TEXCOORD_ATTR.
constexpr const char* attributeNames[] = {"a_Vertex", "a_TexCoord", "a_Depth", "a_Color", "a_DepthTexCoord"};

} // namespace

PainterShaderProgram::PainterShaderProgram(const std::string& name) : ShaderProgram(name), m_startTime(g_clock.seconds()) {}

bool PainterShaderProgram::link()
{
    // u_Time counts from the latest link, not from construction.
    m_startTime = g_clock.seconds();
    // Bound locations take effect at the next link only, so this loop must run before
    // ShaderProgram::link. Names the shader does not use do no harm.
    for(GLuint location = 0; location < std::size(attributeNames); ++location)
        g_gl.BindAttribLocation(m_programId, location, attributeNames[location]);
    if(!ShaderProgram::link())
        return false;
    bind();
    setupUniforms();
    ShaderProgram::release();
    g_graphics.checkForError(stdext::format("%s (%s)", "PainterShaderProgram::link", m_name), __FILE__, __LINE__);
    return true;
}

// Needs a linked and bound program. A value uploaded here must be the one its member holds, or a
// later setter would compare against the wrong value and skip a needed upload.
void PainterShaderProgram::setupUniforms()
{
    for(const UniformName& uniform : uniformNames)
        m_uniformLocations[uniform.slot] = g_gl.GetUniformLocation(m_programId, uniform.name);

    g_gl.UniformMatrix3fv(m_uniformLocations[PROJECTION_MATRIX_UNIFORM], 1, GL_FALSE, m_projectionMatrix.data());
    g_gl.UniformMatrix3fv(m_uniformLocations[TEXTURE_MATRIX_UNIFORM], 1, GL_FALSE, m_textureMatrix.data());
    g_gl.UniformMatrix3fv(m_uniformLocations[TRANSFORM_MATRIX_UNIFORM], 1, GL_FALSE, m_transformMatrix.data());
    // With a colour matrix u_Color is a mat4, and Uniform4f on it would be a GL error;
    // setMatrixColor fills it instead.
    if(!m_useColorMatrix)
        g_gl.Uniform4f(m_uniformLocations[COLOR_UNIFORM], m_color.r, m_color.g, m_color.b, m_color.a);
    g_gl.Uniform1f(m_uniformLocations[TIME_UNIFORM], m_time);
    g_gl.Uniform1f(m_uniformLocations[DEPTH_UNIFORM], m_depth);
    // Samplers hold texture unit numbers, which are set only here: 0 for the main texture, 1 to 3
    // for the extra ones, 6 for the atlas and 7 for the fonts. Code that binds those textures must
    // use the same units.
    g_gl.Uniform1i(m_uniformLocations[TEX0_UNIFORM], 0);
    g_gl.Uniform1i(m_uniformLocations[TEX1_UNIFORM], 1);
    g_gl.Uniform1i(m_uniformLocations[TEX2_UNIFORM], 2);
    g_gl.Uniform1i(m_uniformLocations[TEX3_UNIFORM], 3);
    g_gl.Uniform1i(m_uniformLocations[ATLAS_TEX_UNIFORM], 6);
    g_gl.Uniform1i(m_uniformLocations[FONTS_TEX_UNIFORM], 7);
    g_gl.Uniform2f(m_uniformLocations[RESOLUTION_UNIFORM], float(m_resolution.width()), float(m_resolution.height()));
    g_gl.Uniform2f(m_uniformLocations[OFFSET_UNIFORM], float(m_offset.x), float(m_offset.y));
    g_gl.Uniform2f(m_uniformLocations[CENTER_UNIFORM], float(m_center.x), float(m_center.y));
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& transformMatrix)
{
    // A skipped call does not bind the program either, so callers cannot count on a setter to make
    // it current. The other cached setters behave the same way.
    if(transformMatrix == m_transformMatrix)
        return;
    bind();
    g_gl.UniformMatrix3fv(m_uniformLocations[TRANSFORM_MATRIX_UNIFORM], 1, GL_FALSE, transformMatrix.data());
    m_transformMatrix = transformMatrix;
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& projectionMatrix)
{
    if(projectionMatrix == m_projectionMatrix)
        return;
    bind();
    g_gl.UniformMatrix3fv(m_uniformLocations[PROJECTION_MATRIX_UNIFORM], 1, GL_FALSE, projectionMatrix.data());
    m_projectionMatrix = projectionMatrix;
}

void PainterShaderProgram::setTextureMatrix(const Matrix3& textureMatrix)
{
    if(textureMatrix == m_textureMatrix)
        return;
    bind();
    g_gl.UniformMatrix3fv(m_uniformLocations[TEXTURE_MATRIX_UNIFORM], 1, GL_FALSE, textureMatrix.data());
    m_textureMatrix = textureMatrix;
}

void PainterShaderProgram::setColor(const Color& color)
{
    if(m_useColorMatrix || color == m_color)
        return;
    bind();
    g_gl.Uniform4f(m_uniformLocations[COLOR_UNIFORM], color.r, color.g, color.b, color.a);
    m_color = color;
}

// Not cached, so each call uploads all 16 floats. They go in untransposed: four consecutive floats
// become one column, which the outfit shader reads as one colour.
void PainterShaderProgram::setMatrixColor(const Matrix4& colors)
{
    bind();
    g_gl.UniformMatrix4fv(m_uniformLocations[COLOR_UNIFORM], 1, GL_FALSE, colors.data());
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if(resolution == m_resolution)
        return;
    bind();
    g_gl.Uniform2f(m_uniformLocations[RESOLUTION_UNIFORM], float(resolution.width()), float(resolution.height()));
    m_resolution = resolution;
}

void PainterShaderProgram::setOffset(const Point& offset)
{
    if(offset == m_offset)
        return;
    bind();
    g_gl.Uniform2f(m_uniformLocations[OFFSET_UNIFORM], float(offset.x), float(offset.y));
    m_offset = offset;
}

void PainterShaderProgram::setCenter(const Point& center)
{
    if(center == m_center)
        return;
    bind();
    g_gl.Uniform2f(m_uniformLocations[CENTER_UNIFORM], float(center.x), float(center.y));
    m_center = center;
}

void PainterShaderProgram::updateTime()
{
    // Seconds since the link; calls that see the same clock value send nothing.
    const float time = g_clock.seconds() - m_startTime;
    if(time == m_time)
        return;
    bind();
    g_gl.Uniform1f(m_uniformLocations[TIME_UNIFORM], time);
    m_time = time;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    // With three textures held, units 1 to 3 are taken, so a fourth is logged and dropped.
    if(m_multiTextures.size() >= MaxMultiTextures) {
        g_logger.error(stdext::format("cannot add more multi textures to shader, the max is 3 - %s", m_name));
        return;
    }
    const TexturePtr texture = g_textures.getTexture(file);
    // A texture that is not found takes no place, so later ones move down: if the second of three
    // files fails, the third is sampled as u_Tex2.
    if(!texture)
        return;
    texture->setSmooth(true);
    texture->setRepeat(true);
    m_multiTextures.push_back(texture);
}

// Entry i goes to unit i + 1, so the first texture added is read through u_Tex1.
void PainterShaderProgram::bindMultiTextures()
{
    if(m_multiTextures.empty())
        return;
    for(size_t i = 0; i < m_multiTextures.size(); ++i) {
        const TexturePtr& texture = m_multiTextures[i];
        // On its own unit first: an upload binds the texture, which must not replace the painter's on unit 0.
        g_gl.ActiveTexture(GL_TEXTURE1 + GLenum(i));
        texture->update();
        g_gl.BindTexture(GL_TEXTURE_2D, texture->getId());
    }
    // The painter's own texture lives on unit 0; leaving another unit active would send its next
    // bind to the wrong place.
    g_gl.ActiveTexture(GL_TEXTURE0);
}
