/*
 * Checks how CWM turns a pack, an index of offset, size and name followed by a blob area, into a
 * map from name or number to bytes. Packs are described as entry lists, written to bytes by
 * cwmpack and read back through a FileStream over memory, or once through a file mounted in
 * PhysFS. The cases cover repeated keys, names that are not numbers, entries reaching past the
 * end, and the memory used when many entries name the same bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include <physfs.h>

#include <framework/core/cwm.h>
#include <framework/stdext/exception.h>

#include "cwmpack.h"
#include "physfs_fixture.h"
#include "support/heapwatch.h"

using ::testing::Pair;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
using ::testing::UnorderedElementsAre;

namespace {

using PackEntry = cwmpack::Entry;

// Offsets count from the start of the blob area, not of the pack, and nothing is checked, so a
// test can describe entries that point outside it.
std::string pack(const std::vector<PackEntry>& entries, const std::string& blobs) { return cwmpack::write(entries, blobs); }

// The name given here is the one that turns up in log lines and exception messages, which the
// tests match.
FileStreamPtr overMemory(const std::string& bytes) { return stdext::make_shared_object<FileStream>("/pack.cwm", bytes); }

} // namespace

TEST(CwmIndex, ReadsBlobsByName)
{
    // The name "a" appears twice and the first entry wins: offset 0, size 3 gives "abc", and the
    // later "bc" is ignored.
    const std::string bytes = pack({{0, 3, "a"}, {3, 2, "b"}, {1, 2, "a"}, {5, 0, "empty"}}, "abcde");
    EXPECT_THAT(CWM::readIndexByName(overMemory(bytes)),
                UnorderedElementsAre(Pair("a", "abc"), Pair("b", "de"), Pair("empty", "")));
    EXPECT_TRUE(CWM::readIndexByName(overMemory(pack({}, ""))).empty());
}

TEST(CwmIndex, ReadsBlobsByNumericName)
{
    // Names are read as stoi reads them: leading spaces are skipped and reading stops at the first
    // non-digit, so "12a" is 12. "7" and "007" are the same key, and the first one keeps it.
    const std::string bytes = pack({{0, 1, "7"}, {1, 1, "007"}, {2, 2, "12a"}, {0, 1, " -3"}}, "xyzw");
    EXPECT_THAT(CWM::readIndexById(overMemory(bytes)),
                UnorderedElementsAre(Pair(7, "x"), Pair(12, "zw"), Pair(-3, "x")));
}

TEST(CwmIndex, NonNumericNamesEndTheIdRead)
{
    EXPECT_THAT([&] { CWM::readIndexById(overMemory(pack({{0, 1, "a12"}}, "x"))); },
                ThrowsMessage<std::invalid_argument>("invalid stoi argument"));
    // The name is all digits but too large for an int, which raises a different exception from a
    // name without a number.
    EXPECT_THAT([&] { CWM::readIndexById(overMemory(pack({{0, 1, "99999999999"}}, "x"))); },
                ThrowsMessage<std::out_of_range>("stoi argument out of range"));
}

TEST(CwmIndex, DamagedOrTruncatedPacksKeepTheWholeEntries)
{
    struct Case {
        const char* what;
        std::vector<PackEntry> entries;
        std::vector<std::string> kept;
    };
    // Each blob area is the three bytes "abc", so offset 1 with size 4 would end at 5 and is
    // dropped. In the second case, adding the length of the index to offset 0xFFFFFFF0 would wrap
    // in 32 bits and could seem to fit. In the last, a dropped entry must not occupy its name.
    const std::vector<Case> cases = {
        {"a blob cut by the end of the pack", {{0, 1, "one"}, {1, 4, "long"}}, {"one"}},
        {"a damaged size asks for 4 GiB", {{0xFFFFFFF0u, 1, "far"}, {0, 0xFFFFFFFFu, "huge"}, {2, 1, "three"}}, {"three"}},
        {"a blob starting past the end", {{4, 1, "far"}, {0, 3, "all"}}, {"all"}},
        {"a cut first entry leaves its key to a later whole one", {{2, 2, "a"}, {0, 1, "a"}}, {"a"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        const auto blobs = CWM::readIndexByName(overMemory(pack(c.entries, "abc")));
        const std::string log = testing::internal::GetCapturedStdout();
        std::vector<std::string> kept;
        for(const auto& [name, blob] : blobs)
            kept.push_back(name);
        EXPECT_THAT(kept, testing::UnorderedElementsAreArray(c.kept));
        EXPECT_THAT(log, testing::HasSubstr("in file '/pack.cwm': pack truncated"));
    }
    EXPECT_THAT(CWM::readIndexByName(overMemory(pack({{0, 1, "one"}, {1, 4, "long"}}, "abc"))),
                UnorderedElementsAre(Pair("one", "a")));
    // An index cut short is the stream's read failure.
    const std::string index = pack({{0, 1, "a"}}, "x");
    // Seven bytes hold the four-byte count and three of the first offset's four bytes. A cut index
    // throws, while a cut blob is only logged and skipped.
    EXPECT_THAT([&] { CWM::readIndexByName(overMemory(index.substr(0, 7))); },
                ThrowsMessage<stdext::exception>(StartsWith("in file '/pack.cwm': read failed")));
}

class CwmIndexOnDisk : public testfs::PhysFsTest
{
};

TEST_F(CwmIndexOnDisk, TruncatedFileKeepsTheEntriesReadWhole)
{
    // The entry that doesn't fit comes first, so the test also shows that reading goes on with the
    // ones after it.
    testfs::writeFile(m_root.path() / "files" / "pack.cwm", pack({{1, 4, "long"}, {0, 1, "one"}, {1, 2, "two"}}, "abc"));
    mount(m_root.path() / "files");
    auto stream = stdext::make_shared_object<FileStream>("/pack.cwm", PHYSFS_openRead("/pack.cwm"), false);
    testing::internal::CaptureStdout();
    EXPECT_THAT(CWM::readIndexByName(stream), UnorderedElementsAre(Pair("one", "a"), Pair("two", "bc")));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("entry 'long'"));
}

TEST(CwmIndex, EntriesNamingTheSameBytesShareThem)
{
    // 5,000 entries over one 200 KB range, and as many over ranges that overlap it.
    const std::string area(200000, 'b');
    std::vector<PackEntry> entries;
    for(uint32_t i = 0; i < 5000; ++i)
        entries.push_back({0, uint32_t(area.size()), std::to_string(i)});
    // Each range starts one byte later and ends at the end of the area, so key 5010 has offset 10
    // and lacks the first 10 bytes.
    for(uint32_t i = 0; i < 5000; ++i)
        entries.push_back({i, uint32_t(area.size()) - i, std::to_string(5000 + i)});
    const std::string bytes = pack(entries, area);
    // A pack's read holds the pack, its blob area once, and the index.
    const uint64_t bound = 8 * uint64_t(bytes.size());
    for(const bool byId : {false, true}) {
        SCOPED_TRACE(byId ? "by id" : "by name");
        size_t count = 0;
        // The stream and the map are created inside the measured call, so both count towards the
        // peak.
        const uint64_t peak = heapwatch::peakOf([&] {
            const FileStreamPtr stream = overMemory(bytes);
            if(byId) {
                const auto blobs = CWM::readIndexById(stream);
                count = blobs.size();
                EXPECT_EQ(blobs.at(3), area);
                // Equal data pointers prove that the two entries share storage and don't merely
                // hold equal bytes.
                EXPECT_EQ(blobs.at(4999).data(), blobs.at(3).data());
                EXPECT_EQ(blobs.at(9999), area.substr(4999));
            } else {
                const auto blobs = CWM::readIndexByName(stream);
                count = blobs.size();
                EXPECT_EQ(blobs.at("3"), area);
                EXPECT_EQ(blobs.at("5010").size(), area.size() - 10);
            }
        });
        EXPECT_EQ(count, 10000u);
        EXPECT_LT(peak, bound) << "pack of " << bytes.size() << " bytes";
    }
}
