#pragma once

#include <atomic>
#include <thread>

// The main thread, which owns the window and the GL context.
extern const std::thread::id graphicsThreadId;
// The thread that polls g_dispatcher: the main thread until the processing
// thread starts, and again after it ends.
extern std::atomic<std::thread::id> dispatcherThreadId;

inline bool isGraphicsThread() { return std::this_thread::get_id() == graphicsThreadId; }
inline bool isDispatcherThread() { return std::this_thread::get_id() == dispatcherThreadId.load(); }
