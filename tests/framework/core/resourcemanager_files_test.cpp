/*
 * Checks how a ResourceManager resolves, reads, decodes, lists and writes files, with real folders
 * on disk reached through PhysFS. Most input is written straight to disk below m_work, and written
 * files are compared on disk as well, so the manager does not vouch for its own work. Two small
 * decoders take the place of real decryption: one recognises text markers, the other holds a read
 * open while a second thread works. The first file loaded through a decoder settles the encrypted
 * or the plain mode, so in the mode tests the order of the loads is part of what is tested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include <physfs.h>

#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>

#include "physfs_fixture.h"
#include "support/gzipwriter.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

namespace {

// Decodes files that begin with "AES:" and buffers that begin with "ENC3"; an
// ENC3 buffer settles the checksum mask to 7.
class MarkerDecoder : public DataDecoder
{
public:
    // Treats a path containing ".part" as numbered pieces and joins them from 1 up to the first
    // missing number: for /data/big.bin.part it appends part1 and part2 and stops at part3. Text
    // is appended to out, so pieces read before one without the marker stay there when the result
    // is false. Finding no piece at all counts as success.
    bool decryptFile(const std::string& path, std::string& out, bool partMode) override
    {
        // The name of a piece contains ".part" too; partMode keeps the inner call from searching
        // for pieces of a piece.
        if(!partMode && path.find(".part") != std::string::npos) {
            for(int part = 1;; ++part) {
                const std::string name = path + std::to_string(part);
                if(!PHYSFS_exists(name.c_str()))
                    return true;
                if(!decryptFile(name, out, true))
                    return false;
            }
        }
        PHYSFS_File* file = PHYSFS_openRead(path.c_str());
        // The exception keeps a missing file apart from a false result, which means that the file
        // exists but has no marker.
        if(!file)
            stdext::throw_exception("unable to open file '" + path + "': missing");
        std::string bytes(size_t(PHYSFS_fileLength(file)), '\0');
        PHYSFS_readBytes(file, bytes.data(), bytes.size());
        PHYSFS_close(file);
        if(!bytes.starts_with("AES:"))
            return false;
        out += bytes.substr(4);
        return true;
    }

    // A buffer under 5 bytes is accepted unchanged, so the marker counts only when at least one
    // byte follows it. For longer buffers, false means no marker, and the buffer and the mask are
    // left alone.
    bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask) override
    {
        if(buffer.size() < 5)
            return true;
        if(!buffer.starts_with("ENC3"))
            return false;
        uint32_t unset = 0;
        // The exchange stores 7 only while the mask is still 0, so a mask settled earlier, perhaps
        // by another thread, is kept.
        checksumMask.compare_exchange_strong(unset, 7);
        buffer.erase(0, 4);
        return true;
    }
};

// Finds no file in the AES form; its first read of "/slow.lua" waits inside
// the decoder until released.
class HeldDecoder : public DataDecoder
{
public:
    // Announces its arrival, then sleeps. The wait gives up the mutex meanwhile, which is what
    // lets waitUntilEntered() and release() take it. m_released is never set back, so a later read
    // of the same path does not stop.
    bool decryptFile(const std::string& path, std::string&, bool) override
    {
        if(path == "/slow.lua") {
            std::unique_lock lock(m_mutex);
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        return false;
    }
    bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>&) override { return buffer.size() < 5; }

    // The flag is tested under the lock, so it does not matter who comes first: if the reader has
    // already notified, m_entered is true and the call returns at once.
    void waitUntilEntered()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    // Serves both directions, entry and release, so each wait checks its own flag and wakes are
    // sent to all waiters.
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

} // namespace

// GoogleTest builds a new object of this class for each test, so no decoder, layout, mode or
// checksum mask carries over from one test to the next.
class ResourceFiles : public testfs::PhysFsTest
{
protected:
    void SetUp() override
    {
        // Must come first: m_root and m_xdg, used below and in writeDir(), belong to the base
        // class.
        testfs::PhysFsTest::SetUp();
        // A failure here is fatal, and GoogleTest then skips the test body instead of running it
        // without a write directory.
        ASSERT_TRUE(m_resources.setupWriteDir("Velda", "velda"));
        m_work = m_root.path() / "work";
        mount(m_work);
    }

    // The path is relative to the mounted folder: put("data/x.png", ...) is /data/x.png to the
    // manager.
    void put(const std::string& path, const std::string& bytes) { testfs::writeFile(m_work / path, bytes); }
    // Reads search this folder as well as m_work, which lets the listing test place one name in
    // two folders.
    std::filesystem::path writeDir() const { return m_xdg / "velda"; }
    void useDecoder() { m_resources.setDataDecoder(std::make_shared<MarkerDecoder>()); }

    ResourceManager m_resources;
    std::filesystem::path m_work;
};

TEST_F(ResourceFiles, ResolvePath)
{
    put("modules/game_x/icons/a.png", "");
    put("icons/root.png", "");
    put("mods/icons/c.png", "");
    put("data/icons/c.png", "");
    put("modules/icons/d.png", "");
    put("data/big.bin.part1", "");
    put("images/a.png", "");
    put("layouts/mobile/images/a.png", "");
    put("layouts/mobile/images/only.png", "");
    put("layouts/mobile/data/x.png", "");
    put("layouts/mobile/x.png", "");
    put("data/x.png", "");

    std::string scriptDir;
    // scriptDir is captured by reference, so the loop changes the folder of the calling script by
    // assigning to it.
    m_resources.setSourcePathProvider([&] { return scriptDir; });
    // A relative path is tried in the script's folder, while "/icons/root.png" ignores that
    // folder. "/big.bin" needs two steps, the /data prefix and the .part suffix, because only
    // /data/big.bin.part1 is on disk. "/a////b" goes from four slashes to two, not to one. With a
    // layout set, a path that exists as given wins, as "/data/x.png" does; "/x.png" does not exist
    // as given, and the layout folder is then preferred to /data.
    const struct {
        std::string script, layout, path, resolved;
    } cases[] = {
        {"modules/game_x", "", "icons/a.png", "/modules/game_x/icons/a.png"},
        {"modules/game_x", "", "/icons/root.png", "/icons/root.png"},
        {"", "", "icons/root.png", "/icons/root.png"},
        {"", "", "icons/c.png", "/mods/icons/c.png"},
        {"", "", "/icons/d.png", "/modules/icons/d.png"},
        {"", "", "/data/big.bin", "/data/big.bin.part"},
        {"", "", "/big.bin", "/data/big.bin.part"},
        {"", "", "/a////b", "/a//b"},
        {"", "", "/missing.txt", "/missing.txt"},
        {"", "mobile", "/images/a.png", "/images/a.png"},
        {"", "mobile", "/images/only.png", "/layouts/mobile/images/only.png"},
        {"", "mobile", "/x.png", "/layouts/mobile/x.png"},
        {"", "mobile", "/data/x.png", "/data/x.png"},
    };
    for(const auto& c : cases) {
        scriptDir = c.script;
        m_resources.setLayout(c.layout);
        EXPECT_EQ(m_resources.resolvePath(c.path), c.resolved) << c.path << " from '" << c.script << "'";
    }
}

TEST_F(ResourceFiles, SetLayout)
{
    put("layouts/mobile/style.vkml", "");
    const struct {
        std::string name, stored;
    } cases[] = {{"Mo/bile", "mobile"}, {"MOBILE", "mobile"}, {"Default", ""}, {"mobile", "mobile"}, {"absent", ""}};
    for(const auto& c : cases) {
        // Starting from "mobile" shows that "Default" and a name without a folder drop the layout
        // set before, and do not merely leave it unset.
        m_resources.setLayout("mobile");
        m_resources.setLayout(c.name);
        EXPECT_EQ(m_resources.getLayout(), c.stored) << c.name;
    }
}

TEST_F(ResourceFiles, ExistenceTests)
{
    put("modules/a.lua", "");
    put("data/big.bin.part1", "");
    auto download = std::make_shared<const std::string>("downloaded");
    // The lookup receives the path without "/downloads": a request for /downloads/file.bin arrives
    // as "/file.bin". A null pointer means that there is no such download.
    m_resources.setDownloadLookup([&](const std::string& path) {
        return path == "/file.bin" ? download : nullptr;
    });

    EXPECT_TRUE(m_resources.fileExists("/modules/a.lua"));
    EXPECT_TRUE(m_resources.fileExists("a.lua"));
    EXPECT_FALSE(m_resources.fileExists("/modules"));
    // Only big.bin.part1 is on disk; a file stored in pieces counts as present under its whole
    // name.
    EXPECT_TRUE(m_resources.fileExists("/data/big.bin"));
    EXPECT_TRUE(m_resources.fileExists("/downloads/file.bin"));
    EXPECT_FALSE(m_resources.fileExists("/downloads/other.bin"));
    EXPECT_TRUE(m_resources.directoryExists("/modules"));
    EXPECT_FALSE(m_resources.directoryExists("/modules/a.lua"));
    EXPECT_TRUE(m_resources.directoryExists("/downloads"));
    EXPECT_EQ(m_resources.loadFile("/downloads/file.bin"), "downloaded");
    EXPECT_EQ(m_resources.readFileContents("/downloads/file.bin"), "downloaded");
}

TEST_F(ResourceFiles, ListingMergesTheSearchPath)
{
    put("shared/b.txt", "");
    put("shared/a.txt", "");
    testfs::writeFile(writeDir() / "shared" / "a.txt", "");
    testfs::writeFile(writeDir() / "shared" / "c.txt", "");
    // a.txt lies in both folders and must appear once, and the names come out sorted whichever
    // folder holds them.
    EXPECT_THAT(m_resources.listDirectoryFiles("/shared"), ElementsAre("a.txt", "b.txt", "c.txt"));
    EXPECT_THAT(m_resources.listDirectoryFiles("/shared", true), ElementsAre("/shared/a.txt", "/shared/b.txt", "/shared/c.txt"));
    EXPECT_THAT(m_resources.listDirectoryFiles("shared", false, true), ElementsAre("a.txt", "b.txt", "c.txt"));
    EXPECT_TRUE(m_resources.listDirectoryFiles("/nowhere").empty());
}

// The type test respects case and needs the dot, so "apng" is no png file. guessFilePath adds the
// extension only where it is absent.
TEST_F(ResourceFiles, FileTypes)
{
    EXPECT_TRUE(m_resources.isFileType("a.png", "png"));
    EXPECT_FALSE(m_resources.isFileType("a.PNG", "png"));
    EXPECT_FALSE(m_resources.isFileType("apng", "png"));
    EXPECT_EQ(m_resources.guessFilePath("a", "png"), "a.png");
    EXPECT_EQ(m_resources.guessFilePath("a.png", "png"), "a.png");
}

TEST_F(ResourceFiles, EncodedFilesAreRecognisedByTheirFirstTenBytes)
{
    // Four marker bytes and five more make nine, one short of the ten that the check needs.
    put("enc9.bin", "ENC3abcde");
    put("enc10.bin", "ENC3abcdef");
    // The literal is split because a hex escape takes in every hex digit that follows, so the
    // digits would otherwise become part of \x08. Three header bytes and seven digits make ten.
    put("gzip.bin", std::string("\x1F\x8B\x08" "1234567", 10));
    put("plain.bin", "plain text file");
    EXPECT_FALSE(m_resources.isEncodedFile("/enc9.bin"));
    EXPECT_TRUE(m_resources.isEncodedFile("/enc10.bin"));
    EXPECT_TRUE(m_resources.isEncodedFile("/gzip.bin"));
    EXPECT_FALSE(m_resources.isEncodedFile("/plain.bin"));
    EXPECT_THAT([&] { m_resources.isEncodedFile("/none.bin"); },
                ThrowsMessage<stdext::exception>(StartsWith("unable to open file '/none.bin': ")));
}

TEST_F(ResourceFiles, WritingGoesToTheWriteDir)
{
    EXPECT_TRUE(m_resources.makeDir("saves/slot1"));
    EXPECT_TRUE(m_resources.writeFileContents("saves/slot1/game.txt", "saved"));
    EXPECT_EQ(testfs::readFile(writeDir() / "saves/slot1/game.txt"), "saved");
    EXPECT_EQ(m_resources.readFileContents("/saves/slot1/game.txt"), "saved");
    EXPECT_TRUE(m_resources.deleteFile("/saves/slot1/game.txt"));
    EXPECT_FALSE(m_resources.fileExists("/saves/slot1/game.txt"));

    // Writing does not create the parent folder; makeDir has to be called first, as above.
    EXPECT_FALSE(m_resources.writeFileContents("nofolder/game.txt", "lost"));
    // A full disk is a failure, not a saved file.
    std::filesystem::create_symlink("/dev/full", writeDir() / "full");
    EXPECT_FALSE(m_resources.writeFileContents("full", std::string(1 << 16, 'x')));
    // PhysFS refuses to change the write directory while a file in it is still open for writing,
    // so this call detects a leaked handle.
    EXPECT_TRUE(PHYSFS_setWriteDir(writeDir().c_str())) << "the failed file left no handle open";

    auto stream = m_resources.createFile("made.bin");
    // The value is stored with its low byte first, so the file must hold 01 02 03 04.
    stream->addU32(0x04030201);
    stream->close();
    EXPECT_EQ(testfs::readFile(writeDir() / "made.bin"), "\x01\x02\x03\x04");
    EXPECT_THAT([&] { m_resources.createFile("nofolder/x"); },
                ThrowsMessage<stdext::exception>(StartsWith("failed to create file 'nofolder/x': ")));
    EXPECT_THAT([&] { m_resources.readFileContents("/none.txt"); },
                ThrowsMessage<stdext::exception>(StartsWith("unable to open file '/none.txt': ")));
}

TEST_F(ResourceFiles, OpenFileGivesStreamsOverMemoryOrTheFile)
{
    // The length is given explicitly because the string would otherwise end at the first zero
    // byte.
    put("data/things.dat", std::string("\x05\x00\x00\x00", 4));
    put("data/packed.dat", gzipwriter::gzip(std::string(100, 'p')));
    for(bool dontCache : {false, true}) {
        auto stream = m_resources.openFile("things.dat", dontCache);
        EXPECT_EQ(stream->name(), "/data/things.dat");
        EXPECT_EQ(stream->getU32(), 5u);
        auto packed = m_resources.openFile("/data/packed.dat", dontCache);
        // This is the size after unpacking, whichever way the stream was opened.
        EXPECT_EQ(packed->size(), 100u);
    }
    EXPECT_THAT([&] { m_resources.openFile("/none.dat", true); },
                ThrowsMessage<stdext::exception>(StartsWith("unable to open file '/none.dat': ")));
}

TEST_F(ResourceFiles, ReadFileStream)
{
    put("doc.vkml", "key: value");
    put("empty.vkml", "");
    std::stringstream text;
    m_resources.readFileStream("/doc.vkml", text);
    EXPECT_EQ(text.str(), "key: value");
    std::string word;
    // Works only if the stream was left at its start with no error or end flag set.
    text >> word;
    EXPECT_EQ(word, "key:");

    std::stringstream empty;
    // Makes the stream throw once its end flag is set, so the exception shows that readFileStream
    // sets that flag.
    empty.exceptions(std::ios::eofbit);
    EXPECT_THROW(m_resources.readFileStream("/empty.vkml", empty), std::ios_base::failure);
}

TEST_F(ResourceFiles, WithoutDecoderEveryFileIsPlain)
{
    put("init.lua", "AES:looks protected");
    put("data/a.lua", "ENC3 not decodable here");
    EXPECT_EQ(m_resources.loadFile("/init.lua"), "AES:looks protected");
    EXPECT_EQ(m_resources.loadFile("/data/a.lua"), "ENC3 not decodable here");
    EXPECT_FALSE(m_resources.isEncrypted());
}

TEST_F(ResourceFiles, FirstFileInAesFormSetsEncryptedMode)
{
    useDecoder();
    put("init.lua", "AES:print('hi')");
    put("config.vkml", "plain settings");
    put("bot/x.lua", "plain bot");
    put("data/big.bin.part1", "AES:first,");
    put("data/big.bin.part2", "AES:second");
    put("modules/m/plain.lua", "print('plain')");

    EXPECT_THAT([&] { m_resources.loadFile("/missing.lua"); },
                ThrowsMessage<stdext::exception>(StartsWith("unable to open file '/missing.lua': ")));
    EXPECT_FALSE(m_resources.isEncrypted()); // a missing file decides nothing

    EXPECT_EQ(m_resources.loadFile("init.lua"), "print('hi')");
    EXPECT_TRUE(m_resources.isEncrypted());
    // Neither this file nor the bot script has the marker, yet both load in the encrypted mode;
    // the script under modules at the end does not.
    EXPECT_EQ(m_resources.loadFile("/config.vkml"), "plain settings");
    EXPECT_EQ(m_resources.loadFile("/bot/x.lua"), "plain bot");
    EXPECT_EQ(m_resources.loadFile("/data/big.bin"), "first,second");
    // An encrypted run always reads from memory, whatever the caller asks.
    EXPECT_EQ(m_resources.openFile("/init.lua", true)->size(), 11u);
    // EXPECT_DEATH runs the load in a child process, so the fatal error does not end the test
    // program.
    EXPECT_DEATH(m_resources.loadFile("/modules/m/plain.lua"), "unable to decrypt file: /modules/m/plain.lua");
}

TEST_F(ResourceFiles, PlainModeDecodesEnc3AndThenRequiresIt)
{
    useDecoder();
    put("init.lua", "print('plain')");
    put("data/big.bin.part1", "AES:first");
    put("modules/m/enc.lua", "ENC3print('decoded')");
    put("modules/m/plain.lua", "print('plain')");
    put("modules/m/readme.txt", "notes");

    EXPECT_EQ(m_resources.loadFile("/init.lua"), "print('plain')");
    EXPECT_FALSE(m_resources.isEncrypted());
    EXPECT_EQ(m_resources.loadFile("/modules/m/plain.lua"), "print('plain')"); // no mask yet
    // The plain mode does not join pieces: it opens the resolved name big.bin.part itself, and no
    // such file exists.
    EXPECT_THAT([&] { m_resources.loadFile("/data/big.bin"); },
                ThrowsMessage<stdext::exception>(StartsWith("unable to open file '/data/big.bin.part': ")));

    EXPECT_EQ(m_resources.loadFile("/modules/m/enc.lua"), "print('decoded')");
    EXPECT_EQ(m_resources.getChecksumMask(), 7u);
    EXPECT_EQ(m_resources.loadFile("/modules/m/readme.txt"), "notes");
    EXPECT_DEATH(m_resources.loadFile("/modules/m/plain.lua"), "unable to decrypt file: /modules/m/plain.lua");
}

TEST_F(ResourceFiles, AReadBegunBeforeTheModeWasDecidedOnAnotherThreadStillSucceeds)
{
    const auto decoder = std::make_shared<HeldDecoder>();
    m_resources.setDataDecoder(decoder);
    put("slow.lua", "slow bytes");
    put("first.lua", "first bytes");

    std::string slow;
    std::thread reader([&] { slow = m_resources.loadFile("/slow.lua"); });
    // Without this wait the main thread could settle the mode before the reader had begun, and the
    // case under test would not arise.
    decoder->waitUntilEntered();
    EXPECT_EQ(m_resources.loadFile("/first.lua"), "first bytes"); // decides the plain mode
    decoder->release();
    // The reader writes slow, so it may be compared only after the join.
    reader.join();
    EXPECT_EQ(slow, "slow bytes");
    EXPECT_FALSE(m_resources.isEncrypted());
}

// A .vkml file may be plain even in the encrypted mode, but when it is read first it still settles
// the plain mode. init.lua then comes back with its marker in place.
TEST_F(ResourceFiles, SkipListedFirstFileSetsPlainMode)
{
    useDecoder();
    put("config.vkml", "settings");
    put("init.lua", "AES:print('hi')");
    EXPECT_EQ(m_resources.loadFile("/config.vkml"), "settings");
    EXPECT_EQ(m_resources.loadFile("/init.lua"), "AES:print('hi')");
    EXPECT_FALSE(m_resources.isEncrypted());
}
