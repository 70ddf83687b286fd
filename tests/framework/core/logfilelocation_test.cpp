/*
 * Checks that the log gets a bare name while init.lua or data.zip lies in m_cwd, and otherwise a
 * full path under m_xdg, in a folder that exists once the call returns.
 */
#include "physfs_fixture.h"

#include <framework/core/logfilelocation.h>

#include <gtest/gtest.h>

using LogFileLocation = testfs::PhysFsTest;

TEST_F(LogFileLocation, BesideTheDataOrElseInTheWriteDirectory)
{
    const std::string elsewhere = logFileLocation("Velda", "velda");
    EXPECT_EQ(elsewhere, (m_xdg / "velda" / "velda.log").string());
    EXPECT_TRUE(std::filesystem::is_directory(m_xdg / "velda"));

    for(const char* data : {"init.lua", "data.zip"}) {
        SCOPED_TRACE(data);
        testfs::writeFile(m_cwd / data, "x");
        EXPECT_EQ(logFileLocation("Velda", "velda"), "velda.log");
        std::filesystem::remove(m_cwd / data);
    }
}
