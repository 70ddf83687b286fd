/*
 * Collects triangles in three parallel arrays (positions, texture coordinates, colours) that share
 * one vertex index, `count`, and hands them to the painter in a single call. The add methods write
 * at `count` and then raise it, without checking the room themselves. flush() draws what has
 * gathered and starts again from slot 0. Glyphs can join the same batch through
 * fontsAtlasPlacement(), which expresses fonts-atlas texels in the units of the texture atlas.
 */
#include "drawbatch.h"
#include "painter.h"
#include "textureatlas.h"
#include "vertexarray.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

DrawBatch g_drawBatch;

DrawBatch::DrawBatch()
    : m_vertices(new float[capacity * 2]()), m_texCoords(new float[capacity * 2]()), m_colors(new float[capacity * 4]())
{
}

#if defined(__SSE2__)
namespace {

// The SSE code below copies these objects as raw 16-byte blocks. For Rect it also relies on the
// member order left, top, right, bottom.
static_assert(sizeof(Rect) == 4 * sizeof(int) && std::is_trivially_copyable_v<Rect>);
static_assert(sizeof(Color) == 4 * sizeof(float) && std::is_trivially_copyable_v<Color>);

// The corners of rectTriangles: left, top, right + 1, bottom + 1 converted
// at once, then placed in its vertex order.
inline void writeRectTriangles(const Rect& rect, float* out)
{
    __m128i coords;
    std::memcpy(&coords, &rect, sizeof(coords));
    // Right and bottom are inclusive pixels, so only the two upper lanes gain one: (10, 20, 41,
    // 51) becomes the edges (10, 20, 42, 52).
    const __m128 c = _mm_cvtepi32_ps(_mm_add_epi32(coords, _mm_set_epi32(1, 1, 0, 0)));
    _mm_storeu_ps(out, _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 2, 1, 0)));     // left top right top
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 3, 0))); // left bottom left bottom
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 2, 1, 2))); // right top right bottom
}

inline void writeColors(const Color& color, float* out)
{
    __m128 rgba;
    std::memcpy(&rgba, &color, sizeof(rgba));
    for(int i = 0; i < 6; ++i)
        _mm_storeu_ps(out + 4 * i, rgba);
}

} // namespace
#endif

void DrawBatch::addRect(const Rect& dest, const Rect& src, const Color& color)
{
#if defined(__SSE2__)
    // The same vertex index gives different float offsets: two floats per position or texture
    // coordinate, four per colour.
    const int at = count;
    writeColors(color, m_colors.get() + at * 4);
    writeRectTriangles(dest, m_vertices.get() + at * 2);
    writeRectTriangles(src, m_texCoords.get() + at * 2);
    count = at + 6;
#else
    rectTriangles(dest, m_vertices.get() + count * 2);
    rectTriangles(src, m_texCoords.get() + count * 2);
    // addColors writes at `count`, so it has to run before the count is raised.
    addColors(color, 6);
    count += 6;
#endif
}

void DrawBatch::addTriangles(const float* vertices, const float* texCoords, int n, const Placement& at, const Color& color)
{
    // The n vertices take 2 * n floats in each of these arrays, x and y alternating, which is why
    // the loop steps by two.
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
    // One scale for both axes works only when each atlas is square and both have the same vertical
    // orientation.
    if(atlas->getHeight() != side || fonts->getHeight() != fontsSide || atlas->isUpsideDown() != fonts->isUpsideDown())
        return false;
    // Through the atlas's texture matrix, (u, v) of the fonts atlas become
    // its own normalised coordinates, fontsAtlasShift to the right.
    at.texScale = float(side) / float(fontsSide);
    // With a 4096 atlas and a 2048 fonts atlas, texScale is 2 and texX is 8192. Fonts texel 100
    // becomes 8392, which divided by 4096 is 2 + 100/2048: the shift plus the glyph's own
    // normalised coordinate.
    at.texX = fontsAtlasShift * float(side);
    at.texY = 0;
    return true;
}

void DrawBatch::flush()
{
    // The atlas frame buffer must stop being the drawing target before the batch is drawn, or the
    // triangles would land in the atlas. It is released even when the batch is empty.
    if(atlasBound) {
        g_atlas.getFrameBuffer(Atlas::TextureAtlas)->release();
        atlasBound = false;
    }
    if(count > 0) {
        currentPainter->drawBatch(count);
        count = 0;
    }
}
