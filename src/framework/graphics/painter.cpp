/*
 * Draws shapes, textures, text, lines and batches while keeping a copy of the GL state it sets.
 * The setters compare with that copy and call GL only on a change, so GL state altered elsewhere
 * has to be put back or the copy goes stale. A draw picks a program, binds it, hands it the
 * matrices and colour from m_state, points the vertex attributes at the coordinates and issues the
 * call. Position and texture coordinate arrays are expected to be enabled between draws, and no
 * array buffer bound. saveAndResetState and restoreSavedState nest whole states, while the
 * transform stack is separate.
 */
#include "painter.h"
#include "drawbatch.h"
#include "glconstants.h"
#include "glfunctions.h"
#include "graphics.h"
#include "paintershadersources.h"
#include "shadermanager.h"
#include "textureatlas.h"

#include <framework/core/logger.h>

#include <algorithm>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifndef GL_MAX
// The included OpenGL ES 2.0 header does not define this enumerant.
#define GL_MAX 0x8008
#endif

// Null until Graphics::init has built the painter and again once terminate drops it.
Painter* currentPainter = nullptr;

namespace {

// GL drivers free and take back megabytes of heap every frame (the software
// renderer's triangle bins). glibc hands freed memory at the top of the heap
// back to the system, and every page of it faults in again the next frame.
// Setting a threshold stops glibc adapting them, so both are set, to the
// limits its adaptive thresholds grow up to.
void keepFreedHeapForFrames()
{
#ifdef __GLIBC__
    // The static initialiser runs the calls once per process, however many painters are made.
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)done;
#endif
}

} // namespace

Painter::Painter(const Size& resolution)
{
    keepFreedHeapForFrames();
    setResolution(resolution);
    m_drawProgram = nullptr;
    // Off at first, so that the reset turns alpha writing on in GL as well.
    m_state.alphaWriting = false;
    resetState();

    const auto& sources = PainterShaderSources::defaultPrograms();
    bool missing = false;
    // Sources and programs share their index, and draws look programs up by constants such as
    // DrawTextProgram, so the order of the sources must match those constants. The loop goes on
    // after a failure, so every program is tried before the fatal message.
    for(size_t i = 0; i < sources.size(); ++i) {
        const auto& source = sources[i];
        m_defaultPrograms[i] = ShaderProgram::create(source.name, source.vertexSource, source.fragmentSource, source.useColorMatrix);
        missing = missing || !m_defaultPrograms[i];
    }
    if(missing)
        g_logger.fatal("Can't setup default shaders, check log file for details");

    ShaderProgram::release();
    g_graphics.checkForError("Painter::Painter", __FILE__, __LINE__);
}

Painter::~Painter()
{
    for(auto it = m_defaultPrograms.rbegin(); it != m_defaultPrograms.rend(); ++it)
        *it = nullptr;
}

Matrix3 Painter::projectionFor(const Size& resolution)
{
    const float w = float(resolution.width()), h = float(resolution.height());
    // Maps pixels with y down to GL's -1 to 1 with y up. At 800 x 600, x becomes x / 400 - 1 and y
    // becomes 1 - y / 300, so (0, 0) lands on (-1, 1) and (800, 600) on (1, -1).
    return Matrix3({2.0f / w, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, -1.0f, 1.0f, 1.0f});
}

void Painter::setResolution(const Size& resolution)
{
    m_state.resolution = resolution;
    // Replaces any projection set before; restoreSavedState therefore puts its saved projection
    // back after calling this.
    m_state.projectionMatrix = projectionFor(resolution);
    if(currentPainter == this)
        g_gl.Viewport(0, 0, resolution.width(), resolution.height());
}

void Painter::setCompositionMode(int mode)
{
    if(mode == m_state.compositionMode)
        return;
    m_state.compositionMode = mode;
    applyCompositionMode();
}

void Painter::setBlendEquation(int equation)
{
    if(equation == m_state.blendEquation)
        return;
    m_state.blendEquation = equation;
    applyBlendEquation();
}

void Painter::setClipRect(const Rect& clipRect)
{
    if(clipRect == m_state.clipRect)
        return;
    m_state.clipRect = clipRect;
    applyClipRect();
}

