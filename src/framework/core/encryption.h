#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// The two protected forms of data files.
//
// ENC3: a 24-byte header ("ENC3", key value, payload size, plain size, masked
// checksum; little-endian) followed by a zlib stream enciphered with XXTEA.
// AES: AES-256-CBC over a zlib stream, read through PhysicsFS, keyed from the
// header of the top-level "init.lua"; a ".part" path is read as its numbered parts.
namespace DataEncryption {

// True when the bytes are exactly "ENC3" (callers pass a buffer's first four bytes).
bool isEncryptedData(std::string_view bytes);

// Replaces buffer by its ENC3 form; false (buffer unchanged) when it already
// starts with "ENC3" or cannot be compressed.
bool encryptBuffer(std::string& buffer, uint32_t mask);

// Replaces an ENC3 buffer by its plain bytes; a buffer of fewer than 5 bytes
// passes unchanged. The first masked file read fixes checksumMask (once, from
// 0); later masked files must carry that same mask.
bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask);

// Appends the plain content of the AES-form file at path to out; with partMode
// off a path containing ".part" is read as its parts. Throws stdext::exception
// when the file cannot be opened; false on any other failure (out may then hold
// a part of the content).
bool decryptFile(const std::string& path, std::string& out, bool partMode);
// Parts path1, path2, ... up to the first missing number; false at the first
// part that fails.
bool decryptFileParts(const std::string& path, std::string& out);
// The AES key from the top-level "init.lua"; missing, it is a fatal error.
// False when that file is too short to hold it.
bool readFileKey(unsigned char key[32]);

} // namespace DataEncryption
