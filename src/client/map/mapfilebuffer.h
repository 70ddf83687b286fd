#pragma once

#include <framework/core/filestream.h>

#include <string>

// Map files are built in memory and written in one piece: a file of the
// write directory passes every small write straight to the system.
namespace mapfilebuffer {

inline FileStreamPtr create(const std::string& fileName) { return stdext::make_shared_object<FileStream>(fileName, std::string()); }

// Writes the buffer's bytes to the file and closes it.
inline void writeTo(FileStream& buffer, FileStream& file)
{
    const uint32_t size = buffer.size();
    std::string bytes(size, '\0');
    buffer.seek(0);
    buffer.read(bytes.data(), 1, size);
    file.write(bytes.data(), size);
    file.flush();
    file.close();
}

} // namespace mapfilebuffer
