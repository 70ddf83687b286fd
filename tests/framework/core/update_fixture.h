#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <framework/core/resourcemanager.h>

#include "physfs_fixture.h"
#include "support/updatesigner.h"

// How a child process that runs the action ended: stopped by SIGKILL at the
// step-th change of the disk (installjournal's step hook), or through (true)
// when it made fewer changes. What the child logs is not the test's.
bool runsThroughUnlessStoppedAt(int step, const std::function<void()>& action);

// A resource manager whose downloads are a map, checked with a key made for the test.
class UpdateTest : public testfs::PhysFsTest
{
protected:
    void SetUp() override;

    // Offers the files as downloads, with a manifest of them signed by the test key.
    void offerSigned(const std::map<std::string, std::string>& files);
    // Makes updates install in place under the current directory (the encrypted flag).
    void runEncrypted();
    // Everything written to standard output while the action runs.
    template<class Action>
    static std::string stdoutOf(Action action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    ResourceManager m_resources;
    UpdateSigner m_signer;
    std::map<std::string, std::string> m_downloads;
};
