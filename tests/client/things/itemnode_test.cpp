/*
 * Checks how items are read from and written to the binary nodes of a VKBM map. Reading goes from
 * bytes through a memory stream and a BinaryTree into unserializeItem; writing goes through
 * serializeItem and an OutputBinaryTree back to bytes, which are compared with nodes built by the
 * writer helpers. Faulty input is logged and keeps the attributes read so far, whereas contents
 * that cannot be written throw and leave the stream empty.
 */
#include "client/support/vkbmitemwriter.h"
#include "itemworld.h"
#include "thingstest.h"

#include <client/things/item.h>
#include <framework/core/filestream.h>
#include <framework/stdext/exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace itemworld;
using namespace vkbm;
using ::testing::ThrowsMessage;

namespace {

// The log line is this prefix followed by the text of the error.
const std::string UnserializeError = "ERROR: Failed to unserialize VKBM item: ";

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for(int v : values)
        out += char(v);
    return out;
}

// As the map reader takes an item node: type byte, server id, then the attributes;
// the children of an item with the container attribute are its contents.
ItemPtr readItem(const BinaryTreePtr& node)
{
    // The type byte and the server id have to be consumed in this order, because unserializeItem
    // starts at the first attribute.
    node->getU8();
    const ItemPtr item = Item::createVkb(node->getU16());
    item->unserializeItem(node);
    if(item->getAttributes().has(ItemAttrContainer)) {
        for(const BinaryTreePtr& child : node->getChildren())
            item->addContainerItem(readItem(child));
    }
    return item;
}

ItemPtr readNode(const std::string& nodeBytes) { return readItem(memoryStream(nodeBytes)->getBinaryTree()); }

ItemPtr readAttributes(const std::string& attributes, uint16_t serverId = serverIdOf(Plain))
{
    return readNode(itemNode(serverId, attributes));
}

// The size is taken after serializing, and the stream is moved back to 0 because writing has left
// it at the end.
std::string written(const ItemPtr& item)
{
    const FileStreamPtr stream = memoryStream("");
    item->serializeItem(stdext::make_shared_object<OutputBinaryTree>(stream));
    std::string out(stream->size(), '\0');
    stream->seek(0);
    stream->read(out.data(), uint32_t(out.size()));
    return out;
}

class ItemNodeTest : public testing::Test
{
protected:
    void SetUp() override { load(); }
    void TearDown() override { unload(); }
};

} // namespace

TEST_F(ItemNodeTest, ReadsAttributesUntilTheEnd)
{
    LogLines log;
    const ItemPtr bare = readAttributes("");
    EXPECT_TRUE(bare->getAttributes().empty());
    EXPECT_EQ(bare->getCountOrSubType(), 1);
    EXPECT_EQ(bare->getId(), uint32_t(Plain));

    // Attribute 4 holds 0x2A, 0 in little-endian order, which is 42. The 0 after it ends the list,
    // so neither the unique id 7 nor the invalid attribute 9 behind it is read.
    const ItemPtr ended = readAttributes(bytes({4, 0x2A, 0, 0, 5, 7, 0, 9}));
    EXPECT_EQ(ended->getActionId(), 42);
    EXPECT_EQ(ended->getAttributes().size(), 1u);

    // Data bytes of 253 and up come escaped.
    EXPECT_EQ(readAttributes(bytes({4, 0xFF, 0xFE}))->getActionId(), 0xFEFF);

    // Attributes 15 and 22 both set the count, and the later one wins. Neither is stored among the
    // attributes, which therefore stay empty.
    const ItemPtr counted = readAttributes(bytes({15, 7, 22}) + u16(300));
    EXPECT_EQ(counted->getCountOrSubType(), 300);
    EXPECT_TRUE(counted->getAttributes().empty());
    EXPECT_TRUE(log.lines().empty());
}

// Each case starts with a valid action id 42 and then breaks off: an unknown id, or a payload
// shorter than its attribute needs. The last one announces a string of 5 characters and supplies
// one.
TEST_F(ItemNodeTest, FaultsAreLoggedAndKeepWhatCameBefore)
{
    struct Case
    {
        std::string attributes;
        std::string error;
    } cases[] = {
        {bytes({4, 0x2A, 0, 9, 1}), "invalid item attribute 9"},
        {bytes({4, 0x2A, 0, 5, 1}), "BinaryTree: getU16 failed"},
        {bytes({4, 0x2A, 0, 16, 1, 2}), "BinaryTree: getU32 failed"},
        {bytes({4, 0x2A, 0, 14}), "BinaryTree: getU8 failed"},
        {bytes({4, 0x2A, 0, 6, 5, 0, 'a'}), "BinaryTree: getString failed: string length exceeded buffer size."},
    };
    for(const Case& c : cases) {
        LogLines log;
        const ItemPtr item = readAttributes(c.attributes);
        EXPECT_EQ(item->getActionId(), 42) << c.error;
        EXPECT_EQ(log.lines(), std::vector<std::string>{UnserializeError + c.error});
    }
}

