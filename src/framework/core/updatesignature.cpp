/*
 * Decides whether update files are accepted, by a chain from the public key to the signature, the
 * manifest and the hash of a file's bytes. SignedManifest::verify checks the signature over the
 * manifest text and then parses it into a map from normal name to hash; a fault at either stage
 * leaves an error text and an empty map. The lookups by name and by content consult that map once
 * the error is known to be empty. VerifiedManifestCache keeps the last verdict with the inputs it
 * came from and shares it between callers under its mutex.
 */
#include "updatesignature.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include <framework/stdext/format.h>

#include "installjournal.h"

namespace updatesig {

const std::string MANIFEST_NAME = "update.manifest";
const std::string SIGNATURE_NAME = "update.manifest.sig";

namespace {

constexpr size_t keySize = 32;
constexpr size_t signatureSize = 64;
constexpr size_t hashDigits = 64;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Upper-case digits are folded to lower case first, so a key may use either: 1F gives 1 * 16 + 15
// = 31. On failure out may hold the bytes decoded so far.
bool decodeHex(const std::string& text, std::vector<unsigned char>& out)
{
    out.clear();
    if(text.size() % 2 != 0)
        return false;
    for(size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for(char c : {text[i], text[i + 1]}) {
            if(c >= 'A' && c <= 'F')
                c = char(c - 'A' + 'a');
            if(!isLowerHex(c))
                return false;
            value = value * 16 + unsigned(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

bool signatureMatches(const std::string& message, const std::string& signature, const std::vector<unsigned char>& key)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest is named here and the message goes in as one
    // piece below.
    if(!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Both missing, or both there with the same bytes.
bool sameBytes(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b)
{
    return a == b || (a && b && *a == *b);
}

} // namespace

std::string manifestBeside(const std::string& file) { return file + ".manifest"; }
std::string signatureBeside(const std::string& file) { return file + ".manifest.sig"; }

#define VK_STRINGIZE(x) #x
// The second macro is needed so that the argument is expanded before # turns it into text; with
// one, the result would be the macro's own name.
#define VK_STRING_OF(x) VK_STRINGIZE(x)

std::string builtInPublicKey() { return VK_STRING_OF(VK_UPDATE_PUBLIC_KEY); }

std::optional<std::string> normalName(const std::string& name)
{
    const size_t start = name.starts_with("/") ? 1 : 0;
    // One leading slash is already skipped, so this catches a second one, as in //a.
    if(name.compare(start, 1, "/") == 0)
        return std::nullopt;
    std::string normal;
    // The name a/./b/ splits into a, a dot, b and an empty segment, and becomes a/b. The begin may
    // equal the length, which gives the empty segment after a final slash. A .. is refused rather
    // than resolved, even in a/../b.
    for(size_t begin = start; begin <= name.size();) {
        const size_t end = std::min(name.find('/', begin), name.size());
        const std::string_view segment = std::string_view(name).substr(begin, end - begin);
        if(segment == "..")
            return std::nullopt;
        if(!segment.empty() && segment != ".") {
            if(!normal.empty())
                normal += '/';
            normal += segment;
        }
        begin = end + 1;
    }
    return normal;
}

// Gives an empty text when hashing fails. That equals no listed hash, since verify takes only
// hashes of 64 digits, so check refuses such bytes.
std::string sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for(unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

SignedManifest SignedManifest::verify(const std::string* manifest, const std::string* signature,
                                      const std::string& publicKeyHex)
{
    SignedManifest result;
    std::vector<unsigned char> key;
    // The cheap checks on key, presence and sizes come before the signature, and the manifest's
    // text is parsed only after its signature matched.
    if(publicKeyHex.empty())
        result.m_error = "no update public key is set";
    else if(!decodeHex(publicKeyHex, key) || key.size() != keySize)
        result.m_error = "the update public key is not 64 hexadecimal digits";
    else if(!manifest)
        result.m_error = MANIFEST_NAME + " is missing";
    else if(!signature)
        result.m_error = SIGNATURE_NAME + " is missing";
    else if(manifest->size() > MAX_MANIFEST_SIZE)
        result.m_error = stdext::format("%s is %s bytes, more than the %s allowed", MANIFEST_NAME,
                                        std::to_string(manifest->size()), std::to_string(MAX_MANIFEST_SIZE));
    else if(signature->size() != signatureSize)
        result.m_error = stdext::format("%s is %s bytes, not %d", SIGNATURE_NAME, std::to_string(signature->size()),
                                        int(signatureSize));
    else if(!signatureMatches(*manifest, *signature, key))
        result.m_error = "bad signature of " + MANIFEST_NAME;
    if(!result.valid())
        return result;

    const auto refuse = [&](std::string fault) {
        result.m_error = std::move(fault);
        result.m_hashes.clear();
        return result;
    };
    std::map<std::string, int> lines;
    size_t lineStart = 0;
    // A final newline adds no empty line, and a last line without one is still read.
    for(int line = 1; lineStart < manifest->size(); ++line) {
        size_t lineEnd = manifest->find('\n', lineStart);
        if(lineEnd == std::string::npos)
            lineEnd = manifest->size();
        const std::string text = manifest->substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // The length test comes first because it keeps the indexing after it in range: a line
        // needs at least 67 characters, which are 64 digits, two separators and one of name.
        const bool wellFormed = text.size() > hashDigits + 2 && text[hashDigits] == ' ' &&
                                (text[hashDigits + 1] == ' ' || text[hashDigits + 1] == '*') &&
                                std::all_of(text.begin(), text.begin() + hashDigits, isLowerHex);
        const std::string listed = wellFormed ? text.substr(hashDigits + 2) : "";
        const std::optional<std::string> name = normalName(listed);
        // The order of the tests matters: control characters are refused before any message quotes
        // the name, and emplace runs only for a name that passed the rest. As the normal form is
        // the map key, m/a and /m/a count as the same name.
        std::string fault;
        // A badly formed line leaves listed empty, which normalName turns into an empty name;
        // names such as . or / end here too.
        if(name && name->empty())
            fault = stdext::format("%s is malformed at line %d", MANIFEST_NAME, line);
        else if(std::any_of(listed.begin(), listed.end(), isControl))
            fault = stdext::format("%s has a control character in the name at line %d", MANIFEST_NAME, line);
        else if(!name)
            fault = stdext::format("%s names %s, outside its folder (line %d)", MANIFEST_NAME, listed, line);
        else if(const std::string why = installjournal::nameFault(*name); !why.empty())
            fault = stdext::format("%s names %s, which cannot be installed: %s (line %d)", MANIFEST_NAME, *name, why, line);
        else if(!result.m_hashes.emplace(*name, text.substr(0, hashDigits)).second)
            fault = stdext::format("%s names %s twice (line %d)", MANIFEST_NAME, *name, line);
        if(!fault.empty())
            return refuse(fault);
        lines[*name] = line;
    }
    // A name that is a file and the folder of another cannot install both.
    for(const auto& [name, line] : lines) {
        // Looking only at the next entry would not do: with m, m-x and m/a listed, m-x sorts
        // between the other two because - comes before /. The search therefore skips to the first
        // name from m/ on.
        const auto inside = lines.lower_bound(name + "/");
        if(inside != lines.end() && inside->first.starts_with(name + "/"))
            return refuse(stdext::format("%s names %s as a file (line %d) and as the folder of %s (line %d)", MANIFEST_NAME,
                                         name, line, inside->first, inside->second));
    }
    return result;
}

std::string SignedManifest::check(const std::string& name, const std::string& bytes) const
{
    if(!valid())
        return m_error;
    // The lookup uses the normal form, so /m/a finds m/a; a name that leaves its folder counts as
    // not listed.
    const std::optional<std::string> normal = normalName(name);
    const auto it = normal ? m_hashes.find(*normal) : m_hashes.end();
    if(it == m_hashes.end())
        return stdext::format("%s is not listed in %s", name, MANIFEST_NAME);
    if(it->second != sha256Hex(bytes))
        return stdext::format("%s does not match its hash in %s", name, MANIFEST_NAME);
    return {};
}

std::vector<std::string> SignedManifest::namesListing(const std::string& bytes) const
{
    std::vector<std::string> names;
    if(!valid())
        return names;
    const std::string hash = sha256Hex(bytes);
    // Files with the same content share a hash, so several names can match; they come out in the
    // map's sorted order.
    for(const auto& [name, listed] : m_hashes) {
        if(listed == hash)
            names.push_back(name);
    }
    return names;
}

std::shared_ptr<const SignedManifest> VerifiedManifestCache::verify(const std::shared_ptr<const std::string>& manifest,
                                                                    const std::shared_ptr<const std::string>& signature,
                                                                    const std::string& publicKeyHex)
{
    // The lock is held while verifying, so callers arriving together wait and share one
    // verification. A refusal is kept like any other verdict.
    std::lock_guard lock(m_mutex);
    if(!m_verdict || !sameBytes(manifest, m_manifest) || !sameBytes(signature, m_signature) ||
       publicKeyHex != m_publicKeyHex) {
        m_verdict = std::make_shared<const SignedManifest>(
            SignedManifest::verify(manifest.get(), signature.get(), publicKeyHex));
        m_manifest = manifest;
        m_signature = signature;
        m_publicKeyHex = publicKeyHex;
    }
    return m_verdict;
}

} // namespace updatesig
