/*
 * Draws and empties the shared queue under its lock, which items must not retake.
 */
#include "mainthreaddrawqueue.h"

#include <framework/stdext/globalorder.h>

VK_GLOBAL(MainThreadDrawQueue) MainThreadDrawQueue mainThreadDrawQueue;

void MainThreadDrawQueue::drawAndClear()
{
    std::lock_guard lock(mutex);
    for(const auto& item : queue.items)
        item->draw();
    queue.items.clear();
}
