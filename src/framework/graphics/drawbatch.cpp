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
