/*
 * Binds the DataDecoder interface and the resource manager's encrypting calls to the
 * DataEncryption functions; it keeps no state, and encrypt returns nothing, so the outcome for
 * each file shows only in the log.
 */
#include "encryptiondecoder.h"
#include "encryption.h"
#include "encryptiontool.h"
#include "resourcemanager.h"

bool ProtectedDataDecoder::decryptFile(const std::string& path, std::string& out, bool partMode)
{
    return DataEncryption::decryptFile(path, out, partMode);
}

bool ProtectedDataDecoder::decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask)
{
    return DataEncryption::decryptBuffer(buffer, checksumMask);
}

bool ResourceManager::encryptBuffer(std::string& buffer, uint32_t mask)
{
    return DataEncryption::encryptBuffer(buffer, mask);
}

void ResourceManager::encrypt(const std::string& argument)
{
    DataEncryption::encryptDataFiles(argument);
}
