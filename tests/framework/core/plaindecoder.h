#pragma once

#include <atomic>
#include <string>

#include <physfs.h>

#include <framework/core/datadecoder.h>

// Every file counts as decoded, which fixes the reading mode to the encrypted
// one: updates then install in place.
class PlainDecoder : public DataDecoder
{
public:
    bool decryptFile(const std::string& path, std::string& out, bool) override
    {
        PHYSFS_File* file = PHYSFS_openRead(path.c_str());
        if(!file)
            return false;
        std::string bytes(size_t(PHYSFS_fileLength(file)), '\0');
        PHYSFS_readBytes(file, bytes.data(), bytes.size());
        PHYSFS_close(file);
        out += bytes;
        return true;
    }
    bool decryptBuffer(std::string&, std::atomic<uint32_t>&) override { return true; }
};
