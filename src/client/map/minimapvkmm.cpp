// The casual minimap's file: "VKMM", u16 data start, u16 version 1, u32 0,
// a string; then block records (u16 x, u16 y, u8 z, u16 n, n bytes of a zlib
// stream of the block's 12288 record bytes) up to the marker 65535, 65535, 255.
#include "minimapcasual.h"

#include <client/things/featureset.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint32_t Magic = 0x4D4D4B56; // "VKMM"
constexpr uint16_t Version = 1;
constexpr int CompressionLevel = 3;

// The file's place on disk: the write directory joined with the name.
std::filesystem::path inWriteDir(const std::string& name)
{
    // Leading slashes must go: joining a path with an absolute one discards the left side, so
    // "/a.vkmm" would leave the write directory.
    std::string relative = name;
    while(!relative.empty() && relative.front() == '/')
        relative.erase(relative.begin());
    return std::filesystem::path(g_resources.getWriteDir()) / relative;
}

// Makes the written bytes durable before they replace the previous file.
void syncFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if(fd < 0)
        stdext::throw_exception(stdext::format("unable to open '%s' for syncing", path.string()));
    // The result is kept so that the descriptor is closed on both outcomes.
    const int result = ::fsync(fd);
    ::close(fd);
    if(result != 0)
        stdext::throw_exception(stdext::format("unable to sync '%s'", path.string()));
}

} // namespace

bool MinimapCasual::loadVkmm(const std::string& fileName)
{
    try {
        const FileStreamPtr in = g_resources.openFile(fileName, g_features.has(feature::StreamedFiles));
        if(!in)
            stdext::throw_exception("unable to open file");
        readVkmm(in);
        in->close();
        return true;
    } catch(const std::exception& e) {
        // Nothing is rolled back: blocks copied before the exception stay in the store.
        g_logger.error(stdext::format("failed to load VKMM minimap: %s", e.what()));
        return false;
    }
}

void MinimapCasual::readVkmm(const FileStreamPtr& in)
{
    if(in->getU32() != Magic)
        stdext::throw_exception("invalid VKMM file");
    // Records start where the header says, so the seek below skips whatever follows the string.
    const uint16_t dataStart = in->getU16();
    const uint16_t version = in->getU16();
    in->getU32();
    if(version != Version)
        stdext::throw_exception("VKMM version not supported");
    in->getString();
    in->seek(dataStart);

    // Sized for the worst case zlib can produce and reused for every block.
    std::vector<uint8_t> compressed(compressBound(MinimapBlock::Bytes));
    std::vector<uint8_t> inflated(MinimapBlock::Bytes);
    size_t blocks = 0;
    {
        // Blocks held before the load count towards the limit too.
        std::lock_guard lock(m_records.mutex());
        for(int z = 0; z < MinimapRecordStore::Floors; ++z)
            blocks += m_records.floor(z).size();
    }
    size_t refused = 0;
    while(true) {
        const uint16_t x = in->getU16();
        const uint16_t y = in->getU16();
        const uint8_t z = in->getU8();
        // The end marker's floor 255 stops here, as does any other floor past 15; x and y are not
        // checked.
        if(z >= MinimapRecordStore::Floors)
            break;
        const Position position(x, y, z);
        const bool known = hasBlock(position);
        // A block already held is overwritten whatever the count; only a new one needs room under
        // the limit.
        const bool taken = known || blocks < MaxLoadedBlocks;
        if(!known && taken) {
            getBlock(position);
            ++blocks;
        }
        const uint16_t size = in->getU16();
        // More than any block compresses to: the file is damaged from here on.
        if(size > compressed.size() || in->read(compressed.data(), 1, size) != size)
            break;
        if(!taken) {
            // Its compressed bytes were already consumed, so the next read starts at the following
            // block's x.
            ++refused;
            continue;
        }
        uLongf length = uLongf(inflated.size());
        // length goes in as the capacity and comes out as the bytes produced. A short stream is
        // refused, since the buffer's tail would still hold the previous block.
        if(uncompress(inflated.data(), &length, compressed.data(), size) != Z_OK || length != inflated.size())
            break;
        // Taken after decompression, so a copy on another thread waits for little more than the
        // memcpy.
        std::lock_guard lock(m_records.mutex());
        MinimapBlock& block = m_records.getBlock(position);
        // Relies on a record being three bytes without padding: 4096 squares give the 12288 bytes
        // of the file.
        std::memcpy(block.tiles.data(), inflated.data(), inflated.size());
        // The records bypass store, so the colour change has to be flagged here.
        block.textureDirty = true;
        block.hasData = true;
    }
    if(refused > 0)
        g_logger.warning(stdext::format("minimap file '%s': %d blocks past the most a minimap holds (%d) were left out",
                                        in->name(), refused, MaxLoadedBlocks));
}

