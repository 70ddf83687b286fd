/*
 * Encodes and digests text, runs raw RSA and seals short texts under a secret kept in a key file.
 * To seal, the secret is loaded once, an AES key is derived from it for the chosen namespace, and
 * the AES-256-GCM result is written as base64; opening goes the same way back and then tries the
 * older XOR form. The RSA part stores numbers first and builds OpenSSL keys from them on first
 * use, so changing the numbers drops the built keys. The machine identifier has to be restored
 * before texts sealed with it can be opened.
 */
#include "crypt.h"
#include "cryptkeyfile.h"
#include <framework/stdext/globalorder.h>
#include "logger.h"
#include "resourcemanager.h"

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/math.h>
#include <framework/stdext/string.h>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

VK_GLOBAL(CryptRsa) Crypt g_crypt;

namespace {

// The user's key of protected texts, in the write directory.
constexpr char keyFileName[] = "crypt.key";

constexpr char base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of base64Chars: 'A' gives 0, 'a' 26, '0' 52. The -1 for any other character, '='
// included, is what ends decoding.
int base64Value(unsigned char c)
{
    if(c >= 'A' && c <= 'Z')
        return c - 'A';
    if(c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if(c >= '0' && c <= '9')
        return c - '0' + 52;
    if(c == '+')
        return 62;
    if(c == '/')
        return 63;
    return -1;
}

// Protected texts: tag, nonce, AES-256-GCM ciphertext, authentication tag.
constexpr unsigned char sealedTag = 0x01;
constexpr size_t nonceSize = 12;
constexpr size_t authTagSize = 16;

// Deleters that let the unique_ptr types below release OpenSSL objects on every early return and
// exception.
struct CipherContextFree { void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); } };
struct PkeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct PkeyContextFree { void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); } };
// Wipes the number before freeing it, since d, p and q of a private key are held this way.
struct BignumFree { void operator()(BIGNUM* bn) const { BN_clear_free(bn); } };
struct BignumContextFree { void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); } };
struct ParamBuildFree { void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); } };
struct ParamFree { void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); } };
struct DigestFree { void operator()(EVP_MD* md) const { EVP_MD_free(md); } };

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

