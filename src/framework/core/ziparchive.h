#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct zip;
struct zip_source;

// A zip archive built in memory. Every failure throws stdext::exception with
// libzip's error text.
class ZipArchiveWriter
{
public:
    ZipArchiveWriter();
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Adds (or replaces) the entry; a compression level of 0 keeps the archive's default.
    void add(const std::string& name, std::string bytes, int deflateLevel = 0);
    // Closes the archive and returns its bytes.
    std::string finish();

private:
    zip_source* m_source = nullptr;
    zip* m_archive = nullptr;
    std::list<std::string> m_contents; // read by libzip when the archive closes
};

// A file entry of an archive read from memory; directory entries and empty files are left out.
struct ZipFileEntry
{
    std::string key;  // "/" in front, every backslash turned into "/"
    uint32_t crc = 0; // as stored in the entry's record
    std::function<std::string()> read;
};

// What unpacking an archive into memory may take, inflated.
struct ZipLimits
{
    uint64_t entries = 65536;
    uint64_t entryBytes = uint64_t(256) << 20;
    uint64_t totalBytes = uint64_t(512) << 20;
};

// Walks the file entries of an archive in index order. `prefix` starts the
// messages of the opening, stat-ing and limit failures, which throw
// stdext::exception. With limits, the directory is checked against them before
// the first visit; an entry's read never yields more than its directory size.
void forEachZipFile(std::string_view bytes, const std::string& prefix, const std::function<void(const ZipFileEntry&)>& visit,
                    const ZipLimits* limits = nullptr);

// The files of an archive, by key; a later entry replaces an earlier one of the same key.
std::map<std::string, std::string> readZipArchive(const std::string& bytes, const ZipLimits& limits = {});
