#pragma once

#include <cstdint>
#include <string>

#include <framework/lua/luaobject.h>
#include <framework/stdext/shared_object.h>

#include "growablebuffer.h"

struct PHYSFS_File;

class BinaryTree;
class FileStream;
using BinaryTreePtr = stdext::shared_object_ptr<BinaryTree>;
using FileStreamPtr = stdext::shared_object_ptr<FileStream>;

// A binary file: either an open PhysicsFS handle or a block of bytes held in
// memory (a gzip stream is inflated when the stream is created). Values are
// little-endian; every failure throws a stdext::exception. Always owned through
// a FileStreamPtr: the node readers it hands out share it.
class FileStream : public LuaObject
{
public:
    FileStream(std::string name, PHYSFS_File* handle, bool writeable);
    FileStream(std::string name, std::string bytes);
    ~FileStream() override;

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void close();
    void flush();
    // Number of whole items of `size` bytes copied into buffer.
    uint32_t read(void* buffer, uint32_t size, uint32_t count = 1);
    void write(const void* buffer, uint32_t length);
    void seek(uint32_t position);
    uint32_t tell();
    uint32_t size();
    // A stream held in memory: its bytes from the position on, read in place
    // (count 0 past the end); an open file has none (nullptr).
    const uint8_t* bytesAhead(uint32_t& count) const;

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    int32_t get32();
    std::string getString();
    BinaryTreePtr getBinaryTree();

    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);
    void addString(const std::string& text);

    const std::string& name() const { return m_name; }
    bool isWriteable() const { return m_writeable; }

    [[noreturn]] void throwError(const std::string& message, bool withFileError = false) const;

private:
    void inflateGzip(const std::string& bytes, uint32_t declaredSize);
    const uint8_t* memoryBytes() const;
    uint32_t memorySize() const;
    template<class T> T readMemoryValue();
    void growData(uint64_t size);

    std::string m_name;
    PHYSFS_File* m_handle = nullptr;
    uint32_t m_position = 0;
    bool m_writeable = false;
    bool m_caching = false;
    GrowableBuffer<uint8_t> m_data{64};
    std::string m_memory;
};
