#include "drawbatch.h"
#include "painter.h"
#include "textureatlas.h"
#include "vertexarray.h"

DrawBatch g_drawBatch;

DrawBatch::DrawBatch()
    : m_vertices(new float[capacity * 2]()), m_texCoords(new float[capacity * 2]()), m_colors(new float[capacity * 4]())
{
}

void DrawBatch::addRect(const Rect& dest, const Rect& src, const Color& color)
{
    rectTriangles(dest, m_vertices.get() + count * 2);
    rectTriangles(src, m_texCoords.get() + count * 2);
    addColors(color, 6);
    count += 6;
}

void DrawBatch::addTriangles(const float* vertices, const float* texCoords, int n, const Placement& at, const Color& color)
{
    float* outVertices = m_vertices.get() + count * 2;
    float* outTexCoords = m_texCoords.get() + count * 2;
    for(int i = 0; i < 2 * n; i += 2) {
        outVertices[i] = vertices[i] + at.x;
        outVertices[i + 1] = vertices[i + 1] + at.y;
        outTexCoords[i] = texCoords[i] * at.texScale + at.texX;
        outTexCoords[i + 1] = texCoords[i + 1] * at.texScale + at.texY;
    }
    addColors(color, n);
    count += n;
}

void DrawBatch::addColors(const Color& color, int n)
{
    float* out = m_colors.get() + count * 4;
    for(int i = 0; i < n; ++i, out += 4) {
        out[0] = color.r;
        out[1] = color.g;
        out[2] = color.b;
        out[3] = color.a;
    }
}

bool DrawBatch::fontsAtlasPlacement(Placement& at)
{
    const TexturePtr atlas = g_atlas.getTexture(Atlas::TextureAtlas), fonts = g_atlas.getTexture(Atlas::FontsAtlas);
    if(!atlas || !fonts)
        return false;
    const int side = atlas->getWidth(), fontsSide = fonts->getWidth();
    if(atlas->getHeight() != side || fonts->getHeight() != fontsSide || atlas->isUpsideDown() != fonts->isUpsideDown())
        return false;
    // Through the atlas's texture matrix, (u, v) of the fonts atlas become
    // its own normalised coordinates, fontsAtlasShift to the right.
    at.texScale = float(side) / float(fontsSide);
    at.texX = fontsAtlasShift * float(side);
    at.texY = 0;
    return true;
}

void DrawBatch::flush()
{
    if(atlasBound) {
        g_atlas.getFrameBuffer(Atlas::TextureAtlas)->release();
        atlasBound = false;
    }
    if(count > 0) {
        currentPainter->drawBatch(count);
        count = 0;
    }
}