TEST_F(ItemNodeTest, EveryAttributeIdReadsItsPayloadWidth)
{
    const std::string text = vkbm::text("ab");
    // The payload bytes that follow each attribute id, by id. An id missing here is expected to be
    // refused as invalid by the last loop.
    std::map<int, std::string> payloads = {
        {4, u16(1)}, {5, u16(2)}, {10, u16(3)}, {6, text}, {7, text}, {19, text}, {30, text}, {41, text},
        {8, position(1, 2, 3)}, {12, u8(4)}, {15, u8(5)}, {14, u8(6)}, {17, u8(7)}, {42, u8(8)}, {43, u8(9)},
        {22, u16(10)},
    };
    for(int id : {16, 18, 20, 21, 23, 33, 34, 35, 36, 37, 38, 39, 128})
        payloads[id] = u32(0x01020304);

    // Each payload followed by a unique id: a wrong width would misread it or fail.
    for(const auto& [id, payload] : payloads) {
        LogLines log;
        // If the payload were read too short or too long, the 5 would not be taken as an attribute
        // id and 777 would not arrive. For id 5 itself the second value replaces the first.
        const ItemPtr item = readAttributes(u8(uint8_t(id)) + payload + u8(5) + u16(777));
        EXPECT_EQ(item->getUniqueId(), 777) << id;
        EXPECT_TRUE(log.lines().empty()) << id;
    }
    const ItemPtr item = readAttributes(u8(8) + position(1, 2, 3) + u8(19) + text + u8(23) + u32(0x01020304));
    EXPECT_EQ(item->getTeleportDestination(), Position(1, 2, 3));
    EXPECT_EQ(item->getAttributes().get<std::string>(19), "ab");
    EXPECT_EQ(item->getAttributes().get<uint32_t>(23), 0x01020304u);

    // Starts at 1 because 0 ends the list. Reading stops at the unknown id, so the four bytes
    // after it cause no second log line.
    for(int id = 1; id < 256; ++id) {
        if(payloads.count(id))
            continue;
        LogLines log;
        readAttributes(u8(uint8_t(id)) + u32(0));
        EXPECT_EQ(log.lines(), std::vector<std::string>{UnserializeError + "invalid item attribute " + std::to_string(id)});
    }
}

TEST_F(ItemNodeTest, WritesTheGoldenBytes)
{
    const ItemPtr stack = Item::createVkb(100);
    stack->setCount(300);
    // 0xFE opens the node and 0xFF closes it; between them are the type byte 6 and server id 100.
    // Attribute 15 has one byte, so 300 becomes 300 - 256 = 44 (0x2C), while attribute 22 carries
    // the full count as 0x2C, 0x01.
    EXPECT_EQ(written(stack), bytes({0xFE, 0x06, 0x64, 0x00, 0x0F, 0x2C, 0x16, 0x2C, 0x01, 0xFF}));

    // Not stackable: attribute 15 is 1; a text on a type that is not writable stays out.
    const ItemPtr plain = Item::createVkb(serverIdOf(Plain));
    plain->setCount(5);
    plain->setText("not on a plain item");
    EXPECT_EQ(written(plain), itemNode(serverIdOf(Plain), bytes({15, 1, 22, 5, 0})));

    const ItemPtr book = Item::createVkb(serverIdOf(Book));
    book->setText("hi");
    EXPECT_EQ(written(book), itemNode(serverIdOf(Book), bytes({15, 1, 22, 1, 0, 6}) + text("hi")));
}

TEST_F(ItemNodeTest, WritesBackWhatItKeeps)
{
    // The attributes come in a different order from the one they are written in, and 16 is read
    // but not written back. The y of 0xFE01 contains a byte that has to be escaped in both
    // directions.
    const std::string kept = u8(14) + u8(9) + u8(10) + u16(0x1234) + u8(16) + u32(5) + u8(8) + position(1000, 0xFE01, 7) +
                             u8(5) + u16(2) + u8(4) + u16(1) + u8(7) + text("gate");
    const ItemPtr item = readAttributes(kept);
    EXPECT_EQ(written(item), itemNode(serverIdOf(Plain), bytes({15, 1, 22, 1, 0, 8}) + position(1000, 0xFE01, 7) + u8(10) +
                                                             u16(0x1234) + u8(14) + u8(9) + u8(4) + u16(1) + u8(5) +
                                                             u16(2) + u8(7) + text("gate")));

    // The invalid position, action and unique id 0 and an empty description are left out.
    item->setTeleportDestination(Position());
    item->setActionId(0);
    item->setUniqueId(0);
    item->setDescription("");
    EXPECT_EQ(written(item), itemNode(serverIdOf(Plain), bytes({15, 1, 22, 1, 0, 10}) + u16(0x1234) + u8(14) + u8(9)));
}

