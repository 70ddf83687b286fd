#include "drawqueueitem.h"
#include "drawbatch.h"
#include "textrendercache.h"

#include <algorithm>
#include <cstring>

bool DrawQueueItemFilledRect::tryBatch()
{
    if(!g_drawBatch.hasRoomFor(6))
        return false;
    Rect untextured;
    untextured.setCoords(-10, -10, -10, -10);
    g_drawBatch.addRect(dest, untextured, color);
    return true;
}

bool DrawQueueItemFillCoords::tryBatch()
{
    const VertexArray& vertices = *coords.vertices();
    const int n = vertices.vertexCount();
    if(!g_drawBatch.hasRoomFor(n))
        return false;
    const size_t at = size_t(g_drawBatch.count) * 2;
    std::memcpy(g_drawBatch.vertices() + at, vertices.vertices(), sizeof(float) * size_t(n) * 2);
    std::fill_n(g_drawBatch.texCoords() + at, size_t(n) * 2, DrawBatch::untextured);
    g_drawBatch.addColors(color, n);
    g_drawBatch.count += n;
    return true;
}

void DrawQueueItemText::draw() { TextRenderCache::draw(pos, key, color, shadow, shader); }

void DrawQueueItemTextColored::draw() { TextRenderCache::drawColored(pos, key, colors, shader); }
