/*
 * Records drawing requests as items and replays them later through the painter. The add methods
 * append items in drawing order; addClip() and setMark() are called after the items they cover,
 * with a `start` taken from size() beforehand, and record a condition over that index range.
 * scaleItemsToRect() changes items already recorded. draw() walks the items, keeps the conditions
 * in force on a stack and gathers neighbouring items in g_drawBatch, which it flushes before any
 * condition starts or ends.
 */
#include "drawqueue.h"
#include "drawbatch.h"
#include "graphics.h"
#include "painter.h"
#include "bitmapfont.h"
#include "textrendercache.h"

#include <framework/stdext/math.h>

#include <algorithm>

DrawQueuePtr currentDrawQueue;

namespace {

// A static inside the function is built on first use, so a source can be set at any point of
// start-up. Until then the side is 32.
std::function<int()>& spriteSizeSource()
{
    static std::function<int()> source = [] { return 32; };
    return source;
}

} // namespace

void DrawQueue::setSpriteSizeSource(std::function<int()> source) { spriteSizeSource() = std::move(source); }

void DrawQueue::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    emplace<DrawQueueItemTexturedRect>(dest, texture, src, color);
}

void DrawQueue::addFilledRect(const Rect& dest, const Color& color)
{
    emplace<DrawQueueItemFilledRect>(dest, color);
}

void DrawQueue::addFillCoords(const DrawCoords& coords, const Color& color)
{
    emplace<DrawQueueItemFillCoords>(coords, color);
}

void DrawQueue::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    if(a == b || b == c || a == c)
        return;
    DrawCoords coords;
    for(const Point& corner : {a, b, c})
        coords.addVertex(float(corner.x), float(corner.y));
    addFillCoords(coords, color);
}

void DrawQueue::addBoundingRect(const Rect& rect, int width, const Color& color)
{
    // A width of 0 would give bars whose far edge lies before their near one.
    if(!rect.isValid() || width == 0)
        return;
    const int w = width;
    auto bar = [](int x1, int y1, int x2, int y2) {
        Rect r;
        r.setCoords(x1, y1, x2, y2);
        return r;
    };
    // Each bar owns one corner, so a translucent colour is not laid twice there. For a rect of
    // 0..9 on both axes and width 1, the top bar covers x 0..8, the right one y 0..8, the bottom
    // one x 1..9 and the left one y 1..9.
    DrawCoords coords;
    coords.addRect(bar(rect.left(), rect.top(), rect.right() - w, rect.top() + w - 1));
    coords.addRect(bar(rect.right() - w + 1, rect.top(), rect.right(), rect.bottom() - w));
    coords.addRect(bar(rect.left() + w, rect.bottom() - w + 1, rect.right(), rect.bottom()));
    coords.addRect(bar(rect.left(), rect.top() + w, rect.left() + w - 1, rect.bottom()));
    addFillCoords(coords, color);
}

void DrawQueue::addTextureCoords(const DrawCoords& coords, const TexturePtr& texture, const Color& color,
                                 const std::string& shader)
{
    emplace<DrawQueueItemTextureCoords>(coords, texture, color, shader);
}

void DrawQueue::addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                        const Color& color, bool shadow, const std::string& shader, TextRenderCache::Reuse* reuse)
{
    if(!font || text.empty())
        return;
    // Only the size of the rect takes part in the layout; its position travels with the item as
    // the top left corner.
    const Size size(rect.width(), rect.height());
    const uint64_t key = reuse ? TextRenderCache::add(font, text, size, align, *reuse) : TextRenderCache::add(font, text, size, align);
    emplace<DrawQueueItemText>(rect.topLeft(), font->texture, key, color, shadow, shader);
}

void DrawQueue::addColoredText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                               const ColorRuns& colors)
{
    if(!font || text.empty())
        return;
    const uint64_t key = TextRenderCache::add(font, text, Size(rect.width(), rect.height()), align);
    emplace<DrawQueueItemTextColored>(rect.topLeft(), font->texture, key, colors, "");
}

void DrawQueue::addLine(const std::vector<Point>& points, int width, const Color& color)
{
    if(points.empty() || width < 0)
        return;
    emplace<DrawQueueItemLine>(points, width, color);
}

void DrawQueue::addClip(size_t start, const Rect& rect)
{
    if(start == items.size())
        return;
    // The current item count becomes the exclusive end, so items queued later fall outside the
    // range.
    conditions.push_back(std::make_unique<DrawQueueConditionClip>(start, items.size(), rect));
}

void DrawQueue::setMark(size_t start, const Color& color)
{
    if(start == items.size())
        return;
    conditions.push_back(std::make_unique<DrawQueueConditionMark>(start, items.size(), color));
}