void Painter::setAlphaWriting(bool enable)
{
    if(enable == m_state.alphaWriting)
        return;
    m_state.alphaWriting = enable;
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, enable ? GL_TRUE : GL_FALSE);
}

void Painter::setTexture(const TexturePtr& texture)
{
    if(texture == m_state.texture)
        return;
    m_state.texture = texture;
    GLuint name = 0;
    if(texture) {
        // Done before the matrix and name are read, so that both reflect the updated texture.
        texture->update();
        m_state.textureMatrix = texture->getMatrix();
        name = texture->getId();
    }
    // A null texture records name 0 without unbinding anything in GL. The next real texture then
    // differs from 0 and is bound afresh.
    if(name != m_boundTextureId) {
        m_boundTextureId = name;
        if(name != 0)
            g_gl.BindTexture(GL_TEXTURE_2D, name);
    }
}

void Painter::updateTexture(Texture& texture)
{
    // Asked before the update, which may clear the pending mark. A pending update can bind the
    // texture it works on, and setTexture would not notice: it skips the bind when the recorded
    // name is unchanged. The recorded texture is therefore bound again.
    const bool mayBind = texture.hasPendingUpdate();
    texture.update();
    if(mayBind && m_boundTextureId != 0)
        g_gl.BindTexture(GL_TEXTURE_2D, m_boundTextureId);
}

void Painter::applyCompositionMode()
{
    switch(m_state.compositionMode) {
        // Colour is mixed by source alpha, but the alphas add up: 0.5 drawn onto 0.25 stores 0.75.
        case CompositionMode_Blend: g_gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE); break;
        case CompositionMode_Multiply: g_gl.BlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA); break;
        case CompositionMode_Add: g_gl.BlendFunc(GL_ONE, GL_ONE); break;
        case CompositionMode_Replace: g_gl.BlendFunc(GL_ONE, GL_ZERO); break;
        // Fills in behind what is there: the source is weighted by 1 minus the stored alpha, so it
        // vanishes where that alpha is 1.
        case CompositionMode_BlendBehind: g_gl.BlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA); break;
        case CompositionMode_Modulate: g_gl.BlendFunc(GL_ZERO, GL_SRC_COLOR); break;
        // Leaves the stored colour alone and overwrites alpha only; the next mode adds to alpha
        // instead.
        case CompositionMode_ReplaceAlpha: g_gl.BlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ZERO); break;
        case CompositionMode_AddAlpha: g_gl.BlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ONE); break;
        case CompositionMode_BlendBehindAddAlpha:
            g_gl.BlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE, GL_ONE);
            break;
        default: break;
    }
}

void Painter::applyBlendEquation()
{
    switch(m_state.blendEquation) {
        case BlendEquation_Add: g_gl.BlendEquation(GL_FUNC_ADD); break;
        // GL ignores the blend factors with this equation, so the composition mode has no effect
        // while it is set.
        case BlendEquation_Max: g_gl.BlendEquation(GL_MAX); break;
        case BlendEquation_Subtract: g_gl.BlendEquation(GL_FUNC_SUBTRACT); break;
        default: break;
    }
}

void Painter::applyClipRect()
{
    // An invalid rectangle, such as the default one, means no clipping.
    if(!m_state.clipRect.isValid()) {
        g_gl.Scissor(0, 0, m_state.resolution.width(), m_state.resolution.height());
        g_gl.Disable(GL_SCISSOR_TEST);
        return;
    }
    g_gl.Enable(GL_SCISSOR_TEST);
    // GL counts scissor rows from the bottom, and bottom() is the last row inside. At height 600,
    // a clip over rows 10 to 29 starts at 600 - 29 - 1 = 570 and covers GL rows 570 to 589.
    g_gl.Scissor(m_state.clipRect.left(), m_state.resolution.height() - m_state.clipRect.bottom() - 1, m_state.clipRect.width(), m_state.clipRect.height());
}

