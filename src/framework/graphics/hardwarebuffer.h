#pragma once

#include <cstdint>

// One GL buffer object holding vertex data. Made on the main thread; the
// last owner may drop it anywhere, since the GL delete is posted to the
// graphics dispatcher.
class HardwareBuffer
{
public:
    HardwareBuffer();
    ~HardwareBuffer();
    HardwareBuffer(const HardwareBuffer&) = delete;
    HardwareBuffer& operator=(const HardwareBuffer&) = delete;

    void bind();
    uint32_t getId() const { return m_id; }

private:
    uint32_t m_target;
    uint32_t m_id = 0;
};