TEST_F(ItemNodeTest, ContainersWriteTheirContentsAsChildren)
{
    const ItemPtr bag = Item::createVkb(serverIdOf(Plain));
    const ItemPtr coins = Item::createVkb(serverIdOf(Stack));
    coins->setCount(3);
    const ItemPtr book = Item::createVkb(serverIdOf(Book));
    book->setText("hi");
    bag->addContainerItem(coins);
    bag->addContainerItem(nullptr);
    bag->addContainerItem(book);

    const std::string bytesWritten = written(bag);
    // The null slot has no child node, so three slots come back as two items. Attribute 23 marks
    // the item as a container; without it readItem would not look at the children.
    EXPECT_EQ(bytesWritten, itemNode(serverIdOf(Plain), bytes({15, 1, 22, 1, 0, 23}) + u32(0),
                                     {itemNode(serverIdOf(Stack), bytes({15, 3, 22, 3, 0})),
                                      itemNode(serverIdOf(Book), bytes({15, 1, 22, 1, 0, 6}) + text("hi"))}));

    const ItemPtr back = readNode(bytesWritten);
    ASSERT_EQ(back->getContainerItems().size(), 2u);
    EXPECT_EQ(back->getContainerItem(0)->getId(), uint32_t(Stack));
    EXPECT_EQ(back->getContainerItem(0)->getCount(), 3);
    EXPECT_EQ(back->getContainerItem(1)->getText(), "hi");
    // Writing the item that was read gives the same bytes, so a further round trip changes
    // nothing.
    EXPECT_EQ(written(back), bytesWritten);
}

TEST_F(ItemNodeTest, TooLongTextsWriteNothing)
{
    const ItemPtr bag = Item::createVkb(serverIdOf(Plain));
    const ItemPtr book = Item::createVkb(serverIdOf(Book));
    bag->addContainerItem(book);
    // 65536 is one more than a 16-bit length can hold. The unary plus turns both lambdas into
    // plain function pointers, giving the list a single element type.
    for(auto set : {+[](Item& i) { i.setText(std::string(65536, 'x')); }, +[](Item& i) { i.setDescription(std::string(65536, 'x')); }}) {
        // Both texts are cleared first, so that just one of them is too long in each pass.
        book->setText("");
        book->setDescription("");
        set(*book);
        const FileStreamPtr stream = memoryStream("");
        const auto out = stdext::make_shared_object<OutputBinaryTree>(stream);
        EXPECT_THAT([&] { bag->serializeItem(out); }, ThrowsMessage<stdext::exception>("too long string"));
        // The long text sits in an inner item, yet not even the bag's opening byte has reached the
        // stream.
        EXPECT_EQ(stream->size(), 0u);
    }
    // A text the writer leaves out does not count.
    const ItemPtr plain = Item::createVkb(serverIdOf(Plain));
    plain->setText(std::string(65536, 'x'));
    EXPECT_EQ(written(plain), itemNode(serverIdOf(Plain), bytes({15, 1, 22, 1, 0})));
}

TEST_F(ItemNodeTest, ContentsNestedBeyondAnyMapFileWriteNothing)
{
    // A chain of bags, each inside the one before: 65 levels are written, 66 are not.
    const ItemPtr top = Item::createVkb(serverIdOf(Plain));
    ItemPtr innermost = top;
    // Starting at 1 counts the top bag as the first level: 64 bags are added, which makes 65.
    for(int level = 1; level < 65; ++level) {
        const ItemPtr inner = Item::createVkb(serverIdOf(Plain));
        innermost->addContainerItem(inner);
        innermost = inner;
    }
    EXPECT_FALSE(written(top).empty());

    innermost->addContainerItem(Item::createVkb(serverIdOf(Plain)));
    const FileStreamPtr stream = memoryStream("");
    const auto out = stdext::make_shared_object<OutputBinaryTree>(stream);
    EXPECT_THAT([&] { top->serializeItem(out); }, ThrowsMessage<stdext::exception>("too deeply nested container items"));
    EXPECT_EQ(stream->size(), 0u);
}