void Painter::resetState()
{
    // Resolution, projection and texture matrix are not reset here.
    m_state.color = Color::white;
    if(m_state.compositionMode != CompositionMode_Blend) {
        m_state.compositionMode = CompositionMode_Blend;
        applyCompositionMode();
    }
    if(m_state.blendEquation != BlendEquation_Add) {
        m_state.blendEquation = BlendEquation_Add;
        g_gl.BlendEquation(GL_FUNC_ADD);
    }
    if(m_state.clipRect != Rect()) {
        m_state.clipRect = Rect();
        applyClipRect();
    }
    m_state.shaderProgram = nullptr;
    m_state.texture = nullptr;
    // Forgets the binding, so the next texture is bound even if GL still has it.
    m_boundTextureId = 0;
    if(!m_state.alphaWriting) {
        m_state.alphaWriting = true;
        g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    m_state.transformMatrix.setIdentity();
}

void Painter::saveAndResetState()
{
    // At the limit the state is neither saved nor reset.
    if(m_savedStateCount >= MaxSavedStates) {
        g_logger.error("Painter::saveAndResetState: saved states are nested too deep, ignored");
        return;
    }
    m_savedStates[m_savedStateCount++] = m_state;
    resetState();
}

void Painter::restoreSavedState()
{
    if(m_savedStateCount <= 0) {
        g_logger.error("Painter::restoreSavedState: no saved state to restore, ignored");
        return;
    }
    State& state = m_savedStates[--m_savedStateCount];
    // Comes first, because applyClipRect below flips y with the resolution.
    setResolution(state.resolution);
    m_state.transformMatrix = state.transformMatrix;
    m_state.projectionMatrix = state.projectionMatrix;
    m_state.textureMatrix = state.textureMatrix;
    m_state.color = state.color;
    if(state.compositionMode != m_state.compositionMode) {
        m_state.compositionMode = state.compositionMode;
        applyCompositionMode();
    }
    if(state.blendEquation != m_state.blendEquation) {
        m_state.blendEquation = state.blendEquation;
        applyBlendEquation();
    }
    if(state.clipRect != m_state.clipRect) {
        m_state.clipRect = state.clipRect;
        applyClipRect();
    }
    m_state.shaderProgram = state.shaderProgram;
    setTexture(state.texture);
    // Drops the reference, so that the unused slot does not keep the texture alive.
    state.texture = nullptr;
    if(state.alphaWriting != m_state.alphaWriting) {
        m_state.alphaWriting = state.alphaWriting;
        g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_state.alphaWriting ? GL_TRUE : GL_FALSE);
    }
}

void Painter::pushTransformMatrix()
{
    m_transformStack.push_back(m_state.transformMatrix);
}

void Painter::popTransformMatrix()
{
    if(m_transformStack.empty())
        return;
    m_state.transformMatrix = m_transformStack.back();
    m_transformStack.pop_back();
}

void Painter::translate(float x, float y)
{
    for(size_t r = 0; r < 3; ++r) {
        // Appends the move after the transforms already present, for points taken as row vectors
        // (x, y, 1). On an identity matrix this simply puts x and y in the last row.
        m_state.transformMatrix(r, 0) += x * m_state.transformMatrix(r, 2);
        m_state.transformMatrix(r, 1) += y * m_state.transformMatrix(r, 2);
    }
}

void Painter::rotate(float angle)
{
    const float c = std::cos(angle), n = std::sin(angle);
    for(size_t r = 0; r < 3; ++r) {
        // Both old values are kept, since the second line still needs the first column as it was.
        // A positive angle turns +x towards +y, which is clockwise on a screen with y down.
        const float a = m_state.transformMatrix(r, 0), b = m_state.transformMatrix(r, 1);
        m_state.transformMatrix(r, 0) = c * a - n * b;
        m_state.transformMatrix(r, 1) = n * a + c * b;
    }
}

void Painter::rotate(float x, float y, float angle)
{
    // Steps apply in call order: the pivot moves to the origin, the turn happens there, and the
    // pivot moves back. A quarter turn of (12, 10) about (10, 10) goes through (2, 0) and (0, 2)
    // to (10, 12).
    translate(-x, -y);
    rotate(angle);
    translate(x, y);
}

