#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Reader of the protected data forms, installed into the resource manager.
// loadFile decides when each form is tried; the decoder only decodes.
class DataDecoder
{
public:
    virtual ~DataDecoder() = default;

    // Reads the file at path in the AES form (or its numbered parts when
    // partMode is off and the path contains ".part") and appends the plain
    // bytes to out. Throws when the file cannot be opened.
    virtual bool decryptFile(const std::string& path, std::string& out, bool partMode) = 0;

    // Replaces an ENC3 buffer by its plain bytes; a buffer shorter than 5
    // bytes passes unchanged. checksumMask changes at most once, from 0, by
    // compare-and-exchange.
    virtual bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask) = 0;
};
