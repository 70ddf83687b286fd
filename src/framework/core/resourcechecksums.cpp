/*
 * Gives CRC-32 checksums as hex text for one disk file, for the running program and for the whole
 * data set. Single results are remembered, so a repeated question does not read the file again.
 * The data set comes either from a walk over the working directory or from the entries of the
 * archive held in memory, keyed by path in both cases.
 */
#include "resourcemanager.h"

#include <fstream>

#include <zlib.h>

#include <framework/stdext/exception.h>
#include <framework/stdext/string.h>

#include "logger.h"
#include "ziparchive.h"

namespace {

// The CRC-32 of a real file, read in blocks; empty when it cannot be opened.
std::string crcOfFile(const std::filesystem::path& path, size_t blockSize)
{
    std::ifstream file(path, std::ios::binary);
    if(!file)
        return {};
    uLong crc = crc32(0L, Z_NULL, 0);
    std::string block(blockSize, '\0');
    while(file) {
        file.read(block.data(), std::streamsize(block.size()));
        // The last block is usually short, so the count really read is used: 10000 bytes go in as
        // 4096, 4096 and 1808.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(file.gcount()));
    }
    // A read error gives no checksum rather than one of the part read so far.
    if(file.bad())
        return {};
    return stdext::dec_to_hex(uint32_t(crc));
}

} // namespace

std::string ResourceManager::fileChecksum(const std::string& path)
{
    if(const auto it = m_fileChecksums.find(path); it != m_fileChecksums.end())
        return it->second;
    std::string checksum = crcOfFile(path, 4096);
    // A failure is not remembered, so the next call tries again.
    if(!checksum.empty())
        m_fileChecksums[path] = checksum;
    return checksum;
}

std::string ResourceManager::selfChecksum()
{
    if(m_selfChecksum.empty())
        m_selfChecksum = crcOfFile(m_programPath, 1048576);
    return m_selfChecksum;
}

std::map<std::string, std::string> ResourceManager::filesChecksums()
{
    std::map<std::string, std::string> checksums;
    if(installsInPlace()) {
        std::error_code error;
        // Both sides are made canonical so that the relative path fits: "/opt/game/data/a.lua"
        // under "/opt/game" gets the key "/data/a.lua".
        const std::filesystem::path root = std::filesystem::canonical(std::filesystem::current_path(), error);
        for(const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
            if(!entry.is_regular_file())
                continue;
            const std::filesystem::path file = std::filesystem::canonical(entry.path(), error);
            if(error)
                continue;
            std::string key = "/" + file.lexically_relative(root).generic_string();
            stdext::replace_all(key, "\\", "/");
            checksums[key] = fileChecksum(file.string());
        }
    } else if(m_memoryData) {
        try {
            const std::string_view bytes(reinterpret_cast<const char*>(m_memoryData->data()), m_memoryData->size());
            // Takes the CRC each entry carries; no content is unpacked here.
            forEachZipFile(bytes, "", [&](const ZipFileEntry& entry) { checksums[entry.key] = stdext::dec_to_hex(entry.crc); });
        } catch(const stdext::exception& e) {
            g_logger.fatal(e.what());
        }
    }
    return checksums;
}
