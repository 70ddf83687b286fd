#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <framework/core/resourcemanager.h>

#include "updatesigner.h"

// Serves `files` as the "/downloads" of a resource manager, as the HTTP client
// keeps its finished downloads, and makes it trust a key made for the test.
// The destructor takes the lookup and the key back.
class SignedDownloads
{
public:
    explicit SignedDownloads(ResourceManager& resources) : m_resources(resources)
    {
        m_resources.setDownloadLookup([this](const std::string& path) -> std::shared_ptr<const std::string> {
            const auto it = files.find(path.starts_with("/") ? path.substr(1) : path);
            return it == files.end() ? nullptr : std::make_shared<const std::string>(it->second);
        });
        m_resources.setUpdatePublicKey(m_signer.publicKeyHex());
    }
    ~SignedDownloads()
    {
        m_resources.setDownloadLookup(nullptr);
        m_resources.setUpdatePublicKey(updatesig::builtInPublicKey());
    }
    SignedDownloads(const SignedDownloads&) = delete;
    SignedDownloads& operator=(const SignedDownloads&) = delete;

    // Publishes a signed manifest covering the named downloads with their current bytes.
    void sign(const std::vector<std::string>& names)
    {
        std::map<std::string, std::string> covered;
        for(const std::string& name : names)
            covered[name] = files.at(name);
        const std::string manifest = UpdateSigner::manifest(covered);
        files[updatesig::MANIFEST_NAME] = manifest;
        files[updatesig::SIGNATURE_NAME] = m_signer.sign(manifest);
    }

    std::map<std::string, std::string> files;

    // The reason every refused load of downloaded code gives.
    static constexpr const char* refusal = "downloaded code runs only when the verified update manifest covers it";

private:
    ResourceManager& m_resources;
    UpdateSigner m_signer;
};
