#pragma once

#include "datadecoder.h"

#include <memory>

// The resource manager's reader of the ENC3 and AES forms of data files.
class ProtectedDataDecoder : public DataDecoder
{
public:
    bool decryptFile(const std::string& path, std::string& out, bool partMode) override;
    bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask) override;
};
