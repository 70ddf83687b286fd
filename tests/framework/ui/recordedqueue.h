#pragma once

#include <framework/graphics/drawqueue.h>

#include <vector>

// A fresh current draw queue for the lifetime of the object.
struct RecordedQueue
{
    RecordedQueue() { currentDrawQueue = std::make_shared<DrawQueue>(); }
    ~RecordedQueue() { currentDrawQueue.reset(); }
    RecordedQueue(const RecordedQueue&) = delete;
    RecordedQueue& operator=(const RecordedQueue&) = delete;

    DrawQueue& queue() { return *currentDrawQueue; }

    // The item as the given kind; null when it is another kind or out of range.
    template<class Item>
    Item* item(size_t index)
    {
        return index < queue().items.size() ? dynamic_cast<Item*>(queue().items[index].get()) : nullptr;
    }
    // The destinations of the filled rects, in queue order.
    std::vector<Rect> filledRects()
    {
        std::vector<Rect> rects;
        for(const auto& item : queue().items)
            if(const auto* filled = dynamic_cast<const DrawQueueItemFilledRect*>(item.get()))
                rects.push_back(filled->dest);
        return rects;
    }
};

inline Rect corners(int x1, int y1, int x2, int y2)
{
    Rect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}
