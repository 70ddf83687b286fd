/*
 * Describes states that hold over a range of queue items, such as a clip, a rotation or a coloured
 * mark. The queue owns them through base pointers and calls start() before the first item of the
 * range that it draws and end() after the last one.
 */
#pragma once

#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

#include <cstdint>

class DrawQueue;

// A state in force over the item range [startIndex, endIndex) of a queue.
class DrawQueueCondition
{
public:
    DrawQueueCondition(uint64_t startIndex, uint64_t endIndex) : startIndex(startIndex), endIndex(endIndex) {}
    DrawQueueCondition(const DrawQueueCondition&) = delete;
    DrawQueueCondition& operator=(const DrawQueueCondition&) = delete;
    // Virtual because the queue destroys conditions through pointers to this base.
    virtual ~DrawQueueCondition() = default;

    // Both hooks do nothing by default, so a condition overrides just what it needs; the mark has
    // no start().
    virtual void start(DrawQueue& /*queue*/) {}
    virtual void end(DrawQueue& /*queue*/) {}

    uint64_t startIndex;
    uint64_t endIndex;
};

class DrawQueueConditionClip : public DrawQueueCondition
{
public:
    DrawQueueConditionClip(uint64_t startIndex, uint64_t endIndex, const Rect& rect)
        : DrawQueueCondition(startIndex, endIndex), rect(rect) {}

    void start(DrawQueue& queue) override;
    void end(DrawQueue& queue) override;

    Rect rect;
    // Filled by start() with the clip then in force, so it means something only between start()
    // and end().
    Rect saved;
};

class DrawQueueConditionRotation : public DrawQueueCondition
{
public:
    DrawQueueConditionRotation(uint64_t startIndex, uint64_t endIndex, const Point& center, float angle)
        : DrawQueueCondition(startIndex, endIndex), center(center), angle(angle) {}

    void start(DrawQueue& queue) override;
    void end(DrawQueue& queue) override;

    Point center;
    float angle;
};

// Redraws the textured rects of its range in `color` over their normal picture.
class DrawQueueConditionMark : public DrawQueueCondition
{
public:
    DrawQueueConditionMark(uint64_t startIndex, uint64_t endIndex, const Color& color)
        : DrawQueueCondition(startIndex, endIndex), color(color) {}

    void end(DrawQueue& queue) override;

    Color color;
};
