#pragma once

#include "drawqueue.h"

#include <mutex>

// Frame-buffer work that has to run on the main thread: filled under its lock
// by whoever needs it, executed and emptied by the main loop in every drawn frame.
struct MainThreadDrawQueue
{
    std::mutex mutex;
    DrawQueue queue;

    // Main thread: draws every item in order, then destroys them.
    void drawAndClear();
};

extern MainThreadDrawQueue mainThreadDrawQueue;
