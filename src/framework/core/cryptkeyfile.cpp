/*
 * Reads a fixed-size secret from a file, or makes the file with random bytes when it is absent and
 * the caller allows it. Reading comes first, and only a missing file leads to creation, so a
 * damaged or unreadable one is reported and not replaced. A new secret reaches the caller after it
 * has been written and synced.
 */
#include "cryptkeyfile.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

// Runs a read or write call until size bytes have moved; false on an error or end of file.
template<class Transfer>
bool transferAll(Transfer transfer, size_t size)
{
    size_t done = 0;
    while(done < size) {
        // A call may move fewer bytes than asked, so the next starts at done: 20 of 32 bytes, then
        // the other 12. An interrupted call is repeated.
        const ssize_t moved = transfer(done);
        if(moved < 0 && errno == EINTR)
            continue;
        if(moved <= 0)
            return false;
        done += size_t(moved);
    }
    return true;
}

bool readExactly(int fd, unsigned char* out, size_t size)
{
    if(!transferAll([&](size_t done) { return ::read(fd, out + done, size - done); }, size))
        return false;
    unsigned char extra;
    ssize_t more;
    // Tries one byte more, so that a longer file is refused: only end of file here means the size
    // is exact.
    while((more = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {}
    return more == 0;
}

bool writeAll(int fd, const unsigned char* data, size_t size)
{
    return transferAll([&](size_t done) { return ::write(fd, data + done, size - done); }, size);
}

enum class KeyRead { ok, missing, unusable };

KeyRead readKeyFile(const std::string& path, unsigned char* out, size_t size)
{
    // With O_NOFOLLOW a symbolic link at the path fails to open and counts as unusable, not
    // missing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if(fd < 0)
        return errno == ENOENT ? KeyRead::missing : KeyRead::unusable;
    const bool ok = readExactly(fd, out, size);
    ::close(fd);
    return ok ? KeyRead::ok : KeyRead::unusable;
}

} // namespace

bool loadOrCreateKeyFile(const std::string& path, unsigned char* out, size_t size, bool create)
{
    if(path.empty())
        return false;
    const KeyRead existing = readKeyFile(path, out, size);
    if(existing != KeyRead::missing)
        return existing == KeyRead::ok;
    if(!create)
        return false;

    std::vector<unsigned char> secret(size);
    if(RAND_bytes(secret.data(), int(size)) != 1)
        return false;
    // O_EXCL makes creation fail if the file has appeared since the read, so two processes cannot
    // both install a secret.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if(fd < 0) {
        // Another writer made it first: use theirs.
        return errno == EEXIST && readKeyFile(path, out, size) == KeyRead::ok;
    }
    // Synced before use, so that no text is sealed under a key a crash could still lose.
    const bool written = writeAll(fd, secret.data(), size) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file would be found unusable by later calls and block them, so it is removed.
    if(!written) {
        ::unlink(path.c_str());
        OPENSSL_cleanse(secret.data(), size);
        return false;
    }
    std::copy(secret.begin(), secret.end(), out);
    OPENSSL_cleanse(secret.data(), size);
    return true;
}
