#pragma once

#include <framework/graphics/drawqueue.h>

#include <mutex>

// The queues of one frame: the foreground and the two map panes.
struct FrameQueues
{
    DrawQueuePtr foreground;
    DrawQueuePtr mapBackground;
    DrawQueuePtr mapForeground;
};

// Where the processing thread leaves recorded frames for the main thread.
// Queues change owner under the mutex only; the mutex is never held while
// drawing or recording.
class FrameHandover
{
public:
    // Processing side: true while the last frame has not been taken and the
    // main loop is paced, so recording another one would be wasted.
    bool isFramePending(bool paced);
    void offerMap(DrawQueuePtr background, DrawQueuePtr foreground);
    void offerForeground(DrawQueuePtr foreground);

    // Main side: moves the pending queues into `current` when a frame can be
    // drawn. The kept foreground is reused when no newer one came; a frame
    // after a map frame waits for new map queues, and after a root resize
    // for a new foreground.
    bool take(FrameQueues& current, bool lastMap, bool rootResized);

    void clear();

private:
    std::mutex m_mutex;
    FrameQueues m_slots;
};
