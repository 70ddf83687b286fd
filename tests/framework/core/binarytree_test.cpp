/*
 * Checks the binary tree format in both directions, written by OutputBinaryTree and read by
 * BinaryTree. In the bytes 254 opens a node, 255 closes it, and 253 goes before a data byte that
 * equals one of these three. Most tests use streams in memory, built from literal bytes or written
 * and then rewound with seek(0); the last one goes through PhysFS to a file on disk. Failed reads
 * are checked by their message and by what can still be read afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <physfs.h>

#include <framework/core/binarytree.h>
#include <framework/stdext/exception.h>

#include "binarytreesample.h"
#include "physfs_fixture.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

namespace {

// Takes ints so that values above 127 can be listed without a cast; zero bytes are kept too.
std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for(int v : values)
        bytes += char(v);
    return bytes;
}

// The name given here is the one quoted in the errors that the truncation test expects.
FileStreamPtr streamOver(const std::string& bytes) { return stdext::make_shared_object<FileStream>("/tree.bin", bytes); }

FileStreamPtr writtenStream() { return stdext::make_shared_object<FileStream>("/tree.bin", std::string()); }

// Leaves the stream at its end, so a caller that wants to read the tree must seek back to 0 first.
std::string contentsOf(const FileStreamPtr& stream)
{
    std::string bytes(stream->size(), '\0');
    stream->seek(0);
    stream->read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

void writeSample(OutputBinaryTree& out) { writeSampleTree(out); }

void checkSample(const BinaryTreePtr& root)
{
    EXPECT_EQ(root->getU8(), 0); // the type
    EXPECT_EQ(root->getU8(), 0xFE);
    EXPECT_EQ(root->getU16(), 0xFDFF);
    EXPECT_EQ(root->getU32(), 0xFFFEFD01u);
    EXPECT_EQ(root->getString(), "\xFF\xFE" "ab");
    // Written after the child was closed, yet it follows the string directly, because a node's own
    // data skips its children.
    EXPECT_EQ(root->getU8(), 9);
    auto children = root->getChildren();
    ASSERT_EQ(children.size(), 1u);
    // The child's type is itself a marker value, so it is escaped like data.
    EXPECT_EQ(children[0]->getU8(), 0xFD);
    EXPECT_EQ(children[0]->getU16(), 0x01FE);
    EXPECT_EQ(children[0]->getU16(), 300);
    EXPECT_EQ(children[0]->getU8(), 7);
    // The type and the position take 1 + 2 + 2 + 1 = 6 bytes, all read by now.
    EXPECT_THAT([&] { children[0]->getU8(); }, ThrowsMessage<stdext::exception>("BinaryTree: getU8 failed"));
}

} // namespace

TEST(BinaryTree, EscapesOnlyTheMarkerBytes)
{
    auto stream = writtenStream();
    OutputBinaryTree out(stream);
    out.startNode(255);
    out.addU8(7);
    out.addU8(254);
    out.addU8(252);
    out.endNode();
    // The type 255 and the data byte 254 each get a 253 in front; 252, just below the markers,
    // does not.
    EXPECT_EQ(contentsOf(stream), bytesOf({254, 253, 255, 7, 253, 254, 252, 255}));

    stream->seek(0);
    auto node = stream->getBinaryTree();
    EXPECT_EQ(node->getU8(), 255);
    EXPECT_EQ(node->getU8(), 7);
    EXPECT_EQ(node->getU8(), 254);
    EXPECT_TRUE(node->getChildren().empty());
}

TEST(BinaryTree, WrittenTreeReadsBack)
{
    auto stream = writtenStream();
    OutputBinaryTree out(stream);
    writeSample(out);
    stream->seek(0);
    checkSample(stream->getBinaryTree());
}

TEST(BinaryTree, OwnDataLeavesChildrenOut)
{
    // The root owns 1, 2 and 3, and the child 5 and 255. In 253, 255, 255 the first 255 is escaped
    // data and the second closes the child.
    auto stream = streamOver(bytesOf({254, 1, 2, 254, 5, 253, 255, 255, 3, 255}));
    auto node = stream->getBinaryTree();
    EXPECT_EQ(node->getU8(), 1);
    EXPECT_EQ(node->getU8(), 2);
    EXPECT_EQ(node->getU8(), 3);
    auto children = node->getChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->getU8(), 5);
    EXPECT_EQ(children[0]->getU8(), 255);
    // Reading the parent again after the stream has moved still finds its own data.
    node->skip(0);
    EXPECT_THAT([&] { node->getU8(); }, ThrowsMessage<stdext::exception>("BinaryTree: getU8 failed"));
}

TEST(BinaryTree, ReadPositionAndDataLengthCountUnescapedOwnBytes)
{
    // Own data: 1, 253, 2, 255 (two of them escaped), a child left out, then 3.
    auto stream = streamOver(bytesOf({254, 1, 253, 253, 2, 254, 7, 7, 255, 253, 255, 3, 255}));
    auto node = stream->getBinaryTree();
    EXPECT_EQ(node->tell(), 0u);
    // The five are 1, 253, 2, 255 and 3; neither the escapes nor the child's bytes count.
    EXPECT_EQ(node->size(), 5u);
    node->getU16();
    EXPECT_EQ(node->tell(), 2u);
    // 2 + 3 = 5, so skipping exactly to the end is allowed.
    node->skip(3);
    EXPECT_EQ(node->tell(), node->size());
    EXPECT_THROW(node->getU8(), stdext::exception);
    EXPECT_EQ(node->tell(), 5u);
}

TEST(BinaryTree, ExhaustedDataFailsAndKeepsPosition)
{
    struct Case {
        std::string data;
        std::function<void(BinaryTree&)> read;
        std::string error;
        int nextByte = -1; // what a read after the failure gives
    };
    // A failed getString() leaves its two length bytes read, so 65 comes next, while a failed
    // getU16(), getU32() or skip() moves nothing and 1 comes next. An empty error means the read
    // must succeed.
    const std::vector<Case> cases = {
        {bytesOf({2, 0, 65, 66}), [](BinaryTree& t) { EXPECT_EQ(t.getString(), "AB"); }, ""},
        {bytesOf({3, 0, 65, 66}), [](BinaryTree& t) { t.getString(); },
         "BinaryTree: getString failed: string length exceeded buffer size.", 65},
        {bytesOf({1}), [](BinaryTree& t) { t.getU16(); }, "BinaryTree: getU16 failed", 1},
        {bytesOf({1, 2, 3}), [](BinaryTree& t) { t.getU32(); }, "BinaryTree: getU32 failed", 1},
        {bytesOf({1, 2, 3}), [](BinaryTree& t) { t.skip(4); }, "BinaryTree: seek failed", 1},
        {bytesOf({1, 2, 3}), [](BinaryTree& t) { t.skip(3); }, ""},
        {bytesOf({5, 250}), [](BinaryTree& t) { EXPECT_EQ(t.getPoint(), Point(5, 250)); }, ""},
        // The first coordinate's byte stays read when the second is missing.
        {bytesOf({5}), [](BinaryTree& t) { t.getPoint(); }, "BinaryTree: getU8 failed", -1},
    };
    for(const Case& c : cases) {
        // The data goes in without escaping, so a case must not use the bytes 253 to 255.
        auto stream = streamOver(bytesOf({254}) + c.data + bytesOf({255}));
        auto tree = stream->getBinaryTree();
        if(c.error.empty()) {
            c.read(*tree);
        } else {
            EXPECT_THAT([&] { c.read(*tree); }, ThrowsMessage<stdext::exception>(c.error));
            if(c.nextByte >= 0) {
                EXPECT_EQ(tree->getU8(), c.nextByte) << c.error;
            } else {
                EXPECT_THROW(tree->getU8(), stdext::exception);
            }
        }
    }
}

TEST(BinaryTree, TruncatedFileFailsInTheStream)
{
    // The bytes stop in the root's data, inside an open child, and right after an escape.
    for(const std::string& bytes : {bytesOf({254, 1, 2}), bytesOf({254, 1, 254, 3}), bytesOf({254, 1, 253})}) {
        auto stream = streamOver(bytes);
        // This succeeds even on a cut-off file. The missing end is found at the first read, which
        // fails although byte 1 is there, because the node is read through to its end.
        auto tree = stream->getBinaryTree();
        EXPECT_THAT([&] { tree->getU8(); }, ThrowsMessage<stdext::exception>("in file '/tree.bin': read failed"));
        EXPECT_THAT([&] { tree->getChildren(); }, ThrowsMessage<stdext::exception>("in file '/tree.bin': read failed"));
    }
}

TEST(BinaryTree, DeepNestingDoesNotExhaustTheStack)
{
    const int depth = 1'000'000;
    // Each of the million nodes lies inside the one before, so finding the root's end with one
    // call per level would need a million stack frames.
    std::string bytes = bytesOf({254, 42}) + std::string(depth, char(254)) + std::string(depth, char(255)) + bytesOf({255});
    auto stream = streamOver(bytes);
    auto root = stream->getBinaryTree();
    EXPECT_EQ(root->getU8(), 42);
    EXPECT_EQ(root->getChildren().size(), 1u);
}

TEST(BinaryTree, StringLengthLimit)
{
    auto stream = writtenStream();
    OutputBinaryTree out(stream);
    out.addString(std::string(65535, 'a'));
    // Two length bytes, two escapes and 65535 characters make 65539.
    EXPECT_EQ(stream->size(), 65539u); // the length 0xFFFF is escaped
    EXPECT_THAT([&] { out.addString(std::string(65536, 'a')); }, ThrowsMessage<stdext::exception>("too long string"));
    // The refused string has left nothing behind, not even its length.
    EXPECT_EQ(stream->size(), 65539u);
}

// A fixture needs a suite name of its own, as GoogleTest does not let TEST and TEST_F share one.
class BinaryTreeOnDisk : public testfs::PhysFsTest
{
};

TEST_F(BinaryTreeOnDisk, TreeWrittenToAFileReadsBackFromTheFile)
{
    const auto dir = m_root.path() / "write";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(PHYSFS_setWriteDir(dir.c_str()));
    // PhysFS writes to the write directory but reads through its search path, so the directory has
    // to be in both.
    mount(dir);
    {
        // The inner block lets go of the writing stream before the file is opened for reading.
        auto stream = stdext::make_shared_object<FileStream>("tree.bin", PHYSFS_openWrite("tree.bin"), true);
        OutputBinaryTree out(stream);
        writeSample(out);
    }
    auto stream = stdext::make_shared_object<FileStream>("/tree.bin", PHYSFS_openRead("/tree.bin"), false);
    checkSample(stream->getBinaryTree());
}
