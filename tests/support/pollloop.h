#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Runs pump until done answers true, for at most twenty seconds (a loaded
// machine is slow; a test that passes waits only as long as it must); whether it did.
inline bool pollUntil(const std::function<void()>& pump, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while(std::chrono::steady_clock::now() < deadline) {
        pump();
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