// Digest as two hexadecimal digits a byte, high half first: the byte 0xAF becomes "AF", or "af"
// after the lower-case pass. Throws when OpenSSL does not offer the algorithm, as can happen with
// MD5 under a restricted provider.
std::string hexDigest(const char* algorithm, const std::string& data, bool upperCase)
{
    std::unique_ptr<EVP_MD, DigestFree> md(EVP_MD_fetch(nullptr, algorithm, nullptr));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if(!md || !EVP_Digest(data.data(), data.size(), digest, &length, md.get(), nullptr))
        stdext::throw_exception(stdext::format("%s digest failed", algorithm));
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for(unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    if(!upperCase)
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    return text;
}

Bignum decimalNumber(const std::string& text)
{
    BIGNUM* bn = nullptr;
    // BN_dec2bn returns how many characters it used, so comparing with the length refuses trailing
    // text: "12x" gives 2, not 3. A null result marks the number as not set, which build and
    // rsaCheckKey test for.
    if(text.empty() || BN_dec2bn(&bn, text.c_str()) != int(text.size())) {
        BN_clear_free(bn);
        return nullptr;
    }
    return Bignum(bn);
}

std::string oldestOpenSslError(const char* otherwise)
{
    // Takes the oldest entry off the thread's error queue. It describes the current failure only
    // if the queue was cleared beforehand, as rsaCheckKey does.
    const unsigned long code = ERR_get_error();
    if(code == 0)
        return otherwise;
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

} // namespace

// The numbers are the source, and the two OpenSSL keys are caches made from them by apply or
// rsaCheckKey. Code that changes a number must call forgetKeys, or apply goes on using the old
// key. The values dmp1, dmq1 and iqmp stay null until rsaCheckKey has accepted the key.
struct Crypt::RsaKey
{
    Bignum n, e, d, p, q, dmp1, dmq1, iqmp;
    Pkey publicKey, privateKey;

    void forgetKeys() { publicKey.reset(); privateKey.reset(); }

    // An OpenSSL key of the numbers that are set; null when one it needs is missing.
    Pkey build(bool withPrivate) const
    {
        if(!n || !e || (withPrivate && !d))
            return nullptr;
        std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> bld(OSSL_PARAM_BLD_new());
        if(!bld)
            return nullptr;
        // The builder refers to these numbers until OSSL_PARAM_BLD_to_param runs, so they have to
        // outlive that call; as members they do.
        bool pushed = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
                      && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
        if(withPrivate) {
            pushed = pushed && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
            // The factors go in all together or not at all. Without them the key still works from
            // n, e and d, only slower, which is the case when rsaCheckKey has not been run.
            if(p && q && dmp1 && dmq1 && iqmp)
                pushed = pushed && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get())
                         && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get())
                         && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get())
                         && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get())
                         && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get());
        }
        if(!pushed)
            return nullptr;
        std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
        PkeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* key = nullptr;
        if(!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
           || EVP_PKEY_fromdata(ctx.get(), &key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
            return nullptr;
        return Pkey(key);
    }

    // Raw RSA of exactly modulus-size bytes, in place.
    bool apply(unsigned char* msg, int size, bool usePrivate)
    {
        // A reference to the cached key, so that a key built here is kept for later calls. A
        // failed build leaves it null and is tried again next time.
        Pkey& key = usePrivate ? privateKey : publicKey;
        if(!key)
            key = build(usePrivate);
        // Without padding the input must fill the modulus exactly: a 1024-bit key takes 128 bytes
        // and nothing shorter or longer.
        if(!key || !msg || size <= 0 || size != EVP_PKEY_get_size(key.get()))
            return false;
        PkeyContext ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        if(!ctx)
            return false;
        // The result goes to a separate buffer, so msg keeps its content when the operation fails,
        // for example because its value is not below the modulus.
        std::vector<unsigned char> out(static_cast<size_t>(size));
        size_t outLength = out.size();
        const bool done = usePrivate
            ? EVP_PKEY_decrypt_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) > 0
                  && EVP_PKEY_decrypt(ctx.get(), out.data(), &outLength, msg, size_t(size)) > 0
            : EVP_PKEY_encrypt_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) > 0
                  && EVP_PKEY_encrypt(ctx.get(), out.data(), &outLength, msg, size_t(size)) > 0;
        if(!done || outLength != size_t(size)) {
            ERR_clear_error();
            return false;
        }
        std::memcpy(msg, out.data(), outLength);
        return true;
    }
};

Crypt::Crypt() : m_rsa(std::make_unique<RsaKey>()) {}
// Defined here, where RsaKey is a complete type, because unique_ptr needs that to delete it.
Crypt::~Crypt() = default;

