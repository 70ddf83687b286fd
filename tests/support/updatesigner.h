/*
 * Generates a fresh key pair in memory, builds manifest text from file contents and signs it. The
 * signature covers the exact bytes passed in, so the string that is signed must also be the one
 * published, and it verifies only against publicKeyHex() of the same object.
 */
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>

#include <framework/core/updatesignature.h>

// An Ed25519 key made for one test, signing update manifests as the update service does.
class UpdateSigner
{
public:
    UpdateSigner() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
    {
        if(!m_key)
            throw std::runtime_error("Ed25519 key generation failed");
    }

    std::string publicKeyHex() const
    {
        unsigned char raw[32];
        size_t length = sizeof(raw);
        EVP_PKEY_get_raw_public_key(m_key.get(), raw, &length);
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        // High nibble first: 0x3f becomes "3f", so a 32-byte key gives 64 lowercase digits.
        for(size_t i = 0; i < length; ++i)
            hex += {digits[raw[i] >> 4], digits[raw[i] & 0xF]};
        return hex;
    }

    std::string sign(const std::string& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::string signature(64, '\0');
        size_t length = signature.size();
        // Ed25519 does its own hashing, so the digest type stays null and the whole message goes
        // through the one-shot call.
        if(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
           EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
            throw std::runtime_error("Ed25519 signing failed");
        return signature;
    }

    // The manifest text listing the files (name -> bytes) as sha256sum prints them.
    static std::string manifest(const std::map<std::string, std::string>& files)
    {
        std::string text;
        // The map iterates in name order, so equal contents give identical text; no files give an
        // empty string.
        for(const auto& [name, bytes] : files)
            text += updatesig::sha256Hex(bytes) + "  " + name + "\n";
        return text;
    }

private:
    // Sole owner of the key, which makes the signer movable but not copyable.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};
