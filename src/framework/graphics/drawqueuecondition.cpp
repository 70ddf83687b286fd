/*
 * Applies conditions to the painter while DrawQueue::draw() runs. Clip and rotation set a state in
 * start() and put the former one back in end(), so nested ranges must close in reverse order. The
 * mark does its work in end(), once the pictures of its range have been drawn.
 */
#include "drawqueuecondition.h"
#include "drawqueue.h"
#include "painter.h"

#include <algorithm>

void DrawQueueConditionClip::start(DrawQueue&)
{
    saved = currentPainter->getClipRect();
    // The rect replaces the outer clip as it stands and is not cut to it.
    if(rect != saved)
        currentPainter->setClipRect(rect);
}

void DrawQueueConditionClip::end(DrawQueue&)
{
    if(saved != currentPainter->getClipRect())
        currentPainter->setClipRect(saved);
}

void DrawQueueConditionRotation::start(DrawQueue&)
{
    currentPainter->pushTransformMatrix();
    currentPainter->rotate(float(center.x), float(center.y), angle);
}

void DrawQueueConditionRotation::end(DrawQueue&)
{
    currentPainter->popTransformMatrix();
}

void DrawQueueConditionMark::end(DrawQueue& queue)
{
    currentPainter->setShaderProgram(currentPainter->getDefaultProgram(Painter::DrawSolidColorOnTextureProgram));
    currentPainter->setColor(color);
    // The end is held to the present item count, so the loop cannot run past the vector.
    const size_t last = std::min<uint64_t>(endIndex, queue.items.size());
    for(size_t i = startIndex; i < last; ++i)
        if(const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(queue.items[i].get()))
            currentPainter->drawTexturedRect(item->dest, item->texture, item->src);
    currentPainter->setShaderProgram(nullptr);
}
