#pragma once

// The minimap tests' files: PhysicsFS with a write directory mounted at the
// root, where the VKMM files and the "/data/minimap" containers go; a data
// decoder that deciphers ENC3 buffers and reports every buffer it sees.

#include "client/support/sprwriter.h"
#include "framework/core/physfs_fixture.h"
#include "minimaphdaccess.h"

#include <client/map/minimaphd.h>
#include <framework/core/datadecoder.h>

#include <functional>
#include <string>

// ENC3 buffers deciphered (mask 0); `seen` hears of every loaded buffer.
class TestDecoder : public DataDecoder
{
public:
    bool decryptFile(const std::string&, std::string&, bool) override { return false; }
    bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask) override;

    std::function<void()> seen;
};

class MinimapFilesTest : public testfs::PhysFsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A file under the write directory, folders made as needed.
    void write(const std::string& path, const std::string& bytes);
    std::string read(const std::string& path) const;
    bool exists(const std::string& path) const;

    std::filesystem::path m_writeDir;
    std::shared_ptr<TestDecoder> m_decoder;
};

// An imageSize x imageSize PNG of one colour.
std::string minimapImage(int imageSize, const sprwriter::Pixel& colour);
// Everything the logger printed while the function ran.
std::string loggedBy(const std::function<void()>& function);
