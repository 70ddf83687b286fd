#pragma once

#include "fuzz_driver.h"

#include <framework/core/logger.h>

namespace vkfuzz {

// quietLog, and the logger's history (its last 1000 messages) filled: an
// input's messages then take the place of older ones, so that what it
// allocates for them it also frees, and libFuzzer finds no growth to run it
// again for and search for leaks.
inline void quietFullLog()
{
    quietLog();
    for(int i = 0; i < 1000; ++i)
        g_logger.info("fuzz: set up");
}

} // namespace vkfuzz
