/*
 * Keeps the tick stamps oldest first, so expired ones leave from the front.
 */
#include "framecounter.h"

void FrameCounter::tick(int64_t nowMillis)
{
    m_stamps.push_back(nowMillis);
    ++m_count;
    // The stamp just added never meets this test, so the list cannot run empty.
    while(m_stamps.front() + 1000 < nowMillis) {
        m_stamps.pop_front();
        --m_count;
    }
}
