/*
 * Gives the minimap tests a real folder to write to and a decoder that watches what is loaded.
 * SetUp() makes the folder, installs the decoder and then reads one file; TearDown() removes the
 * decoder before the base fixture ends. The helpers go straight to the disk, past the resource
 * manager.
 */
#include "minimaptest.h"

#include <framework/core/encryption.h>
#include <framework/core/resourcemanager.h>

#include <fstream>

bool TestDecoder::decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask)
{
    // Before the check below, so that plain buffers are reported too, on whichever thread reads
    // them.
    if(seen)
        seen();
    // Too short for the four-byte mark, or without it: refused with the buffer unchanged.
    if(buffer.size() < 4 || !DataEncryption::isEncryptedData(std::string_view(buffer).substr(0, 4)))
        return false;
    return DataEncryption::decryptBuffer(buffer, checksumMask);
}

void MinimapFilesTest::SetUp()
{
    testfs::PhysFsTest::SetUp();
    ASSERT_TRUE(g_resources.setupWriteDir("Velda", "velda"));
    m_writeDir = g_resources.getWriteDir();
    m_decoder = std::make_shared<TestDecoder>();
    g_resources.setDataDecoder(m_decoder);
    // The first file read decides the resource manager's mode; from then on the decoder sees every buffer.
    write("mode.txt", "plain text");
    g_resources.loadFile("/mode.txt");
}

void MinimapFilesTest::TearDown()
{
    g_resources.setDataDecoder(nullptr);
    testfs::PhysFsTest::TearDown();
}

void MinimapFilesTest::write(const std::string& path, const std::string& bytes)
{
    const std::filesystem::path file = m_writeDir / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string MinimapFilesTest::read(const std::string& path) const { return testfs::readFile(m_writeDir / path); }

bool MinimapFilesTest::exists(const std::string& path) const { return std::filesystem::exists(m_writeDir / path); }

std::string minimapImage(int imageSize, const sprwriter::Pixel& colour) { return sprwriter::png(imageSize, imageSize, colour); }

std::string loggedBy(const std::function<void()>& function)
{
    testing::internal::CaptureStdout();
    function();
    return testing::internal::GetCapturedStdout();
}