std::string Crypt::base64Encode(const std::string& decoded)
{
    std::string encoded;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    encoded.reserve((decoded.size() + 2) / 3 * 4);
    size_t i = 0;
    for(; i + 2 < decoded.size(); i += 3) {
        // Three bytes make one 24-bit group, first byte highest, read out as four 6-bit indexes.
        // The casts through uint8_t keep bytes above 127 from being sign-extended into the other
        // positions.
        const uint32_t group = uint32_t(uint8_t(decoded[i])) << 16 | uint32_t(uint8_t(decoded[i + 1])) << 8 | uint8_t(decoded[i + 2]);
        for(int shift = 18; shift >= 0; shift -= 6)
            encoded += base64Chars[(group >> shift) & 63];
    }
    const size_t rest = decoded.size() - i;
    // One or two bytes are left over; the missing ones count as zero bits and '=' fills the text
    // to four characters. "Ma" (0x4D 0x61) gives the group 0x4D6100, whose indexes 19, 22 and 4
    // make "TWE=".
    if(rest > 0) {
        uint32_t group = uint32_t(uint8_t(decoded[i])) << 16;
        if(rest == 2)
            group |= uint32_t(uint8_t(decoded[i + 1])) << 8;
        encoded += base64Chars[(group >> 18) & 63];
        encoded += base64Chars[(group >> 12) & 63];
        encoded += rest == 2 ? base64Chars[(group >> 6) & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

std::string Crypt::base64Decode(const std::string& encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for(const char c : encoded) {
        const int value = base64Value(uint8_t(c));
        // Decoding ends at the first character outside the alphabet, be it padding, a line break
        // or anything else, and what was decoded so far is kept.
        if(value < 0)
            break;
        group = group << 6 | uint32_t(value);
        if(++count == 4) {
            decoded += char(group >> 16);
            decoded += char(group >> 8);
            decoded += char(group);
            group = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, of which the low 4 are filler; three hold 18, with 2 of filler.
    // "TWE" gives the group 79236: shifted by 10 it is 77, 'M', and the low byte after a shift by
    // 2 is 97, 'a'. A single leftover character holds too few bits for a byte and is dropped.
    if(count == 2) {
        decoded += char(group >> 4);
    } else if(count == 3) {
        decoded += char(group >> 10);
        decoded += char(group >> 2);
    }
    return decoded;
}

// Applying the same key twice restores the input, so this serves both directions. The key repeats
// over the buffer; an empty one returns the buffer unchanged and avoids a modulo by zero.
std::string Crypt::xorCrypt(const std::string& buffer, const std::string& key)
{
    std::string out(buffer);
    if(key.empty())
        return out;
    for(size_t i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % key.size()]);
    return out;
}

namespace {

// Turns Boost's entropy error into the framework's own exception type, with the cause in its text.
boost::uuids::uuid randomUuid()
{
    try {
        boost::uuids::random_generator generator;
        return generator();
    } catch(const boost::uuids::entropy_error& e) {
        stdext::throw_exception(stdext::format("unable to read the random source: %s", std::string(e.what())));
    }
}

} // namespace

std::string Crypt::genUUID()
{
    return boost::uuids::to_string(randomUuid());
}

// Takes the sealed form that getMachineUUID returns. Text that does not open to exactly 16 bytes
// leaves the current identifier as it was.
bool Crypt::setMachineUUID(std::string uuidText)
{
    if(uuidText.empty())
        return false;
    const std::string bytes = decryptData(uuidText, false);
    if(bytes.size() != m_machineUUID.size())
        return false;
    std::memcpy(m_machineUUID.data(), bytes.data(), bytes.size());
    return true;
}

// Sixteen zero bytes mean that no identifier is set, so one is drawn on first use and kept in
// memory; the caller has to store the returned text to have it again in a later run. The random
// nonce makes that text differ from call to call for the same identifier.
std::string Crypt::getMachineUUID()
{
    if(std::all_of(m_machineUUID.begin(), m_machineUUID.end(), [](unsigned char b) { return b == 0; })) {
        const boost::uuids::uuid id = randomUuid();
        std::copy(id.begin(), id.end(), m_machineUUID.begin());
    }
    // Sealed without the machine namespace, because setMachineUUID must open this text before the
    // identifier is known.
    return encryptData(std::string(m_machineUUID.begin(), m_machineUUID.end()), false);
}

std::array<unsigned char, 16> Crypt::keyNamespace(bool useMachineUUID) const
{
    // The zero namespace stands for texts that do not depend on the machine identifier.
    return useMachineUUID ? m_machineUUID : std::array<unsigned char, 16>{};
}

// Makes a name-based SHA-1 identifier from the machine name within the namespace and folds its 16
// bytes into 64 bits. Existing old texts depend on each step, so a change to the arithmetic, the
// byte order or the name source makes them unreadable.
std::string Crypt::getCryptKey(bool useMachineUUID)
{
    const std::string name = m_machineName ? m_machineName() : std::string();
    boost::uuids::uuid space;
    const auto bytes = keyNamespace(useMachineUUID);
    std::copy(bytes.begin(), bytes.end(), space.begin());
    const boost::uuids::uuid id = boost::uuids::name_generator_sha1(space)(name);

    uint64_t h = 0;
    for(const uint8_t b : id)
        h ^= uint64_t(b) + 0x9E3779B9u + (h << 6) + (h >> 2);
    std::string key(8, '\0');
    for(size_t i = 0; i < key.size(); ++i)
        key[i] = char(h >> (8 * i));
    return key;
}

// Loads the secret once and keeps it until setKeyFile drops it, which also ends the life of the
// returned pointer. Failure is not remembered, so a later call tries again. With create unset a
// missing file gives null and none is made.
const Crypt::UserKey* Crypt::userKey(bool create)
{
    if(!m_userKey) {
        // The default path is set only once a write directory is known; until then the path stays
        // empty and loading fails.
        if(m_keyFile.empty() && !g_resources.getWriteDir().empty())
            m_keyFile = (std::filesystem::path(g_resources.getWriteDir()) / keyFileName).string();
        auto key = std::make_unique<UserKey>();
        if(!loadOrCreateKeyFile(m_keyFile, key->data(), key->size(), create))
            return nullptr;
        m_userKey = std::move(key);
    }
    return m_userKey.get();
}

namespace {

// A separate AES key for each namespace, so that texts of one do not open in the other.
bool textKey(const unsigned char* userKey, size_t userKeySize, const std::array<unsigned char, 16>& space, unsigned char out[32])
{
    size_t length = 0;
    // HMAC-SHA256 with the user's secret as key and the namespace as message; its 32 bytes are
    // just the length of an AES-256 key.
    return EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, userKey, userKeySize, space.data(), space.size(), out, 32, &length)
           && length == 32;
}

} // namespace

// The result is base64 of 1 + 12 + n + 16 bytes: a text of 3 bytes is sealed in 32 and written as
// 44 characters. Throws rather than returning a text that is not sealed.
std::string Crypt::encryptData(const std::string& decrypted, bool useMachineUUID)
{
    // OpenSSL takes lengths as int. The margin of 64 covers the 29 added bytes, so decryptData's
    // own limit accepts whatever is sealed here.
    if(decrypted.size() > size_t(INT_MAX) - 64)
        stdext::throw_exception("text too long to encrypt");
    const UserKey* key = userKey(true);
    if(!key)
        stdext::throw_exception(stdext::format("unable to use the key file '%s'", m_keyFile));

    unsigned char aesKey[32];
    std::string sealed(1 + nonceSize + decrypted.size() + authTagSize, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = sealedTag;
    unsigned char* nonce = out + 1;
    unsigned char* body = nonce + nonceSize;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0, finalLength = 0;
    // The order matters: the nonce must be filled before the cipher is started with it, and the
    // tag exists only after the final step. A nonce must not repeat under one AES key, hence a
    // fresh random one for each text. GCM adds no padding, so the tag goes directly after as many
    // bytes as the text has.
    const bool done = textKey(key->data(), key->size(), keyNamespace(useMachineUUID), aesKey)
        && RAND_bytes(nonce, int(nonceSize)) == 1 && ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aesKey, nonce) == 1
        && EVP_EncryptUpdate(ctx.get(), body, &length, reinterpret_cast<const unsigned char*>(decrypted.data()), int(decrypted.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), body + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(authTagSize), body + decrypted.size()) == 1;
    // Wiped before the result is looked at, so the derived key leaves the stack on both paths.
    OPENSSL_cleanse(aesKey, sizeof(aesKey));
    if(!done) {
        ERR_clear_error();
        stdext::throw_exception("text encryption failed");
    }
    return base64Encode(sealed);
}

std::string Crypt::decryptData(const std::string& encrypted, bool useMachineUUID)
{
    const std::string raw = base64Decode(encrypted);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(raw.data());
    // The shortest sealed text, that of an empty string, has 29 bytes. An old text can begin with
    // the same tag byte by chance, so passing this test does not settle which form it is.
    if(raw.size() >= 1 + nonceSize + authTagSize && raw.size() <= size_t(INT_MAX) && in[0] == sealedTag) {
        // Opening does not create a key file: a new secret could not open an existing text.
        if(const UserKey* key = userKey(false)) {
            const unsigned char* nonce = in + 1;
            const unsigned char* body = nonce + nonceSize;
            const int bodySize = int(raw.size() - 1 - nonceSize - authTagSize);
            std::string plain(size_t(bodySize), '\0');
            unsigned char* out = reinterpret_cast<unsigned char*>(plain.data());
            unsigned char aesKey[32];
            unsigned char tag[authTagSize];
            std::memcpy(tag, body + bodySize, authTagSize);
            CipherContext ctx(EVP_CIPHER_CTX_new());
            int length = 0, finalLength = 0;
            // The expected tag has to be set before the final step, which succeeds only if it
            // matches. Until then the bytes in plain are unverified and must not be returned.
            const bool opened = textKey(key->data(), key->size(), keyNamespace(useMachineUUID), aesKey) && ctx
                && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aesKey, nonce) == 1
                && EVP_DecryptUpdate(ctx.get(), out, &length, body, bodySize) == 1
                && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(authTagSize), tag) == 1
                && EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) == 1;
            OPENSSL_cleanse(aesKey, sizeof(aesKey));
            ERR_clear_error();
            if(opened)
                return plain;
        }
    }
    // Reached by texts of another shape, by a missing key and by a failed tag check; the checksum
    // there decides whether the bytes are an old text.
    return openLegacyText(raw, useMachineUUID);
}

