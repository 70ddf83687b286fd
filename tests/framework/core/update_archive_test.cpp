/*
 * Exercises how the resource manager packs and unpacks zip archives, and how an update rebuilds
 * data.zip. The archives are built in memory, some with falsified sizes, and the results are
 * compared as maps from path to bytes. The later tests load data from a data.zip in the current
 * directory, offer signed downloads, call updateData and look at the archive it writes to the
 * write directory. For interrupted updates a forked child is killed at a chosen step, then a
 * second child starts on what the first left on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <set>

#include <fcntl.h>
#include <physfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <framework/core/installjournal.h>

#include <framework/core/ziparchive.h>
#include <framework/stdext/exception.h>

#include "update_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::ThrowsMessage;
using testfs::makeZip;
using testfs::noise;
using testfs::readFile;
using testfs::writeFile;

namespace {

using Files = std::map<std::string, std::string>;

std::string crcText(const std::string& bytes)
{
    // Eight digits and the closing NUL fill the buffer exactly. The zero padding keeps every text
    // eight characters long, so it can be compared with the manager's checksums as a string.
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", unsigned(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))));
    return text;
}

// The archive with every entry's unpacked size, in its directory and its local headers, set to size.
std::string declaringSize(std::string archive, uint32_t size)
{
    // Zip headers store numbers with the low byte first, so the bytes are written one by one and
    // not copied from memory: 200 becomes C8 00 00 00.
    const auto put = [&](size_t at) {
        for(int i = 0; i < 4; ++i)
            archive[at + size_t(i)] = char((size >> (8 * i)) & 0xFF);
    };
    // In a directory record the unpacked size lies 24 bytes after the start of the signature. The
    // search is a plain byte scan, so an archive passed here must not hold the signature inside
    // its packed data.
    for(size_t at = 0; (at = archive.find("PK\x01\x02", at)) != std::string::npos; at += 4)
        put(at + 24);
    // A local header has no "version made by" field, which takes two bytes in the directory
    // record, so the same size lies at 22.
    for(size_t at = 0; (at = archive.find("PK\x03\x04", at)) != std::string::npos; at += 4)
        put(at + 22);
    return archive;
}

using Archives = UpdateTest;

TEST_F(Archives, DecompressRefusesArchivesThatUnpackPastTheLimits)
{
    const uint32_t mib = 1 << 20;
    // 300 MiB is over the 256 MiB one file may have. At 200 MiB each file passes that limit and
    // two make 400 MiB, but the third brings the sum to 600 MiB, over the 512 MiB for all. The
    // last two cases declare sizes within the limits that the real data contradicts: 50000 bytes
    // where 100 are declared, and 100 where 200 are.
    const struct
    {
        std::string archive;
        std::string error;
    } cases[] = {
        {declaringSize(makeZip({{"a", noise(100)}}), 300 * mib), "unpackArchive: /a is 314572800 bytes unpacked, more than 268435456"},
        {declaringSize(makeZip({{"a", "1"}, {"b", "2"}, {"c", noise(100)}}), 200 * mib),
         "unpackArchive: the files are more than 536870912 bytes unpacked"},
        {declaringSize(makeZip({{"a", std::string(50000, 'a')}}), 100),
         "unpackArchive: /a inflates to more than the 100 bytes its directory gives"},
        {declaringSize(makeZip({{"a", noise(100)}}), 200),
         "unpackArchive: the archive is damaged: entry /a is shorter than its directory says (100 of 200 bytes)"},
    };
    for(const auto& c : cases)
        EXPECT_THAT([&] { m_resources.decompressArchive(c.archive); }, ThrowsMessage<stdext::exception>(c.error));

    const std::string three = makeZip({{"a", "1"}, {"b", "2"}, {"c", noise(100)}});
    // Tiny limits passed by the caller test the entry count without building a huge archive. Only
    // the entry limit is set here; the other limits keep their defaults.
    EXPECT_THAT([&] { readZipArchive(three, ZipLimits{.entries = 2}); },
                ThrowsMessage<stdext::exception>("unpackArchive: the archive has 3 entries, more than 2"));
    // The limit is inclusive: three entries pass when three are allowed.
    EXPECT_EQ(readZipArchive(three, ZipLimits{.entries = 3}).size(), 3u);
}

TEST_F(Archives, CreateAndDecompressRoundTrip)
{
    // The binary entry needs the constructor with a length, because its first byte is NUL and a
    // plain literal would give an empty string.
    const Files files{{"/init.lua", "print(1)"}, {"mods/a/b.lua", noise(5000)}, {"bin", std::string("\0\1\2", 3)}};
    const std::string archive = m_resources.createArchive(files);
    // Keys come back with one leading slash whether or not they went in with one.
    EXPECT_EQ(m_resources.decompressArchive(archive),
              (Files{{"/init.lua", "print(1)"}, {"/mods/a/b.lua", noise(5000)}, {"/bin", std::string("\0\1\2", 3)}}));

    // Empty names and empty bytes stay out; "/x" and "x" are one entry, the later key winning.
    EXPECT_EQ(m_resources.createArchive({}), "");
    // The map hands over "/x" before "x", since '/' sorts before letters, so "second" is the value
    // that stays.
    EXPECT_EQ(m_resources.decompressArchive(m_resources.createArchive({{"", "no name"}, {"empty", ""}, {"/x", "first"}, {"x", "second"}})),
              (Files{{"/x", "second"}}));
}

TEST_F(Archives, DecompressNormalisesKeysAndReadsShortTextsAsPaths)
{
    // Covers a backslash as separator, a folder entry, which yields no file, and a name that is
    // already rooted. The noise barely compresses and so keeps the archive from being a short
    // text.
    const std::string archive = makeZip({{"a\\b.txt", "ab"}, {"dir/", ""}, {"/rooted", "r"}, {"padding", noise(100)}});
    EXPECT_THAT(m_resources.decompressArchive(archive),
                ElementsAre(Pair("/a/b.txt", "ab"), Pair("/padding", noise(100)), Pair("/rooted", "r")));

    writeFile(m_root.path() / "data" / "pack.zip", archive);
    mount(m_root.path() / "data");
    // The same method takes this nine-character text as a path and reads the archive through the
    // mounted folder.
    EXPECT_EQ(m_resources.decompressArchive("/pack.zip").at("/a/b.txt"), "ab");

    // A hundred bytes that are no zip are still tried as an archive and not looked up as a path,
    // so the error is about opening the zip.
    EXPECT_THAT([&] { m_resources.decompressArchive(std::string(100, 'z')); },
                ThrowsMessage<stdext::exception>(HasSubstr("unpackArchive: can't open zip from source: ")));
}

TEST_F(Archives, FileChecksumsAreCachedAndSelfChecksumCoversTheProgram)
{
    // The empty answer for a file that does not exist must not be cached, or the next call would
    // miss the file written in between.
    EXPECT_EQ(m_resources.fileChecksum("later.txt"), "");
    writeFile(m_cwd / "later.txt", "hello");
    EXPECT_EQ(m_resources.fileChecksum("later.txt"), "3610a686");
    writeFile(m_cwd / "later.txt", "changed");
    // The bytes have changed, but the checksum is still that of "hello": once computed, it is kept
    // for the name.
    EXPECT_EQ(m_resources.fileChecksum("later.txt"), "3610a686");

    const std::string program = noise(10000);
    writeFile(m_root.path() / "bin" / "morvith", program);
    m_resources.setProgramPath(m_root.path() / "bin" / "morvith");
    EXPECT_EQ(m_resources.selfChecksum(), crcText(program));
}

// Data loaded from "data.zip" in the current directory.
class ArchiveUpdate : public UpdateTest
{
protected:
    // The archive has to lie in the current directory before discoverWorkDir looks for it. The
    // assertions end the set-up if the data did not come from an archive, as the tests below would
    // then check another mode.
    void SetUp() override
    {
        UpdateTest::SetUp();
        writeFile(m_cwd / "data.zip", makeZip({{"init.lua", "old init"}, {"mods/keep.lua", "kept"}, {"big.bin", noise(3000)}}));
        ASSERT_TRUE(m_resources.setupWriteDir("Velda", "velda"));
        ASSERT_TRUE(m_resources.discoverWorkDir());
        ASSERT_TRUE(m_resources.isLoadedFromArchive());
    }

    // Where an update writes its archive, apart from the data.zip that SetUp puts in the current
    // directory. It asks the manager each time, so it needs setupWriteDir to have run.
    std::filesystem::path writtenArchive() const { return std::filesystem::path(m_resources.getWriteDir()) / "data.zip"; }
};

TEST_F(ArchiveUpdate, RebuildsDataZipAndRemountsIt)
{
    // Only init.lua is offered. The other listed files have no download and must be carried over
    // from the mounted data, and the empty name adds nothing.
    offerSigned({{"init.lua", "new init"}});
    m_resources.updateData({"/init.lua", "mods/keep.lua", "big.bin", ""}, true);

    EXPECT_EQ(m_resources.decompressArchive(readFile(writtenArchive())),
              (Files{{"/init.lua", "new init"}, {"/mods/keep.lua", "kept"}, {"/big.bin", noise(3000)}}));
    EXPECT_TRUE(m_resources.isLoadedFromArchive());
    // Read through the mounted data and not from the file on disk, so this shows that the new
    // archive has replaced the old one in the search path.
    EXPECT_EQ(m_resources.readFileContents("/init.lua"), "new init");
    EXPECT_EQ(m_resources.readFileContents("/mods/keep.lua"), "kept");
    EXPECT_THAT(m_resources.filesChecksums(),
                ElementsAre(Pair("/big.bin", crcText(noise(3000))), Pair("/init.lua", crcText("new init")),
                            Pair("/mods/keep.lua", crcText("kept"))));
    EXPECT_FALSE(std::filesystem::exists(writtenArchive().parent_path() / "update.journal.data.zip"));
}

// The next start, in a process of its own: what its log says, and the start-up script it found.
std::pair<std::string, std::string> startAgain(const std::filesystem::path& output)
{
    // PhysFS keeps its state globally for the process, so a second start inside the test would
    // disturb the mounts of m_resources. The fork keeps the two apart, while both see the same
    // disk.
    const pid_t child = fork();
    if(child == 0) {
        const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Redirected before the manager exists, so that whatever it logs to standard output while
        // starting lands in the file.
        dup2(file, STDOUT_FILENO);
        // The child inherits an initialised PhysFS with the test's mounts; starting it anew drops
        // them, as a fresh process would have none.
        PHYSFS_deinit();
        PHYSFS_init(nullptr);
        ResourceManager resources;
        std::string init = "(none)";
        // When either step fails, the text stays "(none)", which matches neither the old nor the
        // new script.
        if(resources.setupWriteDir("Velda", "velda") && resources.discoverWorkDir())
            init = resources.readFileContents("/init.lua");
        // std::endl flushes the stream, which matters because _exit does not flush standard
        // streams. _exit also keeps the child from running the rest of the test program.
        std::cout << "init: " << init << std::endl;
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    const std::string log = readFile(output);
    // Searches from the end, since the log lines come first. The length leaves out the six
    // characters of "init: " and the final newline: for "init: ab\n", nine characters at position
    // 0, it is 9 - 0 - 7 = 2. A child that died before printing gives an empty text.
    const size_t at = log.rfind("init: ");
    return {log, at == std::string::npos ? "" : log.substr(at + 6, log.size() - at - 7)};
}

// The archive only in the write directory, as an earlier update left it; an
// update killed at each change it makes to the disk leaves the old archive or
// the new one, and the next start finds its data and nothing else.
TEST_F(ArchiveUpdate, EveryKillPointLeavesTheOldArchiveOrTheNewOne)
{
    const std::filesystem::path writeDir = m_resources.getWriteDir();
    const std::string old = readFile(m_cwd / "data.zip");
    // With the copy in the current directory gone, the next start can find its data only in the
    // write directory.
    std::filesystem::remove(m_cwd / "data.zip");
    const std::string big = noise(3 << 20); // the archive takes several blocks to write
    offerSigned({{"init.lua", "new init"}, {"big.bin", big}});
    const std::set<std::string> files{"init.lua", "mods/keep.lua", "big.bin"};
    const auto entries = [&] {
        std::vector<std::string> names;
        for(const auto& entry : std::filesystem::directory_iterator(writeDir))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    };

    int kills = 0;
    bool sawOld = false;
    bool sawNew = false;
    // There is no upper bound: each round kills one change later, until an update makes too few
    // changes to be stopped and runs through.
    for(int step = 0;; ++step) {
        SCOPED_TRACE("stopped at step " + std::to_string(step));
        // Puts the old archive back, since an earlier round may have left the new one. Without
        // this a later round could not tell which of them it is looking at.
        writeFile(writeDir / "data.zip", old);
        const bool through = runsThroughUnlessStoppedAt(step, [&] { m_resources.updateData(files, true); });
        const std::string archive = readFile(writeDir / "data.zip");
        // Everything that is not the old archive byte for byte counts as new. A half-written one
        // therefore lands in the check below and fails to unpack to the expected files.
        const bool isNew = archive != old;
        if(isNew) {
            EXPECT_EQ(m_resources.decompressArchive(archive),
                      (Files{{"/init.lua", "new init"}, {"/mods/keep.lua", "kept"}, {"/big.bin", big}}));
        }
        // Runs after the archive has been read, so the verdict on old or new rests on what the
        // kill left and not on anything the start did.
        const auto [log, init] = startAgain(m_root.path() / "start.log");
        EXPECT_EQ(init, isNew ? "new init" : "old init") << log;
        EXPECT_EQ(log.find("Unable to load archive"), std::string::npos) << log;
        EXPECT_THAT(entries(), ElementsAre("data.zip")) << "the start leaves the archive alone";
        sawOld |= !isNew;
        sawNew |= isNew;
        if(through) {
            EXPECT_TRUE(isNew);
            break;
        }
        ++kills;
    }
    // Both outcomes must occur; otherwise the kills would all lie on one side of the moment the
    // new archive takes over.
    EXPECT_TRUE(sawOld && sawNew);
    // Guards against a step hook that is hardly called, with which the loop would end early and
    // prove little.
    EXPECT_GE(kills, 5);
    std::cout << "kill points: " << kills << "\n";
}

TEST_F(ArchiveUpdate, AStartRemovesTheTemporaryFileOfAKilledUpdate)
{
    const std::filesystem::path writeDir = m_resources.getWriteDir();
    // Stands for an archive whose writing was cut off. The intact data.zip from SetUp is still in
    // the current directory, and the start below reads its script from there.
    writeFile(writeDir / "update.journal.data.zip", "cut sh");
    const auto [log, init] = startAgain(m_root.path() / "start.log");
    EXPECT_THAT(log, HasSubstr("An interrupted update of data.zip was undone: the old archive stays"));
    EXPECT_EQ(init, "old init");
    EXPECT_FALSE(std::filesystem::exists(writeDir / "update.journal.data.zip"));
}

// Only the folder that holds the archive is named, once.
TEST_F(ArchiveUpdate, ADamagedArchiveIsReportedOnceWithItsPath)
{
    const std::string zip = readFile(m_cwd / "data.zip");
    std::filesystem::remove(m_cwd / "data.zip");
    // The record that ends a zip without a comment is 22 bytes long, so cutting 30 removes it
    // whole, and the directory can no longer be located.
    writeFile(writtenArchive(), zip.substr(0, zip.size() - 30));
    const auto [log, init] = startAgain(m_root.path() / "start.log");
    const std::string line = "Unable to load archive '" + writtenArchive().string() + "': ";
    EXPECT_THAT(log, HasSubstr(line));
    size_t count = 0;
    // Stepping one past each hit is enough to count every occurrence, as the text cannot overlap
    // itself.
    for(size_t at = 0; (at = log.find("Unable to load archive", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 1u) << log;
}

TEST_F(ArchiveUpdate, WithoutReloadTheMountedDataStays)
{
    offerSigned({{"init.lua", "new init"}});
    // The false asks for no reload: the archive is written, but reads go on using the data mounted
    // at the start.
    m_resources.updateData({"init.lua", "big.bin"}, false);
    EXPECT_TRUE(std::filesystem::exists(writtenArchive()));
    EXPECT_EQ(m_resources.readFileContents("/init.lua"), "old init");
}

TEST_F(ArchiveUpdate, ABadSignatureWritesNoArchive)
{
    offerSigned({{"init.lua", "new init"}});
    // Changed after signing, so manifest and signature are still good and only the hash of this
    // file is wrong.
    m_downloads["init.lua"] = "tampered";
    const std::string log = stdoutOf([&] { m_resources.updateData({"init.lua", "big.bin"}, true); });
    EXPECT_THAT(log, HasSubstr("Update refused, nothing installed: init.lua does not match its hash in update.manifest"));
    EXPECT_FALSE(std::filesystem::exists(writtenArchive()));
    EXPECT_EQ(m_resources.readFileContents("/init.lua"), "old init");
}

TEST_F(Archives, DataCannotBeUpdatedOutsideBothModes)
{
    // A manager that never discovered a work directory is neither loaded from an archive nor
    // flagged as encrypted. The call ends the process, so EXPECT_DEATH runs it in a child.
    ResourceManager plain;
    EXPECT_DEATH(plain.updateData({"init.lua"}, false), "Client can be updated only when running from zip archive");
}

} // namespace
