/*
 * Reads and writes trees of nodes marked by start, end and escape bytes. A reader remembers where
 * its node begins and seeks back there before it scans, because parent and children share one
 * stream. Value reads work on an unescaped copy of the node's own data, while getChildren scans
 * the stream itself and leaves the read position alone. The writer escapes data bytes but not its
 * markers.
 */
#include "binarytree.h"

#include <framework/stdext/littleendian.h>

BinaryTree::BinaryTree(const FileStreamPtr& stream) : m_stream(stream), m_start(stream->tell())
{
}

void BinaryTree::skipNodes()
{
    // Counted rather than recursive, so a deep or hostile file cannot exhaust the stack.
    uint64_t depth = 1;
    // Depth starts at 1 for the node the stream is already in. The bytes FE 01 FF FF take it to 2,
    // then 1, then 0. An escaped byte is consumed unseen, so it cannot count as a marker.
    while(depth > 0) {
        switch(m_stream->getU8()) {
        case NodeEscape:
            m_stream->getU8();
            break;
        case NodeStart:
            ++depth;
            break;
        case NodeEnd:
            --depth;
            break;
        default:
            break;
        }
    }
}

// UINT32_MAX in m_position means not loaded yet, so the work is done once. The bytes 05 FD FE FE
// 01 FF 07 FF load as 05 FE 07: the escaped FE is data and the child node is skipped.
void BinaryTree::unserialize()
{
    if(m_position != UINT32_MAX)
        return;
    m_stream->seek(m_start);
    GrowableBuffer<uint8_t> data(64);
    for(;;) {
        const uint8_t byte = m_stream->getU8();
        if(byte == NodeEnd)
            break;
        if(byte == NodeStart)
            skipNodes();
        else
            data.append(byte == NodeEscape ? m_stream->getU8() : byte);
    }
    m_buffer = std::move(data);
    m_position = 0;
}

std::vector<BinaryTreePtr> BinaryTree::getChildren()
{
    std::vector<BinaryTreePtr> children;
    m_stream->seek(m_start);
    for(;;) {
        const uint8_t byte = m_stream->getU8();
        if(byte == NodeEnd)
            break;
        if(byte == NodeEscape) {
            m_stream->getU8();
        } else if(byte == NodeStart) {
            // The child notes the stream position as its start, so it must be built before
            // skipNodes moves on to the next sibling.
            auto child = stdext::make_shared_object<BinaryTree>(m_stream);
            child->skipNodes();
            children.push_back(std::move(child));
        }
    }
    return children;
}

template<class T>
T BinaryTree::readValue(const char* error)
{
    unserialize();
    // The sum is 64-bit so it cannot wrap, and a failed read leaves the position where it was.
    if(uint64_t(m_position) + sizeof(T) > m_buffer.size())
        stdext::throw_exception(error);
    const T value = stdext::readLittleEndian<T>(m_buffer.data() + m_position);
    m_position += sizeof(T);
    return value;
}

uint8_t BinaryTree::getU8() { return readValue<uint8_t>("BinaryTree: getU8 failed"); }
uint16_t BinaryTree::getU16() { return readValue<uint16_t>("BinaryTree: getU16 failed"); }
uint32_t BinaryTree::getU32() { return readValue<uint32_t>("BinaryTree: getU32 failed"); }

// The data 03 00 61 62 63 read with length 0 gives "abc" and moves the position by 5.
std::string BinaryTree::getString(uint16_t length)
{
    unserialize();
    if(length == 0)
        length = getU16();
    if(uint64_t(m_position) + length > m_buffer.size())
        stdext::throw_exception("BinaryTree: getString failed: string length exceeded buffer size.");
    std::string text(reinterpret_cast<const char*>(m_buffer.data() + m_position), length);
    m_position += length;
    return text;
}

Point BinaryTree::getPoint()
{
    // Separate statements fix the order; as call arguments the two reads could happen in either
    // order.
    const uint8_t x = getU8();
    const uint8_t y = getU8();
    return Point(x, y);
}

void BinaryTree::skip(uint32_t count)
{
    unserialize();
    if(uint64_t(m_position) + count > m_buffer.size())
        stdext::throw_exception("BinaryTree: seek failed");
    m_position += count;
}

uint32_t BinaryTree::tell()
{
    unserialize();
    return m_position;
}

uint32_t BinaryTree::size()
{
    unserialize();
    return uint32_t(m_buffer.size());
}

void OutputBinaryTree::write(const uint8_t* bytes, size_t length)
{
    for(size_t i = 0; i < length; ++i) {
        // Bytes 253 to 255 double as markers, so 0xFE is written as FD FE.
        if(bytes[i] > 252)
            m_stream->addU8(BinaryTree::NodeEscape);
        m_stream->addU8(bytes[i]);
    }
}

void OutputBinaryTree::startNode(uint8_t type)
{
    m_stream->addU8(BinaryTree::NodeStart);
    write(&type, 1);
}

void OutputBinaryTree::endNode() { m_stream->addU8(BinaryTree::NodeEnd); }

void OutputBinaryTree::addU8(uint8_t value) { write(&value, 1); }

// Low byte first, as readValue expects: 0x01FF goes out as FD FF 01 once escaped.
void OutputBinaryTree::addU16(uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    write(bytes, 2);
}

void OutputBinaryTree::addU32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    write(bytes, 4);
}

// The stored length counts bytes before escaping, which is what getString sees after loading.
void OutputBinaryTree::addString(const std::string& text)
{
    if(text.size() > UINT16_MAX)
        stdext::throw_exception("too long string");
    addU16(static_cast<uint16_t>(text.size()));
    write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void OutputBinaryTree::addPos(uint16_t x, uint16_t y, uint8_t z)
{
    addU16(x);
    addU16(y);
    addU8(z);
}