// The earlier form: (Adler-32 + data) XOR the 8-byte machine key.
std::string Crypt::openLegacyText(const std::string& raw, bool useMachineUUID)
{
    const std::string plain = xorCrypt(raw, getCryptKey(useMachineUUID));
    if(plain.size() < 4)
        return {};
    // The checksum is stored lowest byte first, so the bytes 01 02 03 04 read as 0x04030201. A
    // wrong key garbles checksum and data alike, and the mismatch gives an empty result.
    uint32_t checksum = 0;
    for(int i = 3; i >= 0; --i)
        checksum = checksum << 8 | uint8_t(plain[size_t(i)]);
    if(checksum != stdext::adler32(plain.data() + 4, plain.size() - 4))
        return {};
    return plain.substr(4);
}

std::string Crypt::md5Encode(const std::string& decoded, bool upperCase)
{
    return hexDigest("MD5", decoded, upperCase);
}

std::string Crypt::sha1Encode(const std::string& decoded, bool upperCase)
{
    return hexDigest("SHA1", decoded, upperCase);
}

std::string Crypt::crc32(const std::string& decoded, bool upperCase)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    size_t done = 0;
    while(done < decoded.size()) {
        // zlib takes the length as uInt, which a size_t can exceed, so the data goes in pieces of
        // at most 1 GiB with the running value carried on: 2.5 GiB takes three calls.
        const uInt piece = uInt(std::min<size_t>(decoded.size() - done, 1u << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(decoded.data() + done), piece);
        done += piece;
    }
    std::string text = stdext::dec_to_hex(uint32_t(crc));
    if(upperCase)
        stdext::toupper(text);
    return text;
}

