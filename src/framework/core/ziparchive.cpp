/*
 * Builds zip archives in memory and reads them back through libzip, with failures turned into
 * exceptions. The writer collects entries with add, and finish makes libzip write the archive into
 * a growable buffer source, which is then read out as a string. Reading goes through
 * forEachZipFile, which checks the directory against the limits first and then hands each file
 * entry to a visitor with a function that inflates it on demand. readZipArchive is the visitor
 * that inflates everything into a map.
 */
#include "ziparchive.h"

#include <zip.h>

#include <algorithm>

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include "logger.h"

namespace {

// The message needs one %s for libzip's text. The error object belongs to the archive or source,
// so its text is formatted here, before unwinding can free that owner.
[[noreturn]] void fail(const std::string& message, zip_error_t* error)
{
    stdext::throw_exception(stdext::format(message, zip_error_strerror(error)));
}

[[noreturn]] void failOn(const std::string& message, zip_t* archive) { fail(message, zip_get_error(archive)); }

[[noreturn]] void failOnSource(const std::string& message, zip_source_t* source) { fail(message, zip_source_error(source)); }

std::string readSource(zip_source_t* source)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if(zip_source_stat(source, &stat) < 0)
        failOnSource("can't stat source: %s", source);
    if(zip_source_open(source) < 0)
        failOnSource("can't open source: %s", source);
    std::string bytes(size_t(stat.size), '\0');
    // An empty source skips the read and counts as complete; otherwise a read error (-1) and a
    // short read both fail the size comparison below.
    const zip_int64_t got = bytes.empty() ? 0 : zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    if(got != zip_int64_t(bytes.size()))
        failOnSource("can't read data from source: %s", source);
    return bytes;
}

} // namespace

ZipArchiveWriter::ZipArchiveWriter()
{
    zip_error_t error;
    zip_error_init(&error);
    // No initial data: the buffer source starts empty and receives the archive when it is closed.
    m_source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if(!m_source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        stdext::throw_exception(stdext::format("can't create source: %s", text));
    }
    // A successful open hands one reference to the archive, which drops it on close or discard.
    // This extra one keeps the source alive so that finish can read it afterwards.
    zip_source_keep(m_source);
    m_archive = zip_open_from_source(m_source, ZIP_TRUNCATE, &error);
    if(!m_archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(m_source);
        stdext::throw_exception(stdext::format("can't open zip from source: %s", text));
    }
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    // Still open when finish was not called, found no entries or failed; discarding drops the
    // changes without writing. The strings in m_contents are destroyed after this body, so they
    // outlive the archive that points into them.
    if(m_archive)
        zip_discard(m_archive);
    zip_source_free(m_source);
}

void ZipArchiveWriter::add(const std::string& name, std::string bytes, int deflateLevel)
{
    // libzip gets only a pointer to the data (the final 0 means it does not free it), so the bytes
    // must stay put until the archive closes. A list keeps its elements in place as it grows,
    // which a vector would not.
    const std::string& data = m_contents.emplace_back(std::move(bytes));
    zip_source_t* entry = zip_source_buffer(m_archive, data.data(), data.size(), 0);
    if(!entry)
        failOn("can't create source buffer: %s", m_archive);
    // On success the archive owns the entry source; on failure it is still ours and has to be
    // freed here.
    const zip_int64_t index = zip_file_add(m_archive, name.c_str(), entry, ZIP_FL_OVERWRITE);
    if(index < 0) {
        zip_source_free(entry);
        stdext::throw_exception(stdext::format("can't add file %s to zip archive: %s", name, zip_strerror(m_archive)));
    }
    if(deflateLevel != 0 && zip_set_file_compression(m_archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(deflateLevel)) != 0)
        stdext::throw_exception("Can't set file compression level");
}

std::string ZipArchiveWriter::finish()
{
    // With no entries the result is an empty string and the archive stays open for the destructor.
    if(zip_get_num_entries(m_archive, 0) <= 0)
        return {};
    if(zip_close(m_archive) != 0)
        failOn("can't close zip archive: %s", m_archive);
    // A successful close has freed the handle, so the destructor must not discard it. A failed
    // close leaves it valid, and the destructor cleans it up.
    m_archive = nullptr;
    return readSource(m_source);
}

