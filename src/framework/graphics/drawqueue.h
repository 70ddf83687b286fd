#pragma once

#include "drawqueuearena.h"
#include "drawqueuecondition.h"
#include "drawqueueitem.h"
#include "textrendercache.h"
#include "uienums.h"

#include <framework/stdext/size.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

class BitmapFont;
using BitmapFontPtr = stdext::shared_object_ptr<BitmapFont>;

// The draw commands of one pane of one frame, recorded on the processing
// thread and executed later on the main thread. Recording never touches GL.
class DrawQueue
{
public:
    DrawQueue() = default;
    DrawQueue(const DrawQueue&) = delete;
    DrawQueue& operator=(const DrawQueue&) = delete;

    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color::white);
    void addFilledRect(const Rect& dest, const Color& color = Color::white);
    void addFillCoords(const DrawCoords& coords, const Color& color = Color::white);
    // Nothing when two of the corners coincide.
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color::white);
    // Four bars of `width` pixels inside the rectangle, meeting without overlap.
    void addBoundingRect(const Rect& rect, int width, const Color& color = Color::white);
    void addTextureCoords(const DrawCoords& coords, const TexturePtr& texture, const Color& color = Color::white,
                          const std::string& shader = "");
    // Text laid out by the text render cache; nothing without a font or text.
    // A text recorded again and again passes reuse: its layout is found through it.
    void addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                 const Color& color, bool shadow, const std::string& shader, TextRenderCache::Reuse* reuse = nullptr);
    // colors count printable characters; coloured text has no shadow and no program.
    void addColoredText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                        const ColorRuns& colors);
    void addLine(const std::vector<Point>& points, int width, const Color& color = Color::white);
    // Conditions over the items queued since `start`; nothing when none were.
    void addClip(size_t start, const Rect& rect);
    void setMark(size_t start, const Color& color);
    // Refits the destinations of the textured rects queued since `start` into dest.
    void scaleItemsToRect(const Rect& dest, size_t start, bool fitBounds);

    size_t size() const { return items.size(); }

    // Queues an item made in the queue's own memory; that memory is reused
    // once the items are cleared. The pointer lives as long as the item.
    template<class Item, class... Args>
    Item* emplace(Args&&... args)
    {
        static_assert(sizeof(Item) <= DrawQueueArena::BlockBytes && alignof(Item) <= DrawQueueArena::Alignment);
        if(items.empty())
            m_arena.rewind();
        Item* item = new(m_arena.allocate(sizeof(Item))) Item(std::forward<Args>(args)...);
        DrawQueueItemPtr queued(item, DrawQueueItemDeleter::inArena());
        items.push_back(std::move(queued));
        return item;
    }

    // Main thread: executes part 0 (all items), 1 (before the mark) or 2 (from the mark on).
    void draw(int part = 0);

    // The game's current sprite side in pixels, used when outfits are fitted around their centre.
    static void setSpriteSizeSource(std::function<int()> source);

    // Batch size at which execution draws the batch before going on.
    static constexpr int flushThreshold = 0x8000;

private:
    // Before the items: they go first.
    DrawQueueArena m_arena;

public:
    // Those made by emplace live in this queue's memory: they stay in its items.
    std::vector<DrawQueueItemPtr> items;
    std::vector<std::unique_ptr<DrawQueueCondition>> conditions;

    // Written into the map-background queue by the map view.
    Size frameBufferSize;
    Rect frameBufferDest;
    Rect frameBufferSrc;
    bool hasFrameBuffer = false;
    float scaling = 1.0f;
    std::string shader;
    // Items before the mark are part 1 of the queue, the rest part 2.
    uint64_t mark = 0;
};

using DrawQueuePtr = std::shared_ptr<DrawQueue>;

// The queue being recorded; empty outside the recording of a pane.
extern DrawQueuePtr currentDrawQueue;
