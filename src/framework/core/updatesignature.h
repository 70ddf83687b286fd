#pragma once

#include <map>
#include <string>
#include <vector>

// Updates are signed. The update service publishes, beside the files:
//  - "update.manifest": one line per file, "<sha256>  <name>\n" as sha256sum
//    prints it (64 lower-case hexadecimal digits, two spaces, or a space and
//    "*", then the name; a leading "/" of the name is ignored). A manifest
//    that names one file twice, or a name with a control character (a
//    manifest with CRLF line ends), is refused whole;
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
    std::map<std::string, std::string> m_hashes; // name without leading "/" -> sha256
    std::string m_error;
};

} // namespace updatesig
