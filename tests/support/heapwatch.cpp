/*
 * Keeps a running count of heap bytes for the whole process, across its threads, in global
 * atomics. Allocations reach added and frees reach removed, either from the sanitizer's hooks or
 * from the replaced operator new and delete. added also raises the peak and compares the count
 * with the limit, so the handler given to setLimit runs inside the allocation that goes over.
 * There is one peak and one limit, so a second startPeak or setLimit replaces the first.
 */
#include "heapwatch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VK_HEAPWATCH_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VK_HEAPWATCH_HOOKS 1
#endif

#ifdef VK_HEAPWATCH_HOOKS
// The sanitizer runtime's allocator interface (g++ ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace {

// Signed: a sanitizer build frees blocks allocated before the hooks were installed.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_start{0};
std::atomic<int64_t> g_limit{0};
std::atomic<heapwatch::OverLimit> g_onOver{nullptr};

void added(uint64_t bytes)
{
    const int64_t now = g_live.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the current value, so the loop ends as soon as this
    // thread's count is stored or another thread has stored one at least as high.
    while(now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    const int64_t limit = g_limit.load(std::memory_order_relaxed);
    if(limit != 0 && now > limit) {
        // Taking the handler out before calling it makes it run once: a later allocation over the
        // limit, on whichever thread, finds null. A count equal to the limit is still allowed.
        if(const heapwatch::OverLimit onOver = g_onOver.exchange(nullptr))
            onOver(uint64_t(now), uint64_t(limit));
    }
}

void removed(uint64_t bytes) { g_live.fetch_sub(int64_t(bytes), std::memory_order_relaxed); }

#ifdef VK_HEAPWATCH_HOOKS
void onMalloc(const volatile void*, size_t size) { added(size); }
void onFree(const volatile void* ptr)
{
    if(ptr)
        removed(__sanitizer_get_allocated_size(ptr));
}
// The initializer installs the hooks during static initialization, before main; the result is not
// read.
[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#else
void* allocate(size_t size, size_t alignment, bool nothrow)
{
    void* ptr = nullptr;
    // malloc(0) may return null, which would pass for exhausted memory below, while operator new
    // must return a non-null pointer.
    if(size == 0)
        size = 1;
    if(alignment <= alignof(std::max_align_t))
        ptr = std::malloc(size);
    else if(posix_memalign(&ptr, alignment, size) != 0)
        ptr = nullptr;
    if(!ptr) {
        if(nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    // Counts the usable size, which may exceed the request, because release can ask for that same
    // number again; adding the requested size would let the count drift.
    added(malloc_usable_size(ptr));
    return ptr;
}
void release(void* ptr)
{
    if(!ptr)
        return;
    // The size must be read while the block still exists. free takes blocks from malloc and
    // posix_memalign alike, so one release serves both.
    removed(malloc_usable_size(ptr));
    std::free(ptr);
}
#endif

} // namespace

#ifndef VK_HEAPWATCH_HOOKS
// The forms are replaced together, so that a block counted here is also taken off by whichever
// delete frees it. Plain forms pass alignment 0, which selects malloc; the delete forms ignore
// size and alignment.
void* operator new(size_t size) { return allocate(size, 0, false); }
void* operator new[](size_t size) { return allocate(size, 0, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, true); }
void* operator new(size_t size, std::align_val_t a) { return allocate(size, size_t(a), false); }
void* operator new[](size_t size, std::align_val_t a) { return allocate(size, size_t(a), false); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, size_t(a), true); }
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, size_t(a), true); }
void operator delete(void* ptr) noexcept { release(ptr); }
void operator delete[](void* ptr) noexcept { release(ptr); }
void operator delete(void* ptr, size_t) noexcept { release(ptr); }
void operator delete[](void* ptr, size_t) noexcept { release(ptr); }
void operator delete(void* ptr, const std::nothrow_t&) noexcept { release(ptr); }
void operator delete[](void* ptr, const std::nothrow_t&) noexcept { release(ptr); }
void operator delete(void* ptr, std::align_val_t) noexcept { release(ptr); }
void operator delete[](void* ptr, std::align_val_t) noexcept { release(ptr); }
void operator delete(void* ptr, size_t, std::align_val_t) noexcept { release(ptr); }
void operator delete[](void* ptr, size_t, std::align_val_t) noexcept { release(ptr); }
void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept { release(ptr); }
void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept { release(ptr); }
#endif

namespace heapwatch {

uint64_t live() { return uint64_t(std::max<int64_t>(g_live.load(std::memory_order_relaxed), 0)); }

void startPeak()
{
    const int64_t now = g_live.load(std::memory_order_relaxed);
    // Count and peak start from the same reading: if 100 bytes are held now, and the count climbs
    // to 180 and falls to 90, peak() gives 80.
    g_start.store(now, std::memory_order_relaxed);
    g_peak.store(now, std::memory_order_relaxed);
}

uint64_t peak() { return uint64_t(std::max<int64_t>(g_peak.load(std::memory_order_relaxed) - g_start.load(std::memory_order_relaxed), 0)); }

void setLimit(uint64_t limit, OverLimit onOver)
{
    // The limit is off while the handler is swapped, so the old limit does not stand beside the
    // new handler.
    g_limit.store(0, std::memory_order_relaxed);
    g_onOver.store(onOver);
    // The counters are signed: a limit above INT64_MAX would turn negative and make ordinary
    // allocations count as over it.
    g_limit.store(int64_t(std::min<uint64_t>(limit, INT64_MAX)), std::memory_order_relaxed);
}

} // namespace heapwatch
