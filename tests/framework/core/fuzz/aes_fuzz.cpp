// AES-form data files from outside, as the package's "init.lua" (keyed from
// its own header) and as another file keyed from it: decoding ends in plain
// bytes, false or the reader's error.
#include "support/fuzz_driver.h"

#include <framework/core/encryption.h>
#include <framework/stdext/exception.h>

#include <openssl/evp.h>
#include <physfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// A folder of its own mounted as the root of the virtual file system.
const std::filesystem::path& root()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const std::filesystem::path* dir = [] {
        auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() / ("vk-fuzz-aes-" + std::to_string(getpid())));
        std::filesystem::create_directories(*path);
        PHYSFS_init(nullptr);
        PHYSFS_mount(path->c_str(), "/", 1);
        std::atexit([] {
            PHYSFS_deinit();
            std::error_code error;
            std::filesystem::remove_all(root(), error);
        });
        return path;
    }();
    return *dir;
}

void writeFile(const std::string& name, const std::string& bytes)
{
    std::ofstream(root() / name, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// "init.lua" in the AES form: key half, 16 unused bytes, IV, key half, 16
// unused bytes, then AES-256-CBC of the zlib stream of plain.
std::string initScriptOf(const std::string& plain)
{
    unsigned char key[32], iv[16];
    for(int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i * 13 + 1);
    for(int i = 0; i < 16; ++i)
        iv[i] = static_cast<unsigned char>(i * 7 + 5);
    uLongf packedSize = compressBound(uLong(plain.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(plain.data()), uLong(plain.size()));
    packed.resize(packedSize);
    std::string cipher(packed.size() + 32, '\0');
    int length = 0, last = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &length,
                      reinterpret_cast<const unsigned char*>(packed.data()), int(packed.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + length, &last);
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(size_t(length + last));
    const auto bytes = [](const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
    return bytes(key, 16) + std::string(16, '\0') + bytes(iv, 16) + bytes(key + 16, 16) + std::string(16, '\0') + cipher;
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    writeFile("init.lua", input);
    writeFile("data.lua", input);
    for(const char* path : {"/init.lua", "/data.lua"}) {
        std::string out;
        try {
            DataEncryption::decryptFile(path, out, false);
        } catch(const stdext::exception&) {
        }
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    return {initScriptOf("print('init')\n"), initScriptOf(std::string(5000, 'a')), initScriptOf(""), std::string(79, 'k')};
}
