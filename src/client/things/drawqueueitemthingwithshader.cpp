/*
 * Draws a frame through a named shader program, or as a plain textured rectangle when the name is
 * unknown. The program is looked up first, the caller then sets its uniforms, and
 * drawFrameWithProgram draws last. A frame shown at its own size goes straight to the target;
 * other sizes pass through one scratch buffer.
 */
#include "drawqueueitemthingwithshader.h"

#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/shadermanager.h>

const FrameBufferPtr& thingFrameBuffer()
{
    if(!FrameBuffer::getScratch())
        FrameBuffer::createScratch();
    return FrameBuffer::getScratch();
}

void drawFrameWithProgram(const PainterShaderProgramPtr& program, const TexturePtr& texture, const Rect& src,
                          const Rect& dest, const Color& color)
{
    if(src.size() == dest.size()) {
        currentPainter->setShaderProgram(program);
        currentPainter->setColor(color);
        currentPainter->drawTexturedRect(dest, texture, src);
        currentPainter->setShaderProgram(nullptr);
        return;
    }
    // The program works on the frame's own pixels: a 32x32 frame shown at 64x64 is shaded as 32x32
    // and then stretched.
    const FrameBufferPtr& frameBuffer = thingFrameBuffer();
    frameBuffer->resize(src.size());
    frameBuffer->bind();
    // The shared buffer may still hold an earlier frame, which would show through transparent
    // pixels.
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    currentPainter->setShaderProgram(program);
    currentPainter->setColor(color);
    currentPainter->drawTexturedRect(Rect(Point(0, 0), src.size()), texture, src);
    currentPainter->setShaderProgram(nullptr);
    frameBuffer->release();
    // The item's colour was already set for the pass into the buffer; white keeps it from being
    // applied a second time.
    currentPainter->setColor(Color::white);
    frameBuffer->draw(dest);
}

PainterShaderProgramPtr shaderOrPlainDraw(const std::string& shader, const DrawQueueItemTexturedRect& item)
{
    PainterShaderProgramPtr program = g_shaders.getShader(shader);
    if(!program) {
        currentPainter->setColor(item.color);
        currentPainter->drawTexturedRect(item.dest, item.texture, item.src);
    }
    return program;
}

void DrawQueueItemThingWithShader::draw()
{
    const PainterShaderProgramPtr program = texture ? shaderOrPlainDraw(shader, *this) : nullptr;
    if(!program)
        return;
    program->setOffset(offset);
    program->setCenter(center);
    program->bindMultiTextures();
    drawFrameWithProgram(program, texture, src, dest, color);
}
