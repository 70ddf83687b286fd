#pragma once

#include <cstddef>
#include <string>

// Reads the size-byte secret kept in the file at path. When the file does not
// exist and create is set, a new random secret is written there first, readable
// by the owner only. False when the path is empty, the file holds anything but
// exactly size bytes, or it cannot be read or written.
bool loadOrCreateKeyFile(const std::string& path, unsigned char* out, size_t size, bool create);
