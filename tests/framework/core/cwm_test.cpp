#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <physfs.h>

#include <framework/core/cwm.h>
#include <framework/stdext/exception.h>

#include "cwmpack.h"
#include "physfs_fixture.h"

using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
using ::testing::UnorderedElementsAre;

namespace {

using PackEntry = cwmpack::Entry;

std::string pack(const std::vector<PackEntry>& entries, const std::string& blobs) { return cwmpack::write(entries, blobs); }

FileStreamPtr overMemory(const std::string& bytes) { return stdext::make_shared_object<FileStream>("/pack.cwm", bytes); }

} // namespace

TEST(CwmIndex, ReadsBlobsByName)
{
    const std::string bytes = pack({{0, 3, "a"}, {3, 2, "b"}, {1, 2, "a"}, {5, 0, "empty"}}, "abcde");
    EXPECT_THAT(CWM::readIndexByName(overMemory(bytes)),
                UnorderedElementsAre(Pair("a", "abc"), Pair("b", "de"), Pair("empty", "")));
    EXPECT_TRUE(CWM::readIndexByName(overMemory(pack({}, ""))).empty());
}

TEST(CwmIndex, ReadsBlobsByNumericName)
{
    const std::string bytes = pack({{0, 1, "7"}, {1, 1, "007"}, {2, 2, "12a"}, {0, 1, " -3"}}, "xyzw");
    EXPECT_THAT(CWM::readIndexById(overMemory(bytes)),
                UnorderedElementsAre(Pair(7, "x"), Pair(12, "zw"), Pair(-3, "x")));
}

TEST(CwmIndex, NonNumericNamesEndTheIdRead)
{
    EXPECT_THAT([&] { CWM::readIndexById(overMemory(pack({{0, 1, "a12"}}, "x"))); },
                ThrowsMessage<std::invalid_argument>("invalid stoi argument"));
    EXPECT_THAT([&] { CWM::readIndexById(overMemory(pack({{0, 1, "99999999999"}}, "x"))); },
                ThrowsMessage<std::out_of_range>("stoi argument out of range"));
}

TEST(CwmIndex, BlobsPastTheEnd)
{
    // Over memory a blob that runs past the end delivers nothing; one that starts beyond it cannot be sought.
    EXPECT_THAT(CWM::readIndexByName(overMemory(pack({{1, 4, "long"}}, "abc"))),
                UnorderedElementsAre(Pair("long", std::string(4, '\0'))));
    EXPECT_THAT([&] { CWM::readIndexByName(overMemory(pack({{4, 1, "far"}}, "abc"))); },
                ThrowsMessage<stdext::exception>("in file '/pack.cwm': seek failed"));
    // An index cut short is the stream's read failure.
    const std::string index = pack({{0, 1, "a"}}, "x");
    EXPECT_THAT([&] { CWM::readIndexByName(overMemory(index.substr(0, 7))); },
                ThrowsMessage<stdext::exception>(StartsWith("in file '/pack.cwm': read failed")));
}

class CwmIndexOnDisk : public testfs::PhysFsTest
{
};

TEST_F(CwmIndexOnDisk, BlobPastTheEndOfAFileKeepsZerosAfterWhatWasRead)
{
    testfs::writeFile(m_root.path() / "files" / "pack.cwm", pack({{1, 4, "long"}, {0, 1, "one"}}, "abc"));
    mount(m_root.path() / "files");
    auto stream = stdext::make_shared_object<FileStream>("/pack.cwm", PHYSFS_openRead("/pack.cwm"), false);
    EXPECT_THAT(CWM::readIndexByName(stream),
                UnorderedElementsAre(Pair("long", std::string("bc\0\0", 4)), Pair("one", "a")));
}
