#include "encryptiondecoder.h"
#include "encryption.h"

bool ProtectedDataDecoder::decryptFile(const std::string& path, std::string& out, bool partMode)
{
    return DataEncryption::decryptFile(path, out, partMode);
}

bool ProtectedDataDecoder::decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask)
{
    return DataEncryption::decryptBuffer(buffer, checksumMask);
}
