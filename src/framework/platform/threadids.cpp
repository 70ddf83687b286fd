/*
 * Both ids start as the thread that initialises the program's globals.
 */
#include "threadids.h"

const std::thread::id graphicsThreadId = std::this_thread::get_id();
std::atomic<std::thread::id> dispatcherThreadId{std::this_thread::get_id()};
