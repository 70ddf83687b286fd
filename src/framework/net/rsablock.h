#pragma once

#include <cstdint>

// The RSA key that message blocks are enciphered with: raw RSA, no padding,
// in place over exactly size() bytes.
struct RsaBlockKey
{
    int (*size)() = nullptr;
    bool (*encrypt)(uint8_t* block, int size) = nullptr;
    bool (*decrypt)(uint8_t* block, int size) = nullptr;
};

// The key used by InputMessage::decryptRsa and OutputMessage::encryptRsa.
void setMessageRsaKey(const RsaBlockKey& key);
const RsaBlockKey& messageRsaKey();
