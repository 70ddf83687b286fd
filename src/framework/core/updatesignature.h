#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Updates are signed. The update service publishes, beside the files:
//  - "update.manifest": one line per file, "<sha256>  <name>\n" as sha256sum
//    prints it (64 lower-case hexadecimal digits, two spaces, or a space and
//    "*", then the name in the form normalName gives it). A manifest that
//    names one file twice, a name with a control character (a manifest with
//    CRLF line ends), a name that leaves its folder, one the install cannot
//    write (installjournal::nameFault) or one that is also the folder of
//    another listed name is refused whole, and so is one larger than
//    MAX_MANIFEST_SIZE;
//  - "update.manifest.sig": the raw 64-byte Ed25519 signature of the
//    manifest's exact bytes (openssl pkeyutl -sign -rawin -inkey key.pem).
// The public key that checks them is 64 hexadecimal digits (the raw 32-byte
// Ed25519 key); without one nothing verifies.
namespace updatesig {

extern const std::string MANIFEST_NAME;
extern const std::string SIGNATURE_NAME;

// A program copy keeps its signed manifest beside it: "<copy>.manifest" and "<copy>.manifest.sig".
std::string manifestBeside(const std::string& file);
std::string signatureBeside(const std::string& file);

// The key the program was built with (VK_UPDATE_PUBLIC_KEY, empty by default).
std::string builtInPublicKey();

// 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

// Far above the manifest of any real update (about 70,000 files).
inline constexpr size_t MAX_MANIFEST_SIZE = 8 * 1024 * 1024;

// The one form of a file's name: one leading "/" and every "." and empty
// segment dropped ("/./m//a.lua" -> "m/a.lua"). Nothing for a name that
// leaves its folder: a ".." segment, or "/" still in front (an absolute name).
std::optional<std::string> normalName(const std::string& name);

// A manifest whose signature was checked; invalid (with the reason) otherwise.
class SignedManifest
{
public:
    static SignedManifest verify(const std::string* manifest, const std::string* signature, const std::string& publicKeyHex);

    bool valid() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Empty when the bytes are listed under name, else why not.
    std::string check(const std::string& name, const std::string& bytes) const;
    // The names (without leading "/") that list exactly these bytes.
    std::vector<std::string> namesListing(const std::string& bytes) const;

private:
    std::map<std::string, std::string> m_hashes; // normal name -> sha256
    std::string m_error;
};

// Verifies a manifest once: while the manifest, its signature and the key stay
// the same, the verdict of the first verification is handed out again.
class VerifiedManifestCache
{
public:
    std::shared_ptr<const SignedManifest> verify(const std::shared_ptr<const std::string>& manifest,
                                                 const std::shared_ptr<const std::string>& signature,
                                                 const std::string& publicKeyHex);

private:
    std::mutex m_mutex;
    std::shared_ptr<const std::string> m_manifest;
    std::shared_ptr<const std::string> m_signature;
    std::string m_publicKeyHex;
    std::shared_ptr<const SignedManifest> m_verdict;
};

} // namespace updatesig
