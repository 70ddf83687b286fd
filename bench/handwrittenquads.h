/*
 * Turns a recorded queue into a static vertex buffer once and then redraws it as cheaply as GL
 * allows, as a yardstick for the real drawing path. The constructor does the costly part: it finds
 * each picture's place in the atlas, lays out the vertices, uploads them and sets the program's
 * matrices. A frame then only clears the target, binds program and buffer, and issues one draw.
 * Both need a current GL context, and the constructor must follow a first drawing of the queue.
 * The frame rate helper at the end turns a benchmark's iterations into frames per second.
 */
#pragma once

// The GL benchmarks' baseline: a queue's textured quads drawn from one vertex
// buffer in one call, with one program and no state tracking.
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/framebuffer.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershadersources.h>
#include <framework/graphics/shaderprogram.h>
#include <framework/graphics/textureatlas.h>

#include <benchmark/benchmark.h>

#include <vector>

// The queue holds only textured rects and has been drawn once, so that every
// picture lies in the atlas; the quads keep their atlas texture coordinates
// and are drawn white into the target.
class HandWrittenQuads
{
public:
    HandWrittenQuads(const DrawQueue& queue, const FrameBufferPtr& target) : m_target(target)
    {
        std::vector<float> data;
        data.reserve(queue.items.size() * 6 * 8);
        for(const auto& item : queue.items) {
            // The cast is unchecked, so an item of another kind in the queue would be undefined
            // behaviour.
            const auto& rect = static_cast<const DrawQueueItemTexturedRect&>(*item);
            bool mustDraw = false;
            const Point at = g_atlas.cacheTexture(uint64_t(rect.texture->getSerial()) + 100, rect.texture->getSize(), mustDraw);
            float vertices[12], texCoords[12];
            rectTriangles(rect.dest, vertices);
            // The source rect is moved to the picture's place in the atlas: with the picture at
            // (64, 32), a source starting at (0, 0) reads from (64, 32).
            rectTriangles(rect.src.translated(at), texCoords);
            // Eight floats per vertex: position, texture coordinates and opaque white. The order
            // must match the offsets in frame().
            for(int v = 0; v < 6; ++v)
                data.insert(data.end(), {vertices[2 * v], vertices[2 * v + 1], texCoords[2 * v], texCoords[2 * v + 1], 1, 1, 1, 1});
        }
        m_vertices = GLsizei(queue.items.size() * 6);
        g_gl.GenBuffers(1, &m_buffer);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, m_buffer);
        // BufferData copies the array, so data may go out of scope afterwards.
        g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        const auto& batch = PainterShaderSources::defaultPrograms()[Painter::DrawNewProgram];
        m_program = ShaderProgram::create("handWritten", batch.vertexSource, batch.fragmentSource, false);
        m_program->bind();
        // The matrices are set once, with the program bound, and frame() relies on them; the
        // target must therefore keep its size.
        m_program->setProjectionMatrix(Painter::projectionFor(target->getSize()));
        m_program->setTextureMatrix(g_atlas.getTexture(Atlas::TextureAtlas)->getMatrix());
        ShaderProgram::release();
    }

    void frame()
    {
        const Size size = m_target->getSize();
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, m_target->getId());
        g_gl.Viewport(0, 0, size.width(), size.height());
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        m_program->bind();
        g_gl.BindBuffer(GL_ARRAY_BUFFER, m_buffer);
        const GLsizei stride = 8 * sizeof(float);
        // Only the colour array is switched on here and off again after the draw; the position and
        // texture coordinate arrays have to be enabled by then.
        g_gl.EnableVertexAttribArray(PainterShaderProgram::COLOR_ATTR);
        // With a buffer bound, the pointers are byte offsets into it: 0 for the position, 8 for
        // the texture coordinates and 16 for the colour, within a stride of 32 bytes.
        g_gl.VertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        g_gl.VertexAttribPointer(PainterShaderProgram::TEXCOORD_ATTR, 2, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(2 * sizeof(float)));
        g_gl.VertexAttribPointer(PainterShaderProgram::COLOR_ATTR, 4, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(4 * sizeof(float)));
        g_gl.DrawArrays(GL_TRIANGLES, 0, m_vertices);
        g_gl.DisableVertexAttribArray(PainterShaderProgram::COLOR_ATTR);
        g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        ShaderProgram::release();
        // Waits until the GPU is done, so the measured time covers the drawing and not just the
        // queuing of commands.
        g_gl.Finish();
    }

    int vertices() const { return int(m_vertices); }

private:
    FrameBufferPtr m_target;
    GLuint m_buffer = 0;
    GLsizei m_vertices = 0;
    PainterShaderProgramPtr m_program;
};

inline void reportFrames(benchmark::State& state)
{
    // kIsRate divides the count by the elapsed time: 600 iterations in 2 s show as 300.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