void MinimapCasual::writeVkmm(const FileStreamPtr& out) const
{
    out->addU32(Magic);
    // The data start is not known until the string is written; 0 holds its place at offset 4,
    // right after the magic, and is patched below.
    out->addU16(0);
    out->addU16(Version);
    out->addU32(0);
    out->addString("VKMM 1.0");
    const uint32_t dataStart = out->tell();
    out->seek(4);
    out->addU16(uint16_t(dataStart));
    out->seek(dataStart);

    std::vector<uint8_t> compressed(compressBound(MinimapBlock::Bytes));
    for(int z = 0; z < MinimapRecordStore::Floors; ++z) {
        for(const auto& [key, block] : m_records.floor(z)) {
            if(!block.hasData)
                continue;
            // Undoes keyOf to give the block's first square: key 1026 is x = 1026 % 1024 * 64 =
            // 128 and y = 1026 / 1024 * 64 = 64.
            out->addU16(uint16_t(key % 1024 * 64));
            out->addU16(uint16_t(key / 1024 * 64));
            out->addU8(uint8_t(z));
            // Reset for each block, because compress2 replaces the capacity with the compressed
            // length.
            uLongf length = uLongf(compressed.size());
            if(compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(block.tiles.data()), MinimapBlock::Bytes,
                         CompressionLevel) != Z_OK)
                stdext::throw_exception("unable to compress a minimap block");
            // Fits 16 bits: zlib's worst case for 12288 bytes is only slightly larger than the
            // input.
            out->addU16(uint16_t(length));
            out->write(compressed.data(), uint32_t(length));
        }
    }
    out->addU16(65535);
    out->addU16(65535);
    out->addU8(255);
    out->flush();
    out->close();
}

void MinimapCasual::saveVkmm(const std::string& fileName)
{
    const std::string tmpName = fileName + ".tmp";
    const std::string sizeName = fileName + ".size";
    try {
        // The file of the write directory: one of the same name elsewhere in the search path is not replaced.
        if(std::filesystem::is_regular_file(inWriteDir(fileName))) {
            const uintmax_t presentSize = std::filesystem::file_size(inWriteDir(fileName));
            // A complete trial file is written just to learn its size, then removed before the
            // comparison so that the early return leaves nothing behind. With 5000 bytes present,
            // 4999 new ones keep the old file and 5000 replace it.
            writeVkmm(g_resources.createFile(sizeName));
            const uintmax_t newSize = std::filesystem::file_size(inWriteDir(sizeName));
            std::filesystem::remove(inWriteDir(sizeName));
            // Never replaced by a smaller file.
            if(presentSize > newSize)
                return;
        }
        writeVkmm(g_resources.createFile(tmpName));
        const std::filesystem::path tmpPath = inWriteDir(tmpName);
        if(std::filesystem::is_regular_file(tmpPath)) {
            // Must come before the rename, or a crash could leave the final name on a file whose
            // contents never reached the disk.
            syncFile(tmpPath);
            // Replaces the previous file in one step; it stays on any failure.
            std::filesystem::rename(tmpPath, inWriteDir(fileName));
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("failed to save VKMM minimap: %s", e.what()));
        // The error_code overloads report failures without throwing, so cleaning up inside the
        // handler does not raise a second filesystem exception.
        std::error_code error;
        for(const std::string& name : {tmpName, sizeName}) {
            if(std::filesystem::is_regular_file(inWriteDir(name), error))
                std::filesystem::remove(inWriteDir(name), error);
        }
    }
}
