/*
 * Turns a buffer into the ENC3 form and back. Encoding compresses first and enciphers second,
 * since enciphered bytes hardly shrink; decoding undoes the steps in reverse and ends by checking
 * the Adler-32 of the plain bytes. The key is made from two such checksums and travels in the
 * header. Both directions build their result apart and move it into the caller's buffer last, so a
 * false result leaves that buffer as it came.
 */
#include "encryption.h"
#include "crypt.h"
#include "logger.h"
#include "sizedinflate.h"

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/math.h>

#include <openssl/evp.h>
#include <physfs.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr char magic[] = "ENC3";
constexpr size_t headerSize = 24;
// zlib cannot expand data by more than about 1032 times.
constexpr uint64_t maxInflateRatio = 1032;
// The first buffer of an inflate holds at most this many times the compressed bytes.
constexpr uint64_t firstGrowth = 2;

void putU32(std::string& buffer, size_t at, uint32_t value)
{
    // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01, and
    // getU32 reads it back the same way.
    for(size_t i = 0; i < 4; ++i)
        buffer[at + i] = char(value >> (8 * i));
}

uint32_t getU32(const std::string& buffer, size_t at)
{
    uint32_t value = 0;
    for(size_t i = 4; i-- > 0;)
        value = value << 8 | uint8_t(buffer[at + i]);
    return value;
}

} // namespace

namespace DataEncryption {

bool isEncryptedData(std::string_view bytes)
{
    return bytes == magic;
}

bool encryptBuffer(std::string& buffer, uint32_t mask)
{
    if(buffer.size() >= 4 && isEncryptedData(std::string_view(buffer).substr(0, 4)))
        return false;

    const size_t n = buffer.size();
    // A bound of 0 marks a size above 32 bits. It is refused below, as is a bound beyond the
    // int32_t length that blockEncrypt takes.
    const uLong bound = n <= UINT32_MAX ? compressBound(uLong(n)) : 0;
    if(bound == 0 || bound > uLong(INT32_MAX) - headerSize) {
        g_logger.error("Error while compressing");
        return false;
    }
    const uint32_t whole = stdext::adler32(buffer.data(), n);
    const uint32_t half = stdext::adler32(buffer.data(), n / 2);
    const uint64_t keyValue = uint64_t(whole) << 32 | half;

    std::string output(headerSize + bound, '0');
    output.replace(0, 4, magic);
    uLongf compressedSize = bound;
    if(compress2(reinterpret_cast<Bytef*>(output.data() + headerSize), &compressedSize,
                 reinterpret_cast<const Bytef*>(buffer.data()), uLong(n), Z_DEFAULT_COMPRESSION) != Z_OK) {
        g_logger.error("Error while compressing");
        return false;
    }
    output.resize(headerSize + compressedSize);
    putU32(output, 4, uint32_t(keyValue));
    putU32(output, 8, uint32_t(keyValue >> 32));
    putU32(output, 12, uint32_t(compressedSize));
    putU32(output, 16, uint32_t(n));
    putU32(output, 20, whole ^ mask);
    Crypt::blockEncrypt(output.data() + headerSize, int32_t(compressedSize), keyValue);
    buffer = std::move(output);
    return true;
}

bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask)
{
    if(buffer.size() < 5)
        return true;
    if(!isEncryptedData(std::string_view(buffer).substr(0, 4)) || buffer.size() < headerSize)
        return false;

    const uint64_t keyValue = uint64_t(getU32(buffer, 8)) << 32 | getU32(buffer, 4);
    const uint32_t payloadSize = getU32(buffer, 12);
    const uint32_t plainSize = getU32(buffer, 16);
    const uint32_t maskedChecksum = getU32(buffer, 20);
    // Checked before inflating, as these sizes come from the file: a 10-byte payload may claim at
    // most 10 * 1032 + 64 = 10384 plain bytes. The product is taken in 64 bits because it can
    // exceed 32.
    if(payloadSize != buffer.size() - headerSize || payloadSize > uint32_t(INT32_MAX)
       || plainSize > uint64_t(payloadSize) * maxInflateRatio + 64)
        return false;

    std::string payload = buffer.substr(headerSize);
    Crypt::blockDecrypt(payload.data(), int32_t(payloadSize), keyValue);
    // The plain size is the header's word: the buffer grows as the data inflates.
    std::string plain;
    const InflateGrowth growth{uint64_t(payload.size()) * firstGrowth + 4096, 2};
    if(inflateToSize(payload, MAX_WBITS, plainSize, growth, [&plain](uint64_t n) {
           plain.resize(size_t(n));
           return reinterpret_cast<uint8_t*>(plain.data());
       }) != Inflated::Whole)
        return false;

    const uint32_t check = stdext::adler32(plain.data(), plain.size());
    // A mismatch may only mean a masked file: the XOR yields the mask it would have been written
    // with. While checksumMask is 0 that mask is adopted; otherwise the failed exchange loads the
    // current one into known, and only an equal mask passes. A file written with mask 0 matches at
    // once and leaves checksumMask alone.
    if(check != maskedChecksum) {
        const uint32_t mask = maskedChecksum ^ check;
        uint32_t known = 0;
        if(!checksumMask.compare_exchange_strong(known, mask) && known != mask)
            return false;
    }
    buffer = std::move(plain);
    return true;
}

} // namespace DataEncryption