void Painter::setAttribute(uint32_t index, const VertexArray& array)
{
    if(HardwareBuffer* buffer = array.getHardwareBuffer()) {
        buffer->bind();
        // With a buffer bound, the pointer is an offset into it, so null means its start. GL
        // remembers the buffer for this attribute, and unbinding it keeps later memory pointers
        // from being taken as offsets.
        g_gl.VertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        // GL reads this memory at the draw call, so the array must stay unchanged until then.
        g_gl.VertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, array.vertices());
    }
}

// Runs end where the vertices do: a run reaching past them is cut, one
// starting past them is not drawn.
void Painter::drawRuns(int vertexCount, const ColorRuns& runs, PainterShaderProgram& program)
{
    int previous = 0;
    for(const auto& [end, color] : runs) {
        // A run's end counts quads of 6 vertices. With 24 vertices and ends 2 and 5, the first run
        // draws vertices 0 to 11 and the second is cut from 30 to 24, drawing 12 to 23. Vertices
        // after the last run are not drawn.
        const int stop = int(std::clamp<int64_t>(int64_t(end) * 6, 0, vertexCount));
        if(stop > previous) {
            program.setColor(color);
            g_gl.DrawArrays(GL_TRIANGLES, previous, stop - previous);
            previous = stop;
        }
    }
}

void Painter::drawCoords(const DrawCoords& coords, DrawMode mode, const ColorRuns* runs)
{
    coords.setShared();
    coords.vertices()->cache();
    coords.texCoords()->cache();

    const int vertexCount = coords.vertices()->vertexCount();
    if(vertexCount == 0)
        return;
    // Needs at least one coordinate pair as well as a texture; otherwise the draw counts as
    // untextured.
    const bool textured = coords.texCoords()->floatCount() >= 2 && m_state.texture;

    // The program chosen by the calling method, which stays set after the draw, so callers have to
    // choose anew each time. Null selects a default by whether the draw is textured.
    PainterShaderProgram* program = m_drawProgram;
    if(!program)
        program = m_defaultPrograms[textured ? DrawTexturedProgram : DrawSolidColorProgram].get();
    program->bind();
    program->setTransformMatrix(m_state.transformMatrix);
    program->setProjectionMatrix(m_state.projectionMatrix);
    if(textured) {
        program->setTextureMatrix(m_state.textureMatrix);
        program->bindMultiTextures();
    }
    // This program takes the matrix colour in place of the painter's plain colour.
    if(program == m_defaultPrograms[DrawOutfitLayersProgram].get())
        program->setMatrixColor(m_matrixColor);
    else
        program->setColor(m_state.color);
    program->setResolution(m_state.resolution);
    program->updateTime();

    if(textured)
        setAttribute(PainterShaderProgram::TEXCOORD_ATTR, *coords.texCoords());
    else
        g_gl.DisableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
    setAttribute(PainterShaderProgram::VERTEX_ATTR, *coords.vertices());

    if(mode == Triangles) {
        // Colour runs apply to plain triangles only; a strip ignores them.
        if(runs)
            drawRuns(vertexCount, *runs, *program);
        else
            g_gl.DrawArrays(GL_TRIANGLES, 0, vertexCount);
    } else if(mode == TriangleStrip) {
        g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount);
    }
    m_drawVertices += uint32_t(vertexCount);
    ++m_drawCalls;

    if(!textured)
        g_gl.EnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
}

void Painter::drawTextureCoords(const DrawCoords& coords, const TexturePtr& texture, const ColorRuns* runs)
{
    m_drawProgram = m_state.shaderProgram ? m_state.shaderProgram : m_defaultPrograms[DrawTexturedProgram].get();
    setTexture(texture);
    drawCoords(coords, Triangles, runs);
}

void Painter::drawTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src)
{
    if(!dest.isValid() || !src.isValid() || !texture)
        return;
    m_drawProgram = m_state.shaderProgram ? m_state.shaderProgram : m_defaultPrograms[DrawTexturedProgram].get();
    setTexture(texture);
    // The buffer is reused, and a strip would join leftover quads to this one.
    m_coordsBuffer.clear();
    m_coordsBuffer.addQuad(dest, src);
    drawCoords(m_coordsBuffer, TriangleStrip);
}