void Crypt::rsaGenerateKey(int, int) {}

// A number that does not parse is stored as null, replacing the former one; encryption then
// returns false until a valid pair is set.
void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    m_rsa->n = decimalNumber(n);
    m_rsa->e = decimalNumber(e);
    m_rsa->forgetKeys();
}

void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    m_rsa->p = decimalNumber(p);
    m_rsa->q = decimalNumber(q);
    m_rsa->d = decimalNumber(d);
    // These were derived from the former p, q and d. Left in place, build would combine them with
    // the new factors.
    m_rsa->dmp1.reset();
    m_rsa->dmq1.reset();
    m_rsa->iqmp.reset();
    m_rsa->forgetKeys();
}

// Works on copies and changes the stored key only after OpenSSL has accepted it, so a failed check
// leaves the numbers and any built keys as they were. Each failure is logged and empties the error
// queue.
bool Crypt::rsaCheckKey()
{
    // Entries left by earlier calls would otherwise be reported as the cause of this failure.
    ERR_clear_error();
    RsaKey& rsa = *m_rsa;
    const auto fail = [](const char* otherwise) {
        g_logger.error(stdext::format("RSA check failed - %s", oldestOpenSslError(otherwise)));
        ERR_clear_error();
        return false;
    };
    if(!rsa.n || !rsa.e || !rsa.d || !rsa.p || !rsa.q)
        return fail("the key is incomplete");

    // OpenSSL checks a key with all its factors, so the Chinese-remainder
    // parameters are made first and kept only when the key passes.
    std::unique_ptr<BN_CTX, BignumContextFree> ctx(BN_CTX_new());
    Bignum p1(BN_new()), q1(BN_new()), dmp1(BN_new()), dmq1(BN_new()), iqmp;
    // With p = 5, q = 11 and d = 27, dmp1 is 27 mod 4 = 3 and dmq1 is 27 mod 10 = 7. A factor of 1
    // would make one of these moduli zero, so it is refused before the division.
    if(!ctx || !p1 || !q1 || !dmp1 || !dmq1 || !BN_sub(p1.get(), rsa.p.get(), BN_value_one())
       || !BN_sub(q1.get(), rsa.q.get(), BN_value_one()) || BN_is_zero(p1.get()) || BN_is_zero(q1.get())
       || !BN_mod(dmp1.get(), rsa.d.get(), p1.get(), ctx.get()) || !BN_mod(dmq1.get(), rsa.d.get(), q1.get(), ctx.get()))
        return fail("the key's factors are unusable");
    // For the same numbers this is the inverse of 11 modulo 5, which is 1. There is none when p
    // and q share a factor, as when they are equal.
    iqmp.reset(BN_mod_inverse(nullptr, rsa.q.get(), rsa.p.get(), ctx.get()));
    if(!iqmp)
        return fail("q has no inverse modulo p");

    RsaKey candidate;
    candidate.n.reset(BN_dup(rsa.n.get()));
    candidate.e.reset(BN_dup(rsa.e.get()));
    candidate.d.reset(BN_dup(rsa.d.get()));
    candidate.p.reset(BN_dup(rsa.p.get()));
    candidate.q.reset(BN_dup(rsa.q.get()));
    candidate.dmp1 = std::move(dmp1);
    candidate.dmq1 = std::move(dmq1);
    candidate.iqmp = std::move(iqmp);
    Pkey key = candidate.build(true);
    if(!key)
        return fail("the key cannot be built");
    PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if(!check || EVP_PKEY_check(check.get()) != 1)
        return fail("the key is inconsistent");

    rsa.dmp1 = std::move(candidate.dmp1);
    rsa.dmq1 = std::move(candidate.dmq1);
    rsa.iqmp = std::move(candidate.iqmp);
    // The checked key serves later decryption directly; the public one is built again at the next
    // encryption.
    rsa.publicKey.reset();
    rsa.privateKey = std::move(key);
    return true;
}

bool Crypt::rsaEncrypt(unsigned char* msg, int size)
{
    return m_rsa->apply(msg, size, false);
}

bool Crypt::rsaDecrypt(unsigned char* msg, int size)
{
    return m_rsa->apply(msg, size, true);
}

int Crypt::rsaGetSize()
{
    // Modulus length in bytes, 0 when none is set. This is the size rsaEncrypt and rsaDecrypt
    // require.
    return m_rsa->n ? BN_num_bytes(m_rsa->n.get()) : 0;
}