void DrawQueue::scaleItemsToRect(const Rect& dest, size_t start, bool fitBounds)
{
    // Other kinds of item in the range are passed over and keep their place and size.
    std::vector<DrawQueueItemTexturedRect*> rects;
    for(size_t i = start; i < items.size(); ++i)
        if(auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(items[i].get()))
            rects.push_back(item);

    // Moves each rectangle by `offset`, scales it by s about the origin and
    // places it at dest; a scale too large for the coordinates saturates them.
    auto place = [&](float s, int offsetX, int offsetY) {
        for(DrawQueueItemTexturedRect* item : rects) {
            Rect& r = item->dest;
            const int x1 = stdext::saturating_int(float(r.left() + offsetX) * s + float(dest.left()));
            const int y1 = stdext::saturating_int(float(r.top() + offsetY) * s + float(dest.top()));
            // The far edge comes from the scaled width and not from scaling the right edge: 0..31
            // with offset 17 and scale 2, placed at 0, gives x1 = 34 and x2 = 34 + 64 - 1 = 97.
            // The sum is done in double because x1 plus a saturated width may exceed an int.
            const int x2 = stdext::saturating_int(double(x1) + stdext::saturating_int(float(r.right() - r.left() + 1) * s) - 1);
            const int y2 = stdext::saturating_int(double(y1) + stdext::saturating_int(float(r.bottom() - r.top() + 1) * s) - 1);
            r.setCoords(x1, y1, x2, y2);
        }
    };

    if(fitBounds) {
        int minX = 0, minY = 1, maxX = 0, maxY = 0;
        for(const DrawQueueItemTexturedRect* item : rects) {
            minX = std::min(minX, item->dest.left());
            minY = std::min(minY, item->dest.top());
            maxX = std::max(maxX, item->dest.right());
            maxY = std::max(maxY, item->dest.bottom());
        }
        // An extent of zero would divide by zero below. A range without textured rects also ends
        // here, as minX and maxX both stay 0.
        if(minX == maxX || minY == maxY)
            return;
        // The smaller ratio serves both axes, so the picture keeps its proportions.
        const float s = std::min(float(dest.width()) / float(maxX - minX), float(dest.height()) / float(maxY - minY));
        place(s, -minX, -minY);
        return;
    }

    // The largest centre among the centred items counts on each axis; with none of them it stays
    // 0.
    int cx = 0, cy = 0;
    for(const DrawQueueItemTexturedRect* item : rects) {
        if(!item->isCentered())
            continue;
        cx = std::max(cx, (item->dest.left() + item->dest.right()) / 2);
        cy = std::max(cy, (item->dest.top() + item->dest.bottom()) / 2);
    }
    const int S = spriteSizeSource()();
    const float s = std::min(float(dest.width()) / float(2 * S), float(dest.height()) / float(2 * S));
    // Brings that centre to the middle of a square of two sprite sides, which is then scaled into
    // dest. With S = 32 and a rect of 0..31 the centre is 15 and the offset 17, so the centre
    // lands on 32 of 64.
    place(s, S - cx, S - cy);
}

void DrawQueue::draw(int part)
{
    const size_t count = items.size();
    // A mark beyond the last item is pulled back to the count, which leaves part 2 empty. The
    // default mark of 0 leaves part 1 empty instead.
    const size_t split = std::min<uint64_t>(mark, count);
    const size_t first = part == 2 ? split : 0;
    const size_t last = part == 1 ? split : count;

    // Start order; of conditions with the same start the outer (longer) one
    // opens first, so that the stack closes inner before outer. Equal ranges
    // open in reverse recording order: an outer widget records after its children.
    std::vector<DrawQueueCondition*> order;
    order.reserve(conditions.size());
    for(auto it = conditions.rbegin(); it != conditions.rend(); ++it)
        order.push_back(it->get());
    // The sort must be stable to keep the reversed order of equal ranges. Recorded as A [2,5), B
    // [2,5), C [0,9), they open as C, B, A and close as A, B, C.
    std::stable_sort(order.begin(), order.end(), [](const DrawQueueCondition* a, const DrawQueueCondition* b) {
        if(a->startIndex != b->startIndex)
            return a->startIndex < b->startIndex;
        return a->endIndex > b->endIndex;
    });

    Painter& painter = *currentPainter;
    const Size resolution = painter.getResolution();
    // A scaling of 0.5 on an 800x600 target projects an area of 1600x1200, so the items appear at
    // half size.
    if(scaling > 0.0f && scaling < 0.99f) {
        const float factor = 1.0f / scaling;
        painter.setProjectionMatrix(Painter::projectionFor(
            Size(int(float(resolution.width()) * factor), int(float(resolution.height()) * factor))));
    }

    std::vector<DrawQueueCondition*> open;
    size_t next = 0;
    for(size_t i = first; i < last;) {
        // Only the top of the stack is looked at, so ranges are expected to nest. The flush comes
        // before end() because the vertices gathered so far belong under the state that is about
        // to go.
        while(!open.empty() && open.back()->endIndex <= i) {
            g_drawBatch.flush();
            open.back()->end(*this);
            open.pop_back();
        }
        // A start before i is possible when part 2 begins inside a range. A condition over [2,8)
        // with the mark at 5 is opened and closed once in each part.
        for(; next < order.size() && order[next]->startIndex <= i; ++next) {
            // Conditions over items before this one are over already.
            if(order[next]->endIndex <= i)
                continue;
            g_drawBatch.flush();
            order[next]->start(*this);
            open.push_back(order[next]);
        }
        // No condition opens or closes before the innermost one ends or the next one starts.
        size_t stop = last;
        if(!open.empty())
            stop = std::min<size_t>(stop, open.back()->endIndex);
        if(next < order.size())
            stop = std::min<size_t>(stop, order[next]->startIndex);
        // At least one item is handled per round: conditions ending at or before i are closed and
        // those starting there are open, so stop lies beyond i.
        for(; i < stop; ++i) {
            DrawQueueItem& item = *items[i];
            // The second try meets an empty batch. An item that declines again draws itself, and
            // the flush has already put the earlier items beneath it.
            if(!item.tryBatch()) {
                g_drawBatch.flush();
                if(!item.tryBatch())
                    item.draw();
            }
            // Drawing at 32768 vertices, for instance after 5462 rects of six, keeps the batch
            // well below its limit of 65535.
            if(g_drawBatch.count >= flushThreshold)
                g_drawBatch.flush();
        }
    }
    // The last items must be drawn while their conditions are still in force; those left open then
    // end from the innermost outwards.
    g_drawBatch.flush();
    for(auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->end(*this);

    painter.setResolution(resolution);
    painter.resetState();
    g_graphics.checkForError("DrawQueue::draw", __FILE__, __LINE__);
}
