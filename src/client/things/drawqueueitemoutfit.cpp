/*
 * Draws creature frames tinted by four palette colours, either in a batch through the texture
 * atlas or alone through a named program. tryBatch paints the tinted frame into the atlas when its
 * key is new, then adds one rectangle to the batch; the item's own colour goes with that rectangle
 * and so stays out of the key. Both item types turn the packed colours into a matrix just before
 * they draw.
 */
#include "drawqueueitemoutfit.h"
#include "drawqueueitemthingwithshader.h"

#include <framework/graphics/drawbatch.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/textureatlas.h>

// Row n comes from byte n of the packed value, lowest byte first: 0x04030201 gives the rows
// colours 1, 2, 3 and 4.
Matrix4 outfitColorMatrix(uint32_t packedColors)
{
    Matrix4 matrix;
    for(size_t row = 0; row < 4; ++row) {
        const Color color = getOutfitColor(int((packedColors >> (8 * row)) & 0xFF));
        matrix(row, 0) = color.r;
        matrix(row, 1) = color.g;
        matrix(row, 2) = color.b;
        matrix(row, 3) = color.a;
    }
    return matrix;
}

DrawQueueItemOutfit::~DrawQueueItemOutfit() = default;

// Each factor of 4096 moves the key up 12 bits to make room for the next number. Texture 1 with a
// 32x32 frame at 0,0 and colours 0 gives 2^48 + 32 * 4096 + 32. The multiplier is odd, so two
// different colour values never give the same product modulo 2^64.
uint64_t DrawQueueItemOutfit::atlasKey(uint32_t textureId, const Rect& src, uint32_t colors)
{
    uint64_t key = uint64_t(textureId);
    key = key * 4096 + uint64_t(int64_t(src.left()));
    key = key * 4096 + uint64_t(int64_t(src.top()));
    key = key * 4096 + uint64_t(int64_t(src.width()));
    key = key * 4096;
    return key + uint64_t(colors) * 1125899906842597ull + uint64_t(int64_t(src.height()));
}

void DrawQueueItemOutfit::drawColored(const Rect& target)
{
    const PainterShaderProgramPtr& program = currentPainter->getDefaultProgram(Painter::DrawOutfitLayersProgram);
    if(!program)
        return;
    currentPainter->setMatrixColor(outfitColorMatrix(colors));
    currentPainter->setShaderProgram(program);
    program->setOffset(offset);
    currentPainter->drawTexturedRect(target, texture, src);
    currentPainter->setShaderProgram(nullptr);
}

void DrawQueueItemOutfit::draw()
{
    if(texture)
        drawColored(dest);
}

void DrawQueueItemOutfit::drawIntoAtlas(const Point& pos)
{
    // Painted at the frame's own size, not that of dest, so that one atlas entry serves items of
    // different sizes; the batch rectangle does the scaling.
    if(texture)
        drawColored(Rect(pos, src.size()));
}

bool DrawQueueItemOutfit::tryBatch()
{
    // An item with nothing to show counts as done, so it leaves the atlas and the batch alone.
    if(!texture || !dest.isValid() || !src.isValid())
        return true;
    currentPainter->updateTexture(*texture);
    bool isNew = false;
    const Point pos = g_atlas.cacheTexture(atlasKey(texture->getId(), src, colors), src.size(), isNew);
    if(pos.x < 0)
        return false;
    if(isNew) {
        g_atlas.beginDraw();
        drawIntoAtlas(pos);
    }
    if(!g_drawBatch.hasRoomFor(6))
        return false;
    g_drawBatch.addRect(dest, Rect(pos, src.size()), color);
    return true;
}

DrawQueueItemOutfitWithShader::~DrawQueueItemOutfitWithShader() = default;

void DrawQueueItemOutfitWithShader::draw()
{
    const PainterShaderProgramPtr program = texture ? shaderOrPlainDraw(shader, *this) : nullptr;
    // Null has two causes: there is no texture, or the program is unknown and shaderOrPlainDraw
    // has already drawn the plain rectangle.
    if(!program)
        return;
    // A program made without the colour matrix has a plain colour uniform.
    if(program->isUsingColorMatrix())
        program->setMatrixColor(outfitColorMatrix(colors));
    program->setOffset(offset);
    program->setCenter(center);
    program->bindMultiTextures();
    drawFrameWithProgram(program, texture, src, dest, color);
}
