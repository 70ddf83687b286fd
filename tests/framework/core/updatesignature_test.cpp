/*
 * Checks that a manifest's signature verdict is reused while manifest, signature and key keep
 * their content, and worked out anew when one of them differs. One cache runs through the whole
 * test, so the order of the cases matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include <framework/core/updatesignature.h>

#include "support/updatesigner.h"

namespace {

using Bytes = std::shared_ptr<const std::string>;

// A new string object on each call, so a repeated verdict cannot come from the cache comparing
// pointers.
Bytes bytesOf(const std::string& text) { return std::make_shared<const std::string>(text); }

TEST(VerifiedManifestCache, VerifiesAManifestOnceWhileItsBytesStayTheSame)
{
    const UpdateSigner signer;
    const UpdateSigner stranger;
    const std::string manifest = UpdateSigner::manifest({{"a.lua", "a"}});
    const std::string signature = signer.sign(manifest);
    updatesig::VerifiedManifestCache cache;
    const auto verdict = cache.verify(bytesOf(manifest), bytesOf(signature), signer.publicKeyHex());
    ASSERT_TRUE(verdict->valid()) << verdict->error();
    // Each lookup of a download may hand out new strings with the same bytes.
    EXPECT_EQ(cache.verify(bytesOf(manifest), bytesOf(signature), signer.publicKeyHex()), verdict);

    struct Case
    {
        const char* what;
        Bytes manifest;
        Bytes signature;
        std::string key;
        std::string error;
    };
    // The last row repeats the first inputs yet expects a new verdict: the cache does not keep the
    // earlier one once other inputs have been verified in between.
    const Case changes[] = {
        {"another manifest", bytesOf(manifest + "\n"), bytesOf(signature), signer.publicKeyHex(),
         "bad signature of update.manifest"},
        {"another signature", bytesOf(manifest), bytesOf(stranger.sign(manifest)), signer.publicKeyHex(),
         "bad signature of update.manifest"},
        {"no signature", bytesOf(manifest), nullptr, signer.publicKeyHex(), "update.manifest.sig is missing"},
        {"another key", bytesOf(manifest), bytesOf(signature), stranger.publicKeyHex(),
         "bad signature of update.manifest"},
        {"all as at first", bytesOf(manifest), bytesOf(signature), signer.publicKeyHex(), ""},
    };
    for(const Case& c : changes) {
        SCOPED_TRACE(c.what);
        const auto changed = cache.verify(c.manifest, c.signature, c.key);
        // Verdicts are compared by identity; equal content alone would not show whether the
        // verification ran again.
        EXPECT_NE(changed, verdict);
        EXPECT_EQ(changed->error(), c.error);
    }
}

} // namespace
