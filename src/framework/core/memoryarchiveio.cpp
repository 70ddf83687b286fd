/*
 * Implements the PhysicsFS stream callbacks as free functions that find their state through the
 * stream's opaque pointer. Each stream has its own read position over shared, unchanging bytes,
 * and seekTo() and readBytes() keep that position within them.
 */
#include "memoryarchiveio.h"

#include <algorithm>
#include <cstring>

namespace {

struct MemoryArchiveIo
{
    PHYSFS_Io io;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint64_t position = 0;
};

MemoryArchiveIo& state(PHYSFS_Io* io) { return *static_cast<MemoryArchiveIo*>(io->opaque); }

PHYSFS_sint64 readBytes(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length)
{
    MemoryArchiveIo& s = state(io);
    // The position never exceeds the size, so the subtraction cannot wrap. At the end the count is
    // 0, which reports end of file.
    const uint64_t count = std::min<uint64_t>(length, s.bytes->size() - s.position);
    if(count > 0)
        std::memcpy(buffer, s.bytes->data() + s.position, count);
    s.position += count;
    return PHYSFS_sint64(count);
}

PHYSFS_sint64 writeBytes(PHYSFS_Io*, const void*, PHYSFS_uint64)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

int seekTo(PHYSFS_Io* io, PHYSFS_uint64 offset)
{
    MemoryArchiveIo& s = state(io);
    // An offset equal to the size is allowed; a refused one leaves the position unchanged.
    if(offset > s.bytes->size()) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    s.position = offset;
    return 1;
}

PHYSFS_sint64 tellPosition(PHYSFS_Io* io) { return PHYSFS_sint64(state(io).position); }
PHYSFS_sint64 totalLength(PHYSFS_Io* io) { return PHYSFS_sint64(state(io).bytes->size()); }
// The duplicate starts at position 0, wherever the original stands.
PHYSFS_Io* duplicateIo(PHYSFS_Io* io) { return createMemoryArchiveIo(state(io).bytes); }
int flushNothing(PHYSFS_Io*) { return 1; }
void destroyIo(PHYSFS_Io* io) { delete static_cast<MemoryArchiveIo*>(io->opaque); }

} // namespace

PHYSFS_Io* createMemoryArchiveIo(std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    auto* s = new MemoryArchiveIo{};
    s->bytes = std::move(bytes);
    s->io = PHYSFS_Io{0, s, readBytes, writeBytes, seekTo, tellPosition, totalLength, duplicateIo, flushNothing, destroyIo};
    // Points into the allocated object, which destroyIo() later deletes whole.
    return &s->io;
}
