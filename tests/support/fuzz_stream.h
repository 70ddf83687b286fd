#pragma once

#include "fuzz_driver.h"

#include <framework/core/filestream.h>

#include <string>

namespace vkfuzz {

// A stream over the input's bytes, as the resource manager makes one (a gzip
// stream is inflated, which may throw); the input's heap bound then follows
// the bytes the stream holds.
inline FileStreamPtr inputStream(const std::string& name, std::string bytes)
{
    FileStreamPtr stream = stdext::make_shared_object<FileStream>(name, std::move(bytes));
    inflatedTo(stream->size());
    return stream;
}

} // namespace vkfuzz
