#pragma once

#include <string>

#include <physfs.h>

// The text of PhysicsFS's last error on this thread.
inline std::string physfsError()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "";
}

// The name under which the data archive held in memory is mounted.
inline const std::string MEMORY_ARCHIVE_NAME = "memory_data.zip";
// The data archive, in the write directory or a folder of the program.
inline const std::string DATA_ARCHIVE_NAME = "data.zip";
// A data archive smaller than this is not taken for one.
inline constexpr size_t MIN_ARCHIVE_SIZE = 1024;
