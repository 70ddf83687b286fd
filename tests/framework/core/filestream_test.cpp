/*
 * Checks the stream that reads and writes binary data either in memory or through a PhysicsFS
 * handle. The parameterised tests run each case on both forms, which must agree on values and on
 * how an error text begins. Others cover what belongs to one form: gzip data inflated on creation,
 * a memory buffer that grows with writes, and handles that must be given up even when closing
 * fails. The growable buffer is also tested alone, since its capacity steps and 32-bit limit
 * decide when a write in memory is refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <physfs.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include <framework/core/binarytree.h>
#include <framework/core/filestream.h>
#include <framework/core/physfserror.h>
#include <framework/stdext/exception.h>

#include "physfs_fixture.h"
#include "support/gzipwriter.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

namespace {

// The name serves only to show up in error texts. Creation may already throw, as it does for
// damaged gzip data.
FileStreamPtr memoryStream(const std::string& bytes) { return stdext::make_shared_object<FileStream>("/mem.bin", bytes); }

// A growable stream over memory: created over no bytes, it reads and writes its data buffer.
FileStreamPtr emptyMemoryStream() { return memoryStream(""); }

} // namespace

enum class StreamKind { Memory, File };

// Both forms of stream must read the same values and fail with the same texts;
// the file form adds PhysicsFS's error text to the file layer's failures.
class FileStreamForms : public testfs::PhysFsTest, public ::testing::WithParamInterface<StreamKind>
{
protected:
    FileStreamPtr open(const std::string& bytes)
    {
        if(GetParam() == StreamKind::Memory)
            return memoryStream(bytes);
        // The file form puts the same bytes on disk and opens them under the same name, so both
        // forms report errors for '/mem.bin'.
        testfs::writeFile(m_root.path() / "files" / "mem.bin", bytes);
        mount(m_root.path() / "files");
        PHYSFS_File* handle = PHYSFS_openRead("/mem.bin");
        EXPECT_NE(handle, nullptr);
        return stdext::make_shared_object<FileStream>("/mem.bin", handle, false);
    }
};

INSTANTIATE_TEST_SUITE_P(, FileStreamForms, ::testing::Values(StreamKind::Memory, StreamKind::File),
                         [](const auto& info) { return info.param == StreamKind::Memory ? "Memory" : "File"; });

TEST_P(FileStreamForms, ReadsLittleEndianValuesAndStrings)
{
    // The length is given because the zero bytes would end a C string early: 1 + 2 + 4 + 4 + 2 + 3
    // + 2 = 18. The literal is split so that "abc" is not taken as further hex digits of the
    // escape before it. Strings carry a two-byte length in front, here 3 and 0.
    const std::string bytes("\x7F"
                            "\x34\x12"
                            "\x78\x56\x34\x12"
                            "\xFE\xFF\xFF\xFF"
                            "\x03\x00"
                            "abc"
                            "\x00\x00",
                            18);
    auto stream = open(bytes);
    EXPECT_EQ(stream->size(), 18u);
    EXPECT_EQ(stream->getU8(), 0x7F);
    EXPECT_EQ(stream->getU16(), 0x1234);
    EXPECT_EQ(stream->getU32(), 0x12345678u);
    EXPECT_EQ(stream->get32(), -2);
    EXPECT_EQ(stream->getString(), "abc");
    EXPECT_EQ(stream->getString(), "");
    EXPECT_EQ(stream->tell(), 18u);
    // Offset 1 is just behind the first byte, so the 16-bit value is read again.
    stream->seek(1);
    EXPECT_EQ(stream->getU16(), 0x1234);
}

TEST_P(FileStreamForms, ShortReadsFailWithTheStreamName)
{
    auto stream = open(std::string("\x01\x02\x05\x00xyz", 7));
    // One of the 7 bytes is left, but getU16 needs two. The memory form must stay at 6 after the
    // failure; for the file form no position is promised.
    stream->seek(6);
    EXPECT_THAT([&] { stream->getU16(); }, ThrowsMessage<stdext::exception>(StartsWith("in file '/mem.bin': read failed")));
    if(GetParam() == StreamKind::Memory) {
        EXPECT_EQ(stream->tell(), 6u);
    }

    // A string whose bytes are cut off is an error, not a zero-padded success.
    stream->seek(2);
    EXPECT_THAT([&] { stream->getString(); }, ThrowsMessage<stdext::exception>(StartsWith("in file '/mem.bin': read failed")));
}

TEST_P(FileStreamForms, ReadCountsWholeItems)
{
    auto stream = open(std::string(12, 'x'));
    stream->seek(2);
    char buffer[12];
    // From offset 2 there are 10 bytes left, which hold two whole items of 4. The memory form
    // stops behind them at 2 + 8 = 10 and leaves the odd two bytes unread.
    EXPECT_EQ(stream->read(buffer, 4, 3), 2u);
    if(GetParam() == StreamKind::Memory) {
        EXPECT_EQ(stream->tell(), 10u);
    }
}

TEST_P(FileStreamForms, NodeStartIsRequiredForATree)
{
    auto stream = open("\xFF\xFE\x01\xFF");
    // The first byte is 0xFF, not the node start 0xFE, and the error names it as 255. The failed
    // call has consumed it, so the second call begins at 0xFE and gets the tree.
    EXPECT_THAT([&] { stream->getBinaryTree(); },
                ThrowsMessage<stdext::exception>("failed to read node start (getBinaryTree): 255"));
    auto tree = stream->getBinaryTree();
    EXPECT_EQ(tree->getU8(), 1);
}

TEST(FileStream, MemorySeekBoundsHaveNoFileError)
{
    auto stream = memoryStream("0123456789");
    // Seeking to the very end is allowed and one further is not. The messages are compared whole,
    // because the memory form has no PhysicsFS text to add.
    stream->seek(10);
    EXPECT_EQ(stream->tell(), 10u);
    EXPECT_THAT([&] { stream->seek(11); }, ThrowsMessage<stdext::exception>("in file '/mem.bin': seek failed"));
    EXPECT_THAT([&] { stream->getU8(); }, ThrowsMessage<stdext::exception>("in file '/mem.bin': read failed"));
}

TEST_P(FileStreamForms, BytesAheadOnlyInMemory)
{
    auto stream = open("0123456789");
    stream->seek(4);
    // Starts at a value that fits neither form, to show that the call sets it in both.
    uint32_t count = 99;
    const uint8_t* bytes = stream->bytesAhead(count);
    if(GetParam() == StreamKind::File) {
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(count, 0u);
        return;
    }
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), "456789");
    EXPECT_EQ(stream->tell(), 4u) << "nothing is consumed";
    // At the end the count is 0; the pointer returned there is not relied on.
    stream->seek(10);
    stream->bytesAhead(count);
    EXPECT_EQ(count, 0u);
}

TEST(FileStream, GzipIsInflatedOnCreation)
{
    const std::string plain = "hello hello hello hello, gzip world";
    auto stream = memoryStream(gzipwriter::gzip(plain));
    // The size is that of the inflated text, not of the gzip bytes handed in.
    ASSERT_EQ(stream->size(), plain.size());
    std::string out(plain.size(), '\0');
    EXPECT_EQ(stream->read(out.data(), 1, uint32_t(out.size())), plain.size());
    EXPECT_EQ(out, plain);
}

TEST(FileStream, GzipFarLargerThanItsBytesInflatesWhole)
{
    // 1 MiB of one letter is about a thousandth of that compressed
    for(const size_t size : {size_t(1) << 20, (size_t(1) << 20) + 1, size_t(5000)}) {
        // The one different letter at the end shows that the tail arrives too, not only a long
        // enough run of q.
        const std::string plain = std::string(size - 1, 'q') + "!";
        auto stream = memoryStream(gzipwriter::gzip(plain));
        ASSERT_EQ(stream->size(), plain.size());
        std::string out(plain.size(), '\0');
        stream->read(out.data(), 1, uint32_t(out.size()));
        EXPECT_EQ(out, plain);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Exits 0 when the bytes fail as corrupt gzip with no more than 64 MiB of
// address space beyond what the process holds; 3 when they run out of it.
[[noreturn]] void inflateWithin64MiB(const std::string& bytes)
{
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    // Exit code 5 keeps a failed measurement apart from the results below: 2 is a different stream
    // error and 4 means that nothing was thrown.
    if(!statm || std::fscanf(statm, "%ld", &pages) != 1)
        std::_Exit(5);
    std::fclose(statm);
    // statm counts pages, so they are turned into bytes before 64 << 20 = 67108864 are added.
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
    // The hard limit is lowered as well, which an ordinary process cannot undo, so this belongs in
    // the child process of a death test.
    const rlimit address{limit, limit};
    setrlimit(RLIMIT_AS, &address);
    try {
        memoryStream(bytes);
    } catch(const stdext::exception& e) {
        std::_Exit(std::string(e.what()).find("corrupt gzip data") != std::string::npos ? 0 : 2);
    } catch(const std::bad_alloc&) {
        std::_Exit(3);
    }
    std::_Exit(4);
}

TEST(FileStreamDeathTest, AGzipTrailerDoesNotBuyMemory)
{
    // 20 bytes: the magic, no data, a trailer declaring 512 MiB
    const std::string bytes = std::string("\x1F\x8B\x08", 3) + std::string(13, '\0') + std::string("\0\0\0\x20", 4);
    EXPECT_EXIT(inflateWithin64MiB(bytes), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(FileStream, GzipWithImplausibleTrailerIsKeptRaw)
{
    // Declares 4 bytes: doubled, less than the 12 bytes held.
    const std::string bytes("\x1F\x8B\x08\x00\x00\x00\x00\x00\x04\x00\x00\x00", 12);
    auto stream = memoryStream(bytes);
    // 4 doubled is 8, below 12, so the bytes are not taken for gzip: all of them stay, magic
    // included, and there is no error.
    EXPECT_EQ(stream->size(), 12u);
    EXPECT_EQ(stream->getU8(), 0x1F);
}

TEST(FileStream, DamagedGzipIsAnError)
{
    // The plain text has 204 bytes. The trailer's last four bytes hold that size with the lowest
    // byte first, so changing the byte at size - 4 by 10 declares 214 or 194 without a carry.
    const std::string good = gzipwriter::gzip(std::string(200, 'a') + "tail");
    std::string damaged = good;
    damaged[good.size() / 2] ^= 0x55;
    std::string lyingTrailer = good;
    lyingTrailer[good.size() - 4] = char(good[good.size() - 4] + 10); // declares 10 more bytes than it holds
    std::string shortTrailer = good;
    shortTrailer[good.size() - 4] = char(good[good.size() - 4] - 10); // and 10 fewer
    for(const std::string& bytes : {damaged, lyingTrailer, shortTrailer}) {
        EXPECT_THAT([&] { memoryStream(bytes); },
                    ThrowsMessage<stdext::exception>(StartsWith("in file '/mem.bin': ")));
    }
}

TEST(FileStream, WritesToMemoryReadBack)
{
    auto stream = emptyMemoryStream();
    stream->addU8(0xAB);
    stream->addU16(0x1234);
    stream->addU32(0xDEADBEEF);
    stream->addString("node");
    const std::string big(300, 'z'); // beyond the first capacities
    stream->write(big.data(), uint32_t(big.size()));
    // The string takes two bytes for its length and four for its text, which brings the total to
    // 313.
    EXPECT_EQ(stream->size(), 1u + 2 + 4 + 2 + 4 + 300);

    // Reading and writing share one position, which is at the end after the writes.
    stream->seek(0);
    EXPECT_EQ(stream->getU8(), 0xAB);
    EXPECT_EQ(stream->getU16(), 0x1234);
    EXPECT_EQ(stream->getU32(), 0xDEADBEEFu);
    EXPECT_EQ(stream->getString(), "node");
    std::string back(300, '\0');
    // Without a count the 300 is the size of a single item, so a full read returns 1.
    EXPECT_EQ(stream->read(back.data(), 300), 1u);
    EXPECT_EQ(back, big);
}

TEST(FileStream, OrderlyWriteFailures)
{
    auto stream = emptyMemoryStream();
    // The two-byte length can hold 65535 at most. The string is refused before anything is
    // written, so no stray length is left in the stream.
    EXPECT_THAT([&] { stream->addString(std::string(65536, 'x')); },
                ThrowsMessage<stdext::exception>("in file '/mem.bin': too long string"));
    EXPECT_EQ(stream->size(), 0u);

    // flush needs a stream opened for writing on a handle; a memory stream refuses it even though
    // it accepts writes.
    EXPECT_THAT([&] { stream->flush(); }, ThrowsMessage<stdext::exception>("in file '/mem.bin': filestream is not writeable"));

    // After closing, the memory form refuses reads and writes with its usual texts.
    stream->close();
    EXPECT_THAT([&] { stream->addU8(1); }, ThrowsMessage<stdext::exception>("in file '/mem.bin': write failed"));
    EXPECT_THAT([&] { stream->addU32(1); }, ThrowsMessage<stdext::exception>("in file '/mem.bin': write failed"));
    EXPECT_THAT([&] { stream->getU8(); }, ThrowsMessage<stdext::exception>("in file '/mem.bin': read failed"));
}

TEST(GrowableBuffer, GrowsByFourOrExactly)
{
    GrowableBuffer<uint8_t> buffer(64);
    // Capacity is multiplied by four until the size fits: 64 becomes 256 for 65 elements. For 1025
    // it goes from 256 past 1024, one too few, to 4096.
    buffer.grow(65);
    EXPECT_EQ(buffer.capacity(), 256u);
    buffer.grow(1025);
    EXPECT_EQ(buffer.capacity(), 4096u);
    EXPECT_EQ(buffer.size(), 1025u);
    EXPECT_EQ(buffer[1024], 0); // grown elements are defined

    GrowableBuffer<uint8_t> exact(64);
    // With true the capacity becomes just what was asked for, with no spare room.
    exact.grow(100, true);
    EXPECT_EQ(exact.capacity(), 100u);
}

TEST(GrowableBuffer, RefusesCapacitiesBeyond32Bits)
{
    GrowableBuffer<uint8_t> buffer(64);
    buffer.append(7);
    // 64 * 4^12 is the last capacity that fits; the next one does not.
    EXPECT_THROW(buffer.grow(1073741825u), stdext::exception);
    EXPECT_THROW(buffer.grow(uint64_t(1) << 32, true), stdext::exception);
    // A refused growth leaves the size and the contents as they were.
    EXPECT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer[0], 7);
}

TEST(FileStream, HugeMemoryWriteFailsInOrder)
{
    auto stream = emptyMemoryStream();
    // With one byte already held, UINT32_MAX more makes 2^32, which would wrap to 0 in 32 bits.
    stream->addU8(1);
    // The source is a single byte, so the refusal has to come before any copying.
    char byte = 0;
    EXPECT_THAT([&] { stream->write(&byte, UINT32_MAX); }, ThrowsMessage<stdext::exception>("in file '/mem.bin': write failed"));
}

// Gives the tests of real handles the PhysicsFS set-up without running them once per stream form.
class FileStreamOnDisk : public testfs::PhysFsTest
{
};

TEST_F(FileStreamOnDisk, WritesThroughAHandle)
{
    const auto dir = m_root.path() / "write";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(PHYSFS_setWriteDir(dir.c_str()));
    {
        // The inner block destroys the stream, and so closes the handle, before the file is read
        // back.
        auto stream = stdext::make_shared_object<FileStream>("out.bin", PHYSFS_openWrite("out.bin"), true);
        stream->addU8(1);
        stream->addU16(0x0302);
        stream->addU32(0x07060504);
        stream->addString("ab");
        stream->flush();
    }
    // The values were picked so that little-endian order gives 01 to 07 in sequence; then come the
    // length 2 and "ab", 11 bytes in all. The literal is split so that "ab" is not read as hex
    // digits.
    EXPECT_EQ(testfs::readFile(dir / "out.bin"), std::string("\x01\x02\x03\x04\x05\x06\x07\x02\x00" "ab", 11));
}

TEST_F(FileStreamOnDisk, ShortWriteCarriesTheFileError)
{
    const auto dir = m_root.path() / "write";
    std::filesystem::create_directories(dir);
    // /dev/full can be opened but answers each write with "no space left", so the link gives a
    // disk that is full on demand.
    std::filesystem::create_symlink("/dev/full", dir / "full");
    ASSERT_TRUE(PHYSFS_setWriteDir(dir.c_str()));
    PHYSFS_File* handle = PHYSFS_openWrite("full");
    ASSERT_NE(handle, nullptr);
    auto stream = stdext::make_shared_object<FileStream>("full", handle, true);
    const std::string block(1 << 16, 'x');
    // Unlike in memory, the message goes on after "write failed: " with the reason from the file
    // layer, whose wording is not compared.
    EXPECT_THAT([&] { stream->write(block.data(), uint32_t(block.size())); },
                ThrowsMessage<stdext::exception>(StartsWith("in file 'full': write failed: ")));
}

// A write that the disk refuses: the stream must not keep PhysicsFS's handle,
// or the write directory could never change again.
TEST_F(FileStreamOnDisk, AFailedCloseLetsGoOfTheHandle)
{
    const auto dir = m_root.path() / "write";
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("/dev/full", dir / "full");
    const std::string block(16, 'x');
    // The handle is given up in two ways: close() throws, while the destructor must not and logs
    // the loss instead.
    for(const bool explicitClose : {true, false}) {
        ASSERT_TRUE(PHYSFS_setWriteDir(dir.c_str()));
        PHYSFS_File* handle = PHYSFS_openWrite("full");
        ASSERT_NE(handle, nullptr);
        auto stream = stdext::make_shared_object<FileStream>("full", handle, true);
        EXPECT_THROW(stream->write(block.data(), uint32_t(block.size())), stdext::exception);
        if(explicitClose) {
            EXPECT_THAT([&] { stream->close(); },
                        ThrowsMessage<stdext::exception>(StartsWith("in file 'full': close failed, what was written may be lost: ")));
            // The failed close has already let go of the handle, so a second one has nothing to do
            // and does not throw.
            EXPECT_NO_THROW(stream->close()) << "closed once";
        } else {
            // Capturing starts before the reset, because the message is printed while the stream
            // is destroyed.
            testing::internal::CaptureStdout();
            stream.reset();
            EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("in file 'full': close failed")) << "the loss is logged";
        }
        // PhysicsFS refuses a new write directory while a file is open for writing, so success
        // here shows that the handle is gone. The next pass sets the directory back.
        EXPECT_TRUE(PHYSFS_setWriteDir(m_root.path().c_str())) << physfsError();
    }
}

TEST_F(FileStreamOnDisk, StreamOutlivingPhysFsLeavesItsHandleAlone)
{
    testfs::writeFile(m_root.path() / "files" / "a.bin", "abc");
    mount(m_root.path() / "files");
    auto stream = stdext::make_shared_object<FileStream>("/a.bin", PHYSFS_openRead("/a.bin"), false);
    PHYSFS_deinit(); // frees the handle; closing it now would touch freed memory
    // Destroying the stream is the step under test: it has to notice that PhysicsFS is down and
    // skip the close.
    stream.reset();
    // Starts PhysicsFS again, so that it is running at the end as it was at the beginning.
    ASSERT_TRUE(PHYSFS_init(nullptr));
}