void forEachZipFile(std::string_view bytes, const std::string& prefix, const std::function<void(const ZipFileEntry&)>& visit,
                    const ZipLimits* limits)
{
    zip_error_t error;
    zip_error_init(&error);
    // The source reads straight from the caller's bytes without a copy, so they must stay valid
    // until this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if(!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        stdext::throw_exception(stdext::format(prefix + "can't create source: %s", text));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if(!archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        stdext::throw_exception(stdext::format(prefix + "can't open zip from source: %s", text));
    }
    // Discards the archive on every throw from here on, including one from visit.
    std::unique_ptr<zip_t, decltype(&zip_discard)> open(archive, zip_discard);

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // This counts all entries, also the directories and empty files that are skipped later.
    if(limits && uint64_t(count) > limits->entries)
        stdext::throw_exception(stdext::format(prefix + "the archive has %llu entries, more than %llu",
                                               static_cast<unsigned long long>(count),
                                               static_cast<unsigned long long>(limits->entries)));
    // The file entries with their keys; the rest is skipped (a nameless entry with a warning when asked).
    const auto statFile = [&](zip_int64_t index, zip_stat_t& stat, std::string& key, bool warn) {
        zip_stat_init(&stat);
        if(zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0)
            stdext::throw_exception(
                stdext::format(prefix + "error stat-ing file at index %i: %s", int(index), zip_strerror(archive)));
        if(!(stat.valid & ZIP_STAT_NAME) || !stat.name) {
            if(warn)
                g_logger.warning(stdext::format("warning: skipping entry at index %i with invalid name.", int(index)));
            return false;
        }
        // The key gets its leading slash first and its backslashes turned last: "data\a.txt"
        // becomes "/data\a.txt" and then "/data/a.txt".
        key = stat.name;
        if(!key.starts_with("/"))
            key.insert(0, "/");
        if(key.ends_with("/") || stat.size == 0)
            return false;
        stdext::replace_all(key, "\\", "/");
        return true;
    };
    // A first pass over the directory alone, so an archive over the limits is refused before
    // anything is inflated or visited. It passes warn as false because the second pass logs the
    // same nameless entries.
    if(limits) {
        uint64_t total = 0;
        zip_stat_t stat;
        std::string key;
        for(zip_int64_t index = 0; index < count; ++index) {
            if(!statFile(index, stat, key, false))
                continue;
            if(stat.size > limits->entryBytes)
                stdext::throw_exception(stdext::format(prefix + "%s is %llu bytes unpacked, more than %llu", key,
                                                       static_cast<unsigned long long>(stat.size),
                                                       static_cast<unsigned long long>(limits->entryBytes)));
            total += stat.size;
            // The limits themselves are still allowed: with the defaults two files of 256 MiB
            // reach exactly 512 MiB and pass, and one more byte throws.
            if(total > limits->totalBytes)
                stdext::throw_exception(stdext::format(prefix + "the files are more than %llu bytes unpacked",
                                                       static_cast<unsigned long long>(limits->totalBytes)));
        }
    }
    for(zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        std::string key;
        if(!statFile(index, stat, key, true))
            continue;
        // The read function refers to this round's stat and to the open archive, so it may be
        // called only while visit runs; a copy kept for later would dangle. Index and key are
        // copied into it.
        ZipFileEntry entry{key, stat.crc, [&, index, key] {
            zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
            if(!file)
                stdext::throw_exception(
                    stdext::format("can't open file from zip archive: %s - %s", key, zip_strerror(archive)));
            std::string content;
            char block[65536];
            zip_int64_t got = 0;
            // One byte past the directory size tells a lying directory.
            while(content.size() <= stat.size && (got = zip_fread(file, block, sizeof(block))) > 0)
                content.append(block, size_t(std::min<uint64_t>(uint64_t(got), stat.size + 1 - content.size())));
            // The error text belongs to the file handle, so it is copied before the handle is
            // closed.
            const std::string readError = got < 0 ? zip_file_strerror(file) : "";
            zip_fclose(file);
            // Too much data is reported first, then a read error, then too little, so a failed
            // read is not mistaken for a short entry.
            if(content.size() > stat.size)
                stdext::throw_exception(stdext::format(prefix + "%s inflates to more than the %llu bytes its directory gives",
                                                       key, static_cast<unsigned long long>(stat.size)));
            if(got < 0)
                stdext::throw_exception(stdext::format(prefix + "the archive is damaged: entry %s cannot be read: %s", key,
                                                       readError));
            if(content.size() != stat.size)
                stdext::throw_exception(stdext::format(
                    prefix + "the archive is damaged: entry %s is shorter than its directory says (%llu of %llu bytes)",
                    key, static_cast<unsigned long long>(content.size()), static_cast<unsigned long long>(stat.size)));
            return content;
        }};
        visit(entry);
    }
    if(zip_close(archive) != 0)
        stdext::throw_exception(stdext::format("can't close zip archive: %s", zip_strerror(archive)));
    // The close has already freed the archive; without the release the guard would free it again.
    // When the close fails, the guard is still in charge.
    open.release();
}

std::map<std::string, std::string> readZipArchive(const std::string& bytes, const ZipLimits& limits)
{
    std::map<std::string, std::string> files;
    forEachZipFile(bytes, "unpackArchive: ", [&](const ZipFileEntry& entry) { files[entry.key] = entry.read(); }, &limits);
    return files;
}
