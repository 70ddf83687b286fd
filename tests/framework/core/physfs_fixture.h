#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace testfs {

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder as PhysicsFS and the current directory name it: with a trailing "/".
    std::string dir() const { return m_path.string() + "/"; }

private:
    std::filesystem::path m_path;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// A zip archive of the files, each entry deflated, in name order.
std::string makeZip(const std::map<std::string, std::string>& files);
// Bytes that deflate cannot shrink, to bring archives over a size threshold.
std::string noise(size_t length);

// PhysicsFS started afresh for each test with an empty search path; the
// preference directory lives under a temporary XDG_DATA_HOME, and the current
// directory is a temporary folder of its own.
class PhysFsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Mounts a folder at the root of the search path, in front.
    void mount(const std::filesystem::path& dir);

    TempDir m_root;
    std::filesystem::path m_xdg;
    std::filesystem::path m_cwd;

private:
    std::filesystem::path m_previousCwd;
    std::string m_previousXdg;
    bool m_hadXdg = false;
};

} // namespace testfs
