// The AES form of data files, streamed from PhysicsFS.
#include "encryption.h"
#include "logger.h"

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <physfs.h>
#include <zlib.h>

#include <memory>

namespace {

constexpr size_t readChunk = 16384;
constexpr size_t inflateChunk = 65536;
constexpr char initScript[] = "init.lua";

struct PhysfsClose { void operator()(PHYSFS_File* file) const { PHYSFS_close(file); } };
struct CipherFree { void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); } };
using PhysfsFile = std::unique_ptr<PHYSFS_File, PhysfsClose>;

// A short read and PhysicsFS's -1 for an error both differ from size, so either one gives false.
bool readExactly(PHYSFS_File* file, unsigned char* into, size_t size)
{
    return PHYSFS_readBytes(file, into, size) == PHYSFS_sint64(size);
}

// Moves forward by reading, for at most 16 bytes; a larger size gives false and leaves the file
// position where it was.
bool skip(PHYSFS_File* file, size_t size)
{
    unsigned char ignored[16];
    return size <= sizeof(ignored) && readExactly(file, ignored, size);
}

// Inflates what the cipher gave, appending every produced chunk to out.
class Inflater
{
public:
    Inflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() { if(m_ready) inflateEnd(&m_stream); }
    // A copy would share zlib's internal state, and both destructors would then release it.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ready() const { return m_ready; }
    bool finished() const { return m_finished; }

    // False on a damaged stream; bytes after its end are ignored.
    bool feed(const unsigned char* data, size_t size, std::string& out)
    {
        // The cipher can hand over zero bytes, as it keeps a block back; there is nothing to
        // inflate then.
        if(m_finished || size == 0)
            return true;
        m_stream.next_in = const_cast<unsigned char*>(data);
        m_stream.avail_in = uInt(size);
        unsigned char chunk[inflateChunk];
        // Goes on while input is left or the chunk came back full, because zlib may still hold
        // output. If exactly 65536 bytes were produced and none remain, the extra call returns
        // Z_BUF_ERROR with no input left, which is accepted above as no error.
        do {
            m_stream.next_out = chunk;
            m_stream.avail_out = sizeof(chunk);
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if(result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && m_stream.avail_in == 0))
                return false;
            out.append(reinterpret_cast<const char*>(chunk), sizeof(chunk) - m_stream.avail_out);
            if(result == Z_STREAM_END) {
                m_finished = true;
                break;
            }
        } while(m_stream.avail_in > 0 || m_stream.avail_out == 0);
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    bool m_finished = false;
};

bool decryptStream(PHYSFS_File* file, const unsigned char key[32], const unsigned char iv[16], std::string& out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    Inflater inflater;
    if(!ctx || !inflater.ready() || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1)
        return false;

    unsigned char cipherText[readChunk];
    // Room beyond readChunk is needed because the cipher may add a block kept from the call
    // before. With padding on, the first 16384 bytes give 16368 and the last block waits for the
    // next call or for the final one.
    unsigned char plain[readChunk + 32];
    for(;;) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, cipherText, sizeof(cipherText));
        if(got < 0)
            return false;
        if(got == 0)
            break;
        int length = 0;
        if(EVP_DecryptUpdate(ctx.get(), plain, &length, cipherText, int(got)) != 1 || !inflater.feed(plain, size_t(length), out))
            return false;
    }
    int length = 0;
    // Fails when the padding is wrong or the data is not a multiple of 16 bytes. The error queue
    // belongs to the thread, so it is emptied lest a later OpenSSL user take this entry for its
    // own.
    if(EVP_DecryptFinal_ex(ctx.get(), plain, &length) != 1) {
        ERR_clear_error();
        return false;
    }
    // Valid padding alone is not enough: the zlib stream must also have reached its end, or a
    // cut-off stream would pass as whole.
    return inflater.feed(plain, size_t(length), out) && inflater.finished();
}

} // namespace

namespace DataEncryption {

bool decryptFile(const std::string& path, std::string& out, bool partMode)
{
    if(!partMode && path.find(".part") != std::string::npos)
        return decryptFileParts(path, out);

    PhysfsFile file(PHYSFS_openRead(path.c_str()));
    if(!file)
        stdext::throw_exception(stdext::format("unable to open file '%s': %s", path,
                                               PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode())));

    const bool isInitScript = path.find(initScript) != std::string::npos;
    const PHYSFS_sint64 size = PHYSFS_fileLength(file.get());
    // A first sieve only: an init script needs 80 header bytes, and one between 32 and 79 bytes
    // long fails in the reads below.
    if(size < (isInitScript ? 32 : 16))
        return false;

    unsigned char key[32];
    unsigned char iv[16];
    bool header;
    // An init script carries its own key: bytes 0-15 and 48-63 are the key halves, 32-47 the IV,
    // and the ciphertext starts at 80. In other files the IV is the first 16 bytes and the
    // ciphertext follows at once.
    if(isInitScript)
        header = readExactly(file.get(), key, 16) && skip(file.get(), 16) && readExactly(file.get(), iv, 16)
                 && readExactly(file.get(), key + 16, 16) && skip(file.get(), 16);
    else
        header = readExactly(file.get(), iv, 16) && readFileKey(key);
    const bool done = header && decryptStream(file.get(), key, iv, out);
    // Reached on failure as well, so the key does not stay on the stack; an ordinary memset could
    // be optimised away here.
    OPENSSL_cleanse(key, sizeof(key));
    return done;
}

bool decryptFileParts(const std::string& path, std::string& out)
{
    // "x.part" is read as "x.part1", "x.part2" and so on, each with its own IV and complete zlib
    // stream. If the first part is missing, the result is true with nothing appended. Passing
    // partMode as true keeps decryptFile from coming back here, since the numbered names still
    // contain ".part".
    for(int part = 1;; ++part) {
        const std::string name = stdext::format("%s%d", path, part);
        if(!PHYSFS_exists(name.c_str()))
            return true;
        if(!decryptFile(name, out, true))
            return false;
    }
}

bool readFileKey(unsigned char key[32])
{
    PhysfsFile file(PHYSFS_openRead(initScript));
    if(!file) {
        g_logger.fatal(stdext::format("_k_xcd Failed to open file - %s", std::string(initScript)));
        return false;
    }
    // The offsets must stay in step with the init script branch of decryptFile: the two skips pass
    // over bytes 16-47, IV included.
    return readExactly(file.get(), key, 16) && skip(file.get(), 16) && skip(file.get(), 16)
           && readExactly(file.get(), key + 16, 16);
}

} // namespace DataEncryption
