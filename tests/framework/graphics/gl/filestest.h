#pragma once

// GL tests that read files through the resource manager from a temporary folder.
#include "framework/core/physfs_fixture.h"
#include "glfixture.h"

#include <string>

class GlFilesTest : public testfs::PhysFsTest
{
protected:
    void SetUp() override
    {
        testfs::PhysFsTest::SetUp();
        useTestContext();
        mount(m_root.path() / "data");
    }
    void TearDown() override
    {
        finishGlTest();
        testfs::PhysFsTest::TearDown();
    }

    // Writes a file under the mounted folder; name is relative to its root.
    void write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = m_root.path() / "data" / name;
        std::filesystem::create_directories(path.parent_path());
        testfs::writeFile(path, bytes);
    }
};
