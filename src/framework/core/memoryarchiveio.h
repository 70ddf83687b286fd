#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <physfs.h>

// A PhysicsFS stream over bytes held in memory, for mounting an archive with
// PHYSFS_mountIo. Every stream (and every duplicate PhysicsFS makes of it)
// shares ownership of the bytes, so they live as long as the mount needs them.
PHYSFS_Io* createMemoryArchiveIo(std::shared_ptr<const std::vector<uint8_t>> bytes);
