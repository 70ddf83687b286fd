#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <framework/stdext/point.h>
#include <framework/stdext/shared_object.h>

#include "filestream.h"
#include "growablebuffer.h"

// Reader of one node of a node-structured file: a node starts with 0xFE and
// ends with 0xFF; 0xFD makes the next byte data. A node's own data (its child
// nodes left out) is loaded on the first read.
class BinaryTree : public stdext::shared_object
{
public:
    enum : uint8_t { NodeEscape = 0xFD, NodeStart = 0xFE, NodeEnd = 0xFF };

    // The stream stands just after the node's start byte.
    explicit BinaryTree(const FileStreamPtr& stream);

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    // A length of 0 reads a 16-bit length from the data first.
    std::string getString(uint16_t length = 0);
    // Two unsigned bytes: x, then y.
    Point getPoint();
    void skip(uint32_t count);
    // Read position within the node's own data, and that data's length.
    uint32_t tell();
    uint32_t size();

    std::vector<BinaryTreePtr> getChildren();
    void unserialize();
    // Moves the stream past the end of this node.
    void skipNodes();

private:
    template<class T> T readValue(const char* error);

    FileStreamPtr m_stream;
    GrowableBuffer<uint8_t> m_buffer{64};
    uint32_t m_position = UINT32_MAX;
    uint32_t m_start;
};

// Writer of node-structured files; data bytes 0xFD-0xFF are escaped.
class OutputBinaryTree : public stdext::shared_object
{
public:
    explicit OutputBinaryTree(const FileStreamPtr& stream) : m_stream(stream) {}

    void startNode(uint8_t type);
    void endNode();
    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);
    void addString(const std::string& text);
    void addPos(uint16_t x, uint16_t y, uint8_t z);
    void write(const uint8_t* bytes, size_t length);

private:
    FileStreamPtr m_stream;
};
using OutputBinaryTreePtr = stdext::shared_object_ptr<OutputBinaryTree>;