PainterShaderProgram& Painter::prepareText(const Point& offset, const DrawCoords& coords, const TexturePtr& fontTexture,
                                           const std::string& shader)
{
    setTexture(fontTexture);
    const PainterShaderProgramPtr named = g_shaders.getShader(shader);
    // An unknown shader name falls back to the default text program. The local handle ends with
    // this call, so the returned reference relies on g_shaders keeping the program.
    PainterShaderProgram& program = named ? *named : *m_defaultPrograms[DrawTextProgram];
    program.bind();
    program.setTransformMatrix(m_state.transformMatrix);
    program.setProjectionMatrix(m_state.projectionMatrix);
    // Read after setTexture, which refreshes the matrix for a new texture.
    program.setTextureMatrix(m_state.textureMatrix);
    program.setOffset(offset);
    program.updateTime();
    setAttribute(PainterShaderProgram::VERTEX_ATTR, *coords.vertices());
    setAttribute(PainterShaderProgram::TEXCOORD_ATTR, *coords.texCoords());
    return program;
}

void Painter::drawText(const Point& offset, const DrawCoords& coords, const Color& color, const TexturePtr& fontTexture,
                       const std::string& shader)
{
    PainterShaderProgram& program = prepareText(offset, coords, fontTexture, shader);
    // Uniforms go to the program in use, so the colour follows prepareText, which binds it.
    program.setColor(color);
    const int vertexCount = coords.vertices()->vertexCount();
    g_gl.DrawArrays(GL_TRIANGLES, 0, vertexCount);
    m_drawVertices += uint32_t(vertexCount);
    ++m_drawCalls;
}

void Painter::drawColoredText(const Point& offset, const DrawCoords& coords, const ColorRuns& runs,
                              const TexturePtr& fontTexture, const std::string& shader)
{
    PainterShaderProgram& program = prepareText(offset, coords, fontTexture, shader);
    const int vertexCount = coords.vertices()->vertexCount();
    drawRuns(vertexCount, runs, program);
    m_drawVertices += uint32_t(vertexCount);
    m_drawCalls += uint32_t(runs.size());
}

void Painter::drawLine(const float* points, int count, int width)
{
    PainterShaderProgram& program = *m_defaultPrograms[DrawLineProgram];
    program.bind();
    program.setTransformMatrix(m_state.transformMatrix);
    program.setProjectionMatrix(m_state.projectionMatrix);
    program.setTextureMatrix(m_state.textureMatrix);
    program.setColor(m_state.color);
    g_gl.LineWidth(float(width));
    g_gl.DisableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
    // Points are x, y pairs in the caller's memory, with no array buffer bound. As a strip, 4
    // points give 3 joined segments.
    g_gl.VertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0, points);
    g_gl.DrawArrays(GL_LINE_STRIP, 0, count);
    g_gl.EnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
    m_drawVertices += uint32_t(count);
    ++m_drawCalls;
}

void Painter::drawBatch(int count)
{
    setTexture(g_atlas.getTexture(0));
    PainterShaderProgram& program = *m_defaultPrograms[DrawNewProgram];
    program.bind();
    program.setTransformMatrix(m_state.transformMatrix);
    program.setProjectionMatrix(m_state.projectionMatrix);
    program.setTextureMatrix(m_state.textureMatrix);
    // Enabled for this draw alone, as init turns on only the other two arrays. Colour comes with
    // each vertex, so no colour uniform is set.
    g_gl.EnableVertexAttribArray(PainterShaderProgram::COLOR_ATTR);
    g_gl.VertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0, g_drawBatch.vertices());
    g_gl.VertexAttribPointer(PainterShaderProgram::TEXCOORD_ATTR, 2, GL_FLOAT, GL_FALSE, 0, g_drawBatch.texCoords());
    g_gl.VertexAttribPointer(PainterShaderProgram::COLOR_ATTR, 4, GL_FLOAT, GL_FALSE, 0, g_drawBatch.colors());
    // count is in vertices, three per triangle, and the batch must hold that many in all three
    // arrays.
    g_gl.DrawArrays(GL_TRIANGLES, 0, count);
    m_drawVertices += uint32_t(count);
    ++m_drawCalls;
    g_gl.DisableVertexAttribArray(PainterShaderProgram::COLOR_ATTR);
}
