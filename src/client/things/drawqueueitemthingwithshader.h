#pragma once

#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/paintershaderprogram.h>

#include <string>

// A thing frame drawn through a named program. When the program changes the
// size, the frame is drawn into the shared thing frame buffer first.
class DrawQueueItemThingWithShader : public DrawQueueItemTexturedRect
{
public:
    DrawQueueItemThingWithShader(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color,
                                 const Point& offset, const Point& center, const std::string& shader)
        : DrawQueueItemTexturedRect(dest, texture, src, color), offset(offset), center(center), shader(shader) {}

    void drawIntoAtlas(const Point& /*pos*/) override {}
    void draw() override;
    bool tryBatch() override { return false; }

    Point offset;
    Point center;
    std::string shader;
};

// Main thread: the frame buffer the thing and outfit shader items share,
// made on first use.
const FrameBufferPtr& thingFrameBuffer();

// Main thread: the named program, or null after drawing the item as a plain
// textured rectangle when there is none.
PainterShaderProgramPtr shaderOrPlainDraw(const std::string& shader, const DrawQueueItemTexturedRect& item);

// Main thread: the frame drawn through the program (its uniforms set); when
// the sizes differ, into the shared frame buffer first and stretched from there.
void drawFrameWithProgram(const PainterShaderProgramPtr& program, const TexturePtr& texture, const Rect& src,
                          const Rect& dest, const Color& color);
