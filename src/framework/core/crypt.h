#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Small cryptographic and encoding services for scripts and the network code:
// base64, digests, identifiers, the program's RSA key and the protection of
// short texts kept in the user's settings.
class Crypt
{
public:
    using MachineNameSource = std::function<std::string()>;

    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    std::string base64Encode(const std::string& decoded);
    std::string base64Decode(const std::string& encoded);
    std::string xorCrypt(const std::string& buffer, const std::string& key);

    // Random version 4 identifier, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
    std::string genUUID();
    bool setMachineUUID(std::string uuidText);
    std::string getMachineUUID();

    // Protected texts: opaque base64 strings that only this user's key opens.
    std::string encrypt(const std::string& decrypted) { return encryptData(decrypted, true); }
    std::string decrypt(const std::string& encrypted) { return decryptData(encrypted, true); }
    std::string encryptData(const std::string& decrypted, bool useMachineUUID);
    // Empty for anything that does not open under the current key.
    std::string decryptData(const std::string& encrypted, bool useMachineUUID);

    std::string md5Encode(const std::string& decoded, bool upperCase);
    std::string sha1Encode(const std::string& decoded, bool upperCase);
    std::string crc32(const std::string& decoded, bool upperCase);

    void rsaGenerateKey(int bits, int e);
    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    bool rsaCheckKey();
    // Raw RSA without padding, in place; false unless size is the modulus size.
    bool rsaEncrypt(unsigned char* msg, int size);
    bool rsaDecrypt(unsigned char* msg, int size);
    int rsaGetSize();

    // XXTEA over the whole 32-bit little-endian words of byteLength bytes, with
    // the data-file key made from keyValue.
    static void blockEncrypt(void* data, int32_t byteLength, uint64_t keyValue);
    static void blockDecrypt(void* data, int32_t byteLength, uint64_t keyValue);

    // The 8-byte key of texts written by earlier versions (read only).
    std::string getCryptKey(bool useMachineUUID);
    // compact name + processor name + system name, for that older key.
    void setMachineNameSource(MachineNameSource source) { m_machineName = std::move(source); }

    // Where the user's random key is kept (created on first use, mode 0600);
    // "crypt.key" in the write directory unless set.
    void setKeyFile(std::string path) { m_keyFile = std::move(path); m_userKey.reset(); }
    const std::string& getKeyFile() const { return m_keyFile; }

private:
    using UserKey = std::array<unsigned char, 32>;
    struct RsaKey;

    std::array<unsigned char, 16> keyNamespace(bool useMachineUUID) const;
    const UserKey* userKey(bool create);
    std::string openLegacyText(const std::string& raw, bool useMachineUUID);

    std::array<unsigned char, 16> m_machineUUID{};
    std::unique_ptr<RsaKey> m_rsa;
    MachineNameSource m_machineName;
    std::string m_keyFile;
    std::unique_ptr<UserKey> m_userKey;
};

extern Crypt g_crypt;
